#include "platform/file_view.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.h"

#ifndef _WIN32
#include "support/waiting_fifo.h"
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
  FileView view;
  const std::string fifo = dir.path() + "/fifo";
  EXPECT_TRUE(writerStillWaitsAfter(fifo, [&] { EXPECT_FALSE(view.map(fifo.c_str())); }));
}
#endif

}  // namespace
}  // namespace romid
