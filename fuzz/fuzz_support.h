// Small helpers the fuzz targets share.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

namespace romid::fuzz {

// Ends the run as a crash when a result disagrees with its restatement.
inline void check(bool ok) {
  if (!ok) std::abort();
}

// The pieces of input between "%%" markers, in order (one piece when there
// is no marker).
inline std::vector<std::string> splitSegments(const std::string& input) {
  std::vector<std::string> segments;
  std::size_t begin = 0;
  for (;;) {
    const std::size_t marker = input.find("%%", begin);
    if (marker == std::string::npos) {
      segments.push_back(input.substr(begin));
      return segments;
    }
    segments.push_back(input.substr(begin, marker - begin));
    begin = marker + 2;
  }
}

}  // namespace romid::fuzz
