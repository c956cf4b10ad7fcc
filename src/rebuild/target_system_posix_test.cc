// The rebuild folder on the host's own file system: links planted in it,
// permissions, a full disk, a second process, and a run killed at any moment.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "rebuild/rebuild_folder.h"
#include "support/rebuild_fixtures.h"
#include "support/read_file.h"
#include "support/run_binary.h"

namespace romid {
namespace {

// Each test gets a temporary directory of its own and the real host implementation. root does not
// exist at first, so a test can plant a link or mount a disk there before anything is written.
class HostTargetTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::string root = temp.path() + "/out";
  std::unique_ptr<TargetSystem> system = hostTargetSystem();

  // Opens the rebuild folder afresh for each write and lets it go on return, so that successive
  // calls in one test do not meet each other's lock. A failed open is reported as a failed write
  // with the same reason.
  WriteResult writeTo(const RebuildPath& path, const std::string& bytes) {
    std::unique_ptr<RebuildFolder> folder;
    const TargetStatus opened = RebuildFolder::open(*system, root, false, folder);
    if (!opened.isOk()) return {WriteResult::failed, opened.reason};
    StringSource from(bytes);
    return folder->write(path, expectedOf(bytes), sameBytes(expectedOf(bytes)), from);
  }
};

TEST_F(HostTargetTest, FollowsALinkAtTheRootAndNoneBelowIt) {
  const std::string outside = temp.mkdir("outside");
  temp.writeFile("outside/Game.ngc", "precious");
  const std::string real = temp.mkdir("real");
  // The root itself is a link to real, and the write must arrive there.
  ASSERT_EQ(::symlink(real.c_str(), root.c_str()), 0);
  EXPECT_EQ(writeTo({{"Pocket"}, "a.ngc"}, "a").outcome, WriteResult::written);
  EXPECT_EQ(readFileBytes(real + "/Pocket/a.ngc"), "a");

  // Three traps follow: a folder link, a link to an existing file and a link to a name that does
  // not exist. Following the last one could create "new" in outside.
  ASSERT_EQ(::symlink(outside.c_str(), (real + "/Linked").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/Game.ngc").c_str(), (real + "/Pocket/Game.ngc").c_str()), 0);
  ASSERT_EQ(::symlink((outside + "/new").c_str(), (real + "/Pocket/Dangling.ngc").c_str()), 0);
  const RebuildPath through[] = {{{"Linked"}, "Game.ngc"}, {{"Linked"}, "new"},
                                 {{"Pocket"}, "Game.ngc"}, {{"Pocket"}, "Dangling.ngc"}};
  for (const RebuildPath& path : through) {
    SCOPED_TRACE(path.folders[0] + "/" + path.file);
    const WriteResult result = writeTo(path, "bytes");
    EXPECT_EQ(result.outcome, WriteResult::failed);
    EXPECT_FALSE(result.reason.empty());
  }
  // Nothing was added outside, and the planted links are still in place with no temporary beside
  // them.
  EXPECT_EQ(treeOf(outside), std::vector<std::string>{"Game.ngc"});
  EXPECT_EQ(readFileBytes(outside + "/Game.ngc"), "precious");
  EXPECT_EQ(treeOf(real + "/Pocket"), (std::vector<std::string>{"Dangling.ngc", "Game.ngc", "a.ngc"}));
}

TEST_F(HostTargetTest, LockIsRefusedToAnotherProcess) {
  std::unique_ptr<RebuildFolder> folder;
  ASSERT_TRUE(RebuildFolder::open(*system, root, false, folder).isOk());
  // The parent keeps its folder open while the child tries, so the lock is held throughout.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::unique_ptr<RebuildFolder> second;
    // _exit ends the child without running the destructors and exit handlers it copied from the
    // parent; the verdict travels as the exit status.
    _exit(RebuildFolder::open(*system, root, false, second).code == TargetStatus::busy ? 0 : 1);
  }
  int status = -1, signal = 0;
  awaitChild(child, status, signal);
  EXPECT_EQ(status, 0);
}

// Runs body in a child with a tmpfs of sizeKiB mounted on mountPoint, in a
// user and mount namespace of its own, with the folder ready made in it and
// then, when readOnly, mounted read-only: its exit status (77 when the host
// allows no such namespace).
int inSmallTmpfs(const std::string& mountPoint, int sizeKiB, const std::string& ready,
                 bool readOnly, const std::function<int()>& body) {
  // Read before unshare, because in the new user namespace the ids are unmapped until the maps are
  // written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  const pid_t child = ::fork();
  if (child == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    auto put = [](const char* file, const std::string& line) {
      std::ofstream(file) << line;
    };
    // An unprivileged process may write gid_map only after setgroups has been denied, so this line
    // must come first.
    put("/proc/self/setgroups", "deny");
    // Maps id 0 inside to the caller's own id outside, one id long.
    put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    const std::string options = "size=" + std::to_string(sizeKiB) + "k";
    if (::mount("none", mountPoint.c_str(), "tmpfs", 0, options.c_str()) != 0) _exit(77);
    // Must precede the read-only remount, after which no folder could be made.
    std::filesystem::create_directories(ready);
    if (readOnly && ::mount("none", mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY,
                            options.c_str()) != 0)
      _exit(78);
    // The mount lives in the child's namespace and goes away with it. body must therefore do all
    // its checks in the child and report them as a number.
    _exit(body());
  }
  int status = -1, signal = 0;
  awaitChild(child, status, signal);
  return status;
}

TEST_F(HostTargetTest, ReadOnlyFolderFailsWithTheSystemsReason) {
  const std::string disk = temp.mkdir("disk");
  root = disk + "/out";
  // The codes tell which check failed: 10 for the outcome, 11 for the reason, 12 for something
  // left in the tree.
  const int status = inSmallTmpfs(disk, 256, root + "/Pocket", true, [&] {
    const WriteResult result = writeTo({{"Pocket"}, "a.ngc"}, "a");
    if (result.outcome != WriteResult::failed) return 10;
    if (result.reason != "Read-only file system") return 11;
    return treeOf(root) == std::vector<std::string>{"Pocket/"} ? 0 : 12;
  });
  if (status == 77) GTEST_SKIP() << "no user namespace for a tmpfs here";
  EXPECT_EQ(status, 0);
}

TEST_F(HostTargetTest, FullDiskLeavesNoPartialFile) {
  const std::string disk = temp.mkdir("disk");
  root = disk + "/out";
  const int status = inSmallTmpfs(disk, 256, root, false, [&] {
    std::unique_ptr<RebuildFolder> folder;
    if (!RebuildFolder::open(*system, root, false, folder).isOk()) return 10;
    int failed = 0;
    // Eight files of 60000 bytes make 480000, while the disk holds 256 KiB, or 262144 bytes. At
    // most four fit, so later writes must fail.
    for (unsigned i = 0; i < 8; ++i) {
      const std::string bytes = noise(60000, i);
      StringSource from(bytes);
      const WriteResult result = folder->write({{"Pocket"}, std::to_string(i)}, expectedOf(bytes),
                                               sameBytes(expectedOf(bytes)), from);
      // A full disk is the only failure accepted here; any other outcome but written ends with 11.
      if (result.outcome == WriteResult::failed && result.reason == "No space left on device")
        ++failed;
      else if (result.outcome != WriteResult::written)
        return 11;
    }
    // The file's name is the seed of its content, so whatever is left can be compared with a
    // freshly made copy.
    for (const std::string& name : treeOf(root + "/Pocket"))
      if (readFileBytes(root + "/Pocket/" + name) != noise(60000, std::stoul(name))) return 12;
    // Without one failure the disk never filled and the test would have proved nothing.
    return failed > 0 ? 0 : 13;
  });
  if (status == 77) GTEST_SKIP() << "no user namespace for a small tmpfs here";
  EXPECT_EQ(status, 0);
}

// Writes count files of size bytes into root/Pocket, then ends with status 0.
[[noreturn]] void rebuildSet(const std::string& root, unsigned count, std::size_t size) {
  std::unique_ptr<TargetSystem> system = hostTargetSystem();
  std::unique_ptr<RebuildFolder> folder;
  if (!RebuildFolder::open(*system, root, false, folder).isOk()) _exit(2);
  for (unsigned i = 0; i < count; ++i) {
    const std::string bytes = noise(size, i);
    StringSource from(bytes, 8192);
    const WriteResult result = folder->write({{"Pocket"}, std::to_string(i)}, expectedOf(bytes),
                                             sameBytes(expectedOf(bytes)), from);
    // Other outcomes are accepted, since an earlier killed run may already have put complete files
    // in place.
    if (result.outcome == WriteResult::failed || result.outcome == WriteResult::differs) _exit(3);
  }
  std::string reason;
  _exit(folder->finish(reason) ? 0 : 4);
}

TEST_F(HostTargetTest, KilledAtAnyMomentLeavesOnlyCompleteFiles) {
  constexpr unsigned count = 300;
  constexpr std::size_t size = 20000;
  // Seeded anew on each run, so the kills fall at different moments.
  std::mt19937 random(std::random_device{}());
  auto check = [&](bool complete) {
    std::size_t files = 0;
    // A child killed early may not have made the folder yet.
    if (!std::filesystem::exists(root + "/Pocket")) return;
    for (const std::string& name : treeOf(root + "/Pocket")) {
      // A temporary may survive a kill, but not the last, undisturbed run.
      if (name.rfind(".romid-tmp-", 0) == 0) {
        EXPECT_FALSE(complete) << "a temporary left after the last run: " << name;
        continue;
      }
      ++files;
      // Under its final name a file must be whole, whenever the kill came.
      EXPECT_EQ(readFileBytes(root + "/Pocket/" + name), noise(size, std::stoul(name))) << name;
    }
    if (complete) {
      EXPECT_EQ(files, count);
    }
  };
  for (int round = 0; round < 25; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) rebuildSet(root, count, size);
    // Waits between 0 and 39999 microseconds, so a kill can hit the start of a run or its middle.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
    ::kill(child, SIGKILL);
    int status = -1, signal = 0;
    awaitChild(child, status, signal);
    check(false);
  }
  // This run is not killed. It starts from what 25 interrupted runs left, and must end with all
  // 300 files and no temporary.
  const pid_t last = ::fork();
  ASSERT_GE(last, 0);
  if (last == 0) rebuildSet(root, count, size);
  int status = -1, signal = 0;
  awaitChild(last, status, signal);
  EXPECT_EQ(status, 0);
  check(true);
}

}  // namespace
}  // namespace romid
