// An environment for tests: a plain map of variables.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace romid {

class FakeEnvironment : public Environment {
 public:
  FakeEnvironment() = default;
  FakeEnvironment(std::initializer_list<std::pair<const std::string, std::string>> values)
      : values_(values) {}

  // Sets name to value (an empty value is set, not unset).
  void set(const std::string& name, const std::string& value) { values_[name] = value; }

  // Removes name; nothing happens when it is not set.
  void unset(const std::string& name) { values_.erase(name); }

  std::optional<std::string> lookup(const std::string& name) const override {
    auto found = values_.find(name);
    if (found == values_.end()) return std::nullopt;
    return found->second;
  }

 private:
  std::map<std::string, std::string> values_;
};

}  // namespace romid
