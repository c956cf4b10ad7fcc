#pragma once
// Everything this process writes to its standard output and standard error
// (the descriptors themselves, so C stdio and raw writes alike) from
// construction until finish(). Captures do not nest.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace romid {

class CapturedOutput {
 public:
  CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
  }
  ~CapturedOutput() { finish(); }
  CapturedOutput(const CapturedOutput&) = delete;
  CapturedOutput& operator=(const CapturedOutput&) = delete;

  // Ends the capture and keeps what was written in out and err.
  void finish() {
    if (finished_) return;
    finished_ = true;
    std::fflush(stdout);
    std::fflush(stderr);
    err = testing::internal::GetCapturedStderr();
    out = testing::internal::GetCapturedStdout();
  }

  std::string out;
  std::string err;

 private:
  bool finished_ = false;
};

}  // namespace romid
