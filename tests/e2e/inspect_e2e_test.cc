#include <gtest/gtest.h>

#include "support/run_binary.h"

namespace romid {
namespace {

TEST(RunBinary, CapturesBothStreamsAndStatus) {
  TempDir dir;
  dir.writeFile("a/b.txt", std::string("x\0y", 3));
  RunResult r = runBinary("/bin/sh", {"sh", "-c", "cat a/b.txt; echo err >&2; head -c 200000 /dev/zero; cat; exit 3"},
                          dir.path(), {{"EXTRA", "1"}}, "input");
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.standardOutput.substr(0, 3), std::string("x\0y", 3));
  EXPECT_EQ(r.standardOutput.size(), 3u + 200000u + 5u);
  EXPECT_EQ(r.standardError, "err\n");
  RunResult k = runBinary("/bin/sh", {"sh", "-c", "kill -9 $$"}, dir.path());
  EXPECT_EQ(k.signal, 9);
  EXPECT_EQ(k.exitStatus, -1);
  RunResult e = runBinary("/bin/sh", {"sh", "-c", "echo \"$FNCASE-$LFN-$EXTRA\""}, dir.path(), {{"EXTRA", "2"}});
  EXPECT_EQ(e.standardOutput, "--2\n");
}

}  // namespace
}  // namespace romid
