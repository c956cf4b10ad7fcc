// Lookup of the process environment.
#pragma once

#include <optional>
#include <string>

namespace romid {

class Environment {
 public:
  virtual ~Environment() = default;

  // The value of the variable with exactly this name (case minded), or
  // nullopt when it is not set.
  virtual std::optional<std::string> lookup(const std::string& name) const = 0;
};

}  // namespace romid
