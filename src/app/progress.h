#pragma once
// The progress display of a run that reads whole files: one line on the
// error stream, when it is a terminal, saying how many of the names given
// are done, the bytes read, the rate and the name being read (control bytes
// escaped), and, once five seconds have passed, an estimate of the time
// left from the names done per second so far:
//   1,234 of 2,000 names, 812.3 MiB, 95.1 MiB/s, 0:42 left: dir/name.ngp
// Counts have a comma every three digits, whatever the locale. The line
// stays within 79 columns (a long name keeps its end), is redrawn at most
// ten times a second, and is erased before any other line is written and at
// the end, so the lines of the report never mix with it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace romid {

class Progress {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Draws on stream only when enabled (the caller decides: a terminal, and
  // whole files being read); total is the number of names given; clock
  // tells the time (the steady clock unless a test gives its own).
  Progress(std::FILE* stream, bool enabled, std::uint64_t total = 0, Clock clock = {});
  ~Progress() { erase(); }
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  // The name now being read. Safe from any thread.
  void reading(std::string_view name);
  // size more bytes read; redraws when due. Safe from any thread.
  void addBytes(std::size_t size);
  // One more name done; redraws when due.
  void nameDone();

  // Erases the line and keeps it from being drawn until resume(): around
  // every write of the report.
  void suspend();
  void resume();

  // Erases the line (at the end).
  void erase();

 private:
  void drawIfDue();
  std::string lineAt(std::chrono::steady_clock::time_point now) const;
  void clearLocked();

  std::FILE* stream_;
  bool enabled_;
  std::uint64_t total_;
  Clock clock_;
  std::mutex mutex_;
  std::atomic<std::uint64_t> bytes_{0};
  std::uint64_t done_ = 0;
  std::string name_;
  std::size_t shown_ = 0;  // columns of the line on the screen, 0 when none
  bool suspended_ = false;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point lastDraw_;
};

// value with a comma every three digits: 1234567 gives "1,234,567".
std::string withCommas(std::uint64_t value);

}  // namespace romid
