#pragma once
// What a folder holds, for tests that check what a run wrote and where.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace romid {

// Every entry below root, as paths relative to it, sorted; folders end in
// '/', a link is listed and not followed; empty when root does not exist.
inline std::vector<std::string> treeOf(const std::string& root) {
  std::vector<std::string> entries;
  if (!std::filesystem::exists(root)) return entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory() && !entry.is_symlink()) relative += "/";
    entries.push_back(relative);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

}  // namespace romid
