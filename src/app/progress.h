#pragma once
// The progress display of a run that reads whole files: one line on the
// error stream, when it is a terminal, saying how many items and bytes are
// done, the rate and the name being read (control bytes escaped). It is
// redrawn at most ten times a second, and erased before any other line is
// written and at the end, so the lines of the report never mix with it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace romid {

class Progress {
 public:
  // Draws on stream only when enabled (the caller decides: a terminal, and
  // whole files being read).
  Progress(std::FILE* stream, bool enabled);
  ~Progress() { erase(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The name now being read. Safe from any thread.
  void reading(std::string_view name);
  // size more bytes read; redraws when due. Safe from any thread.
  void addBytes(std::size_t size);
  // One more item done; redraws when due.
  void itemDone();

  // Erases the line and keeps it from being drawn until resume(): around
  // every write of the report.
  void suspend();
  void resume();

  // Erases the line (at the end).
  void erase();

 private:
  void drawIfDue();
  void clearLocked();

  std::FILE* stream_;
  bool enabled_;
  std::mutex mutex_;
  std::atomic<std::uint64_t> bytes_{0};
  std::uint64_t items_ = 0;
  std::string name_;
  std::size_t shown_ = 0;  // columns of the line on the screen, 0 when none
  bool suspended_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace romid
