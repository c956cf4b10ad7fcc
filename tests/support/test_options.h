#pragma once
// The options every end-to-end run of romid puts before its own words. CTest
// runs the end-to-end suites twice, with ROMID_TEST_THREADS set to 1 and to
// 8, and each run must see the same bytes: the thread count changes nothing
// but the time.

#include <cstdlib>
#include <string>
#include <vector>

namespace romid {

// "--threads N" when ROMID_TEST_THREADS is N, nothing when it is not set.
inline std::vector<std::string> leadingTestOptions() {
  const char* threads = std::getenv("ROMID_TEST_THREADS");
  if (threads == nullptr || *threads == '\0') return {};
  return {"--threads", threads};
}

// The same as words for a shell command line, each followed by a blank.
inline std::string leadingTestOptionsText() {
  std::string text;
  for (const std::string& word : leadingTestOptions()) text += word + " ";
  return text;
}

}  // namespace romid
