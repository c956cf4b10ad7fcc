#pragma once
// A FIFO whose writer waits in its open, for tests that a look at a name
// never opens a FIFO (POSIX only).

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

namespace romid {

// Makes a FIFO at fifo, starts a writer that waits in its open of it, calls
// look(), and lets the writer go: true when the writer was still waiting
// after look() (nothing opened the FIFO for reading), false when it was let
// go or the FIFO could not be made.
inline bool writerStillWaitsAfter(const std::string& fifo, const std::function<void()>& look) {
  if (::mkfifo(fifo.c_str(), 0600) != 0) return false;
  std::atomic<bool> writerOpened{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    writerOpened = true;
    if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the writer waits in its open
  look();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const bool waited = !writerOpened;
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
  writer.join();
  if (reader >= 0) ::close(reader);
  return waited;
}

}  // namespace romid
