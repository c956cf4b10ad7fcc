/*
 * Runs openRegularHeaderFile on real names in a temporary directory and checks which are opened,
 * which are refused and which are left to openHeaderFile. The tests go through openRegular, which
 * gathers the out-parameters into one Outcome and closes what was opened, so no descriptor
 * outlives the call. The last test lowers the descriptor limit of the whole process, and has to
 * restore it before another file can be opened.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/native_io.h"
#include "support/run_binary.h"
#include "support/waiting_fifo.h"

namespace romid {
namespace {

struct Outcome {
  RegularOpen result;
  std::string start;
  std::int64_t size = -1;
};

Outcome openRegular(const std::string& name) {
  unsigned char start[8];
  std::size_t got = 0;
  std::int64_t size = -1;
  HeaderFile file;
  // The start and size are copied only after opened; for the other results the Outcome keeps ""
  // and -1, which the table of cases expects.
  Outcome outcome{openRegularHeaderFile(name.c_str(), start, sizeof start, got, size, file), "", -1};
  if (outcome.result == RegularOpen::opened) {
    outcome.start.assign(reinterpret_cast<const char*>(start), got);
    outcome.size = size;
    closeHeaderFile(file);
  }
  // Holds on both paths: closeHeaderFile sets the descriptor back to -1, and a call that opened
  // nothing must not have touched it.
  EXPECT_EQ(file.descriptor, -1);
  return outcome;
}

// Only regular files are opened; what is not one is left alone, whatever it
// is, and missing names and directories are refused as the open would.
TEST(OpenRegularHeaderFile, OpensRegularFilesOnly) {
  TempDir dir;
  dir.writeFile("dump", "0123456789abcdef");
  dir.writeFile("short", "012");
  dir.writeFile("empty", "");
  dir.mkdir("folder");
  const std::string fifo = dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The target is relative, so it is resolved from the link's own directory, not from the working
  // directory.
  ASSERT_EQ(::symlink("dump", (dir.path() + "/link").c_str()), 0);
  struct Case {
    std::string name;
    RegularOpen result;
    std::string start;
    std::int64_t size;
    const char* why;
  };
  const Case cases[] = {
      {"dump", RegularOpen::opened, "01234567", 16, "the start and the whole size"},
      {"short", RegularOpen::opened, "012", 3, "a start cut short by the end"},
      {"empty", RegularOpen::opened, "", 0, "an empty file is still opened"},
      {"link", RegularOpen::opened, "01234567", 16, "a link to a file is followed"},
      {"missing", RegularOpen::unopenable, "", -1, "no such name"},
      {"dump/below", RegularOpen::unopenable, "", -1, "a file used as a directory"},
      {"folder", RegularOpen::unopenable, "", -1, "a directory"},
      {"fifo", RegularOpen::leave, "", -1, "a FIFO"},
      {"/dev/null", RegularOpen::leave, "", -1, "a device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::string name = c.name[0] == '/' ? c.name : dir.path() + "/" + c.name;
    const Outcome outcome = openRegular(name);
    EXPECT_EQ(outcome.result, c.result);
    EXPECT_EQ(outcome.start, c.start);
    EXPECT_EQ(outcome.size, c.size);
  }
}

// A FIFO is not even opened: a writer waiting for a reader goes on waiting.
TEST(OpenRegularHeaderFile, NeverOpensAFifo) {
  TempDir dir;
  EXPECT_TRUE(writerStillWaitsAfter(dir.path() + "/fifo", [&] {
    EXPECT_EQ(openRegular(dir.path() + "/fifo").result, RegularOpen::leave);
  }));
}

// Out of descriptors, a readable file is left for later, not refused.
TEST(OpenRegularHeaderFile, LeavesTheNameWhenOutOfDescriptors) {
  TempDir dir;
  const std::string dump = dir.writeFile("dump", "0123456789");
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  // dup gives the lowest free number. With 0, 1 and 2 open it gives 3, and a limit of 3 then
  // allows only 0 to 2, so the next open fails with EMFILE.
  const int lowest = ::dup(0);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit none = original;
  none.rlim_cur = static_cast<rlim_t>(lowest);  // every descriptor below it is taken
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
  // stat takes no descriptor, so the name is still seen as a regular file and only the open fails.
  const Outcome outcome = openRegular(dump);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
  EXPECT_EQ(outcome.result, RegularOpen::leave);
  EXPECT_EQ(openRegular(dump).result, RegularOpen::opened);
}

}  // namespace
}  // namespace romid
