#include "platform/file_view.h"

#include <gtest/gtest.h>

#include <string>

#include "support/run_binary.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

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
// A file shortened while it is held: what it lost reads as zeros and the
// view says it was cut; a view read whole before that is not cut.
TEST(FileView, AFileShortenedWhileHeldReadsAsZerosAndIsCut) {
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string bytes(4 * page, 'x');
  dir.writeFile("dat", bytes);
  const std::string path = dir.path() + "/dat";
  FileView view, other;
  ASSERT_TRUE(view.map(path.c_str()));
  ASSERT_TRUE(other.map(path.c_str()));
  EXPECT_EQ(other.bytes(), bytes);
  ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(page + 10)), 0);
  std::string seen(view.bytes());  // reads every page
  EXPECT_EQ(seen.substr(0, page + 10), bytes.substr(0, page + 10));
  EXPECT_EQ(seen.find_first_not_of('\0', page + 10), std::string::npos);
  EXPECT_TRUE(view.cut());
  EXPECT_FALSE(other.cut()) << "read before the file was shortened";
  ASSERT_TRUE(view.map(path.c_str()));
  EXPECT_FALSE(view.cut()) << "a new view of the shortened file";
}

// A fault outside every view ends the process as it would have (or goes to
// the sanitizer's handler, which was there before). The process ends
// normally only if that read was let through.
TEST(FileViewDeathTest, AFaultElsewhereStillEndsTheProcess) {
  TempDir dir;
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  dir.writeFile("other", std::string(2 * page, 'y'));
  dir.writeFile("dat", "z");
  const std::string path = dir.path() + "/other";
  EXPECT_DEATH(
      {
        FileView view;  // the handler is in place
        const int fd = ::open(path.c_str(), O_RDONLY);
        void* lone = ::mmap(nullptr, 2 * page, PROT_READ, MAP_PRIVATE, fd, 0);
        if (view.map((dir.path() + "/dat").c_str()) && lone != MAP_FAILED &&
            ::truncate(path.c_str(), 0) == 0) {
          static_cast<void>(static_cast<const volatile char*>(lone)[page]);
        }
        std::_Exit(0);
      },
      "");
}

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
