#pragma once
// (placeholder: the expansion's contract is written with its implementation)
#include <optional>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/file_system.h"

namespace romid {

// What the expansion works against; the long-name setting last established
// carries over from one expansion to the next.
struct ExpansionContext {
  FileSystem& fileSystem;
  const Environment& environment;
  std::optional<bool> lastLongNameSetting;
};

// The sorted names that word matches, or the word alone when nothing
// matches; nullopt only when memory runs out.
std::optional<std::vector<std::string>> expandWildcards(const char* word,
                                                        ExpansionContext& context);

}  // namespace romid
