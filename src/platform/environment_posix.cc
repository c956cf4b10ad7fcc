/*
 * Copies getenv's result into an owned string, so a variable set to "" stays distinct from an
 * unset one.
 */
#include "platform/environment_posix.h"

#include <cstdlib>

namespace romid {

std::optional<std::string> PosixEnvironment::lookup(const std::string& name) const {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace romid
