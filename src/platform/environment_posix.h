// The environment of the running process.
#pragma once

#include "platform/environment.h"

namespace romid {

class PosixEnvironment : public Environment {
 public:
  // The variable's value through getenv, or nullopt when it is not set.
  std::optional<std::string> lookup(const std::string& name) const override;
};

}  // namespace romid
