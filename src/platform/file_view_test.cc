#include "platform/file_view.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#endif

namespace romid {
namespace {

// A regular file is seen whole and exact (zero bytes and CR LF included);
// anything else is left for the caller to read, and the view stays empty.
TEST(FileView, MapsRegularFilesOnly) {
  TempDir dir;
  const std::string bytes = std::string("<a>\r\n\0\xFF", 7) + std::string(70000, 'x');
  dir.writeFile("whole", bytes);
  dir.writeFile("empty", "");
  dir.mkdir("folder");
  FileView view;
  ASSERT_TRUE(view.map((dir.path() + "/whole").c_str()));
  EXPECT_EQ(view.bytes(), bytes);
  const char* const refused[] = {"empty", "folder", "missing", "whole/below"};
  for (const char* name : refused) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(view.map((dir.path() + "/" + name).c_str()));
    EXPECT_TRUE(view.bytes().empty());
  }
}

#ifndef _WIN32
// A FIFO is not even opened: a writer waiting for a reader goes on waiting.
TEST(FileView, NeverOpensAFifo) {
  TempDir dir;
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::atomic<bool> writerOpened{false};
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    writerOpened = true;
    if (fd >= 0) ::close(fd);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the writer waits in its open
  FileView view;
  EXPECT_FALSE(view.map(fifo.c_str()));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(writerOpened);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);  // lets the writer go
  writer.join();
  if (reader >= 0) ::close(reader);
}
#endif

}  // namespace
}  // namespace romid
