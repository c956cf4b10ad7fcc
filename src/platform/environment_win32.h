// The environment of the running process on Windows.
#pragma once

#include "platform/environment.h"

namespace romid {

class Win32Environment : public Environment {
 public:
  // The variable's value through GetEnvironmentVariableA ("" for a variable
  // set to the empty string), or nullopt when it is not set. The system
  // itself compares variable names without regard to case.
  std::optional<std::string> lookup(const std::string& name) const override;
};

}  // namespace romid
