#pragma once
// A file's bytes, for tests that compare what a run wrote or copied.

#include <fstream>
#include <sstream>
#include <string>

namespace romid {

// The whole file, byte for byte; empty when it cannot be read.
inline std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace romid
