#include "rebuild/rebuild_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/rebuild_fixtures.h"
#include "support/read_file.h"
#include "support/run_binary.h"

namespace romid {
namespace {

// The host's file system, with a fault injected where a test asks for one.
class FaultyTargetSystem final : public TargetSystem {
 public:
  std::unique_ptr<TargetSystem> host = hostTargetSystem();
  std::size_t failWriteAfter = SIZE_MAX;  // bytes written before every write fails
  bool noSafeRename = false;
  bool corrupt = false;  // the first byte of each file written flipped
  std::atomic<std::size_t> written{0};  // threads may write at once

  TargetStatus openRoot(const std::string& p, bool c, TargetHandle& f) override {
    return host->openRoot(p, c, f);
  }
  TargetStatus openFolder(TargetHandle p, const std::string& n, bool c, TargetHandle& f) override {
    return host->openFolder(p, n, c, f);
  }
  TargetStatus createTemporary(TargetHandle f, std::string& n, TargetHandle& h) override {
    return host->createTemporary(f, n, h);
  }
  TargetStatus openFile(TargetHandle f, const std::string& n, TargetHandle& h) override {
    return host->openFile(f, n, h);
  }
  TargetStatus write(TargetHandle f, const unsigned char* b, std::size_t s) override {
    if (written + s > failWriteAfter) return {TargetStatus::failed, "No space left on device"};
    std::string bytes(reinterpret_cast<const char*>(b), s);
    if (corrupt && written == 0 && s > 0) bytes[0] ^= 1;
    written += s;
    return host->write(f, reinterpret_cast<const unsigned char*>(bytes.data()), s);
  }
  std::int64_t readAt(TargetHandle f, std::uint64_t o, unsigned char* b, std::size_t s) override {
    return host->readAt(f, o, b, s);
  }
  std::int64_t sizeOf(TargetHandle f) override { return host->sizeOf(f); }
  TargetStatus sync(TargetHandle h) override { return host->sync(h); }
  TargetStatus renameNoReplace(TargetHandle a, const std::string& f, TargetHandle b,
                               const std::string& t) override {
    if (noSafeRename)
      return {TargetStatus::noSafeRename, "the file system cannot rename without replacing"};
    return host->renameNoReplace(a, f, b, t);
  }
  TargetStatus renameReplacing(TargetHandle a, const std::string& f, TargetHandle b,
                               const std::string& t) override {
    return host->renameReplacing(a, f, b, t);
  }
  TargetStatus remove(TargetHandle f, const std::string& n) override { return host->remove(f, n); }
  std::vector<std::string> temporaries(TargetHandle f) override { return host->temporaries(f); }
  TargetStatus lock(TargetHandle f, const std::string& n, bool c, TargetHandle& l) override {
    return host->lock(f, n, c, l);
  }
  void close(TargetHandle& h) override { host->close(h); }
};

class RebuildFolderTest : public ::testing::Test {
 protected:
  TempDir temp;
  std::string root = temp.path() + "/out";
  FaultyTargetSystem system;
  const std::string bytes = noise(10000, 1);
  const RebuildPath path{{"Pocket"}, "Game.ngc"};

  WriteResult writeOnce(bool dryRun = false, const std::string& content = "") {
    std::unique_ptr<RebuildFolder> folder;
    EXPECT_TRUE(RebuildFolder::open(system, root, dryRun, folder).isOk());
    const std::string& source = content.empty() ? bytes : content;
    StringSource from(source);
    const WriteResult result = folder->write(path, expectedOf(source), sameBytes(expectedOf(source)), from);
    std::string reason;
    EXPECT_TRUE(folder->finish(reason)) << reason;
    return result;
  }
};

TEST_F(RebuildFolderTest, WritesOnceThenFindsItThere) {
  EXPECT_EQ(writeOnce().outcome, WriteResult::written);
  EXPECT_EQ(readFileBytes(root + "/Pocket/Game.ngc"), bytes);
  EXPECT_EQ(writeOnce().outcome, WriteResult::alreadyThere);
  EXPECT_EQ(writeOnce(false, noise(10000, 2)).outcome, WriteResult::differs);
  EXPECT_EQ(readFileBytes(root + "/Pocket/Game.ngc"), bytes) << "an existing file is never replaced";
  EXPECT_EQ(treeOf(root), (std::vector<std::string>{".romid-lock", "Pocket/", "Pocket/Game.ngc"}));
}

TEST_F(RebuildFolderTest, DryRunCreatesNothing) {
  EXPECT_EQ(writeOnce(true).outcome, WriteResult::written);
  EXPECT_FALSE(std::filesystem::exists(root));
  ASSERT_EQ(writeOnce().outcome, WriteResult::written);
  EXPECT_EQ(writeOnce(true).outcome, WriteResult::alreadyThere);
  EXPECT_EQ(writeOnce(true, noise(10000, 2)).outcome, WriteResult::differs);
}

TEST_F(RebuildFolderTest, FailuresLeaveNoFileBehind) {
  struct Fault {
    std::size_t failAfter;
    bool noSafeRename;
    bool corrupt;
    std::string reason;
    const char* why;
  };
  const Fault faults[] = {
      {5000, false, false, "No space left on device", "the disk fills up mid-file"},
      {0, false, false, "No space left on device", "the disk is full"},
      {SIZE_MAX, true, false, "the file system cannot rename without replacing", "no safe rename"},
      {SIZE_MAX, false, true, "the bytes written are not the catalogue's", "a byte changed on its way"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.why);
    std::filesystem::remove_all(root);
    system.written = 0;
    system.failWriteAfter = fault.failAfter;
    system.noSafeRename = fault.noSafeRename;
    system.corrupt = fault.corrupt;
    const WriteResult result = writeOnce();
    EXPECT_EQ(result.outcome, WriteResult::failed);
    EXPECT_EQ(result.reason, fault.reason);
    EXPECT_EQ(treeOf(root), (std::vector<std::string>{".romid-lock", "Pocket/"}));
  }
}

TEST_F(RebuildFolderTest, RemovesOnlyTheTemporariesOfAKilledRun) {
  temp.writeFile("out/Pocket/.romid-tmp-left", "partial");
  temp.writeFile("out/.romid-tmp-root", "partial");
  temp.writeFile("out/Pocket/.romid-tmpx", "kept: not the prefix");
  temp.writeFile("out/Pocket/other", "kept");
  temp.mkdir("out/Pocket/.romid-tmp-folder");
  temp.writeFile("out/Elsewhere/.romid-tmp-x", "kept: a folder not written to");
  EXPECT_EQ(writeOnce().outcome, WriteResult::written);
  EXPECT_EQ(treeOf(root), (std::vector<std::string>{".romid-lock", "Elsewhere/", "Elsewhere/.romid-tmp-x",
                                                    "Pocket/", "Pocket/.romid-tmp-folder/",
                                                    "Pocket/.romid-tmpx", "Pocket/Game.ngc",
                                                    "Pocket/other"}));
}

TEST_F(RebuildFolderTest, SecondRunOnTheFolderIsRefused) {
  std::unique_ptr<RebuildFolder> first, second;
  ASSERT_TRUE(RebuildFolder::open(system, root, false, first).isOk());
  EXPECT_EQ(RebuildFolder::open(system, root, false, second).code, TargetStatus::busy);
  EXPECT_EQ(RebuildFolder::open(system, root, true, second).code, TargetStatus::busy);
  first.reset();
  EXPECT_TRUE(RebuildFolder::open(system, root, false, second).isOk());
}

TEST_F(RebuildFolderTest, ThreadsWritingOneDestinationWriteItOnce) {
  std::unique_ptr<RebuildFolder> folder;
  ASSERT_TRUE(RebuildFolder::open(system, root, false, folder).isOk());
  std::atomic<int> written{0}, there{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      StringSource from(bytes, 100);
      const WriteResult result = folder->write(path, expectedOf(bytes), sameBytes(expectedOf(bytes)), from);
      (result.outcome == WriteResult::written ? written : there)++;
      EXPECT_NE(result.outcome, WriteResult::failed) << result.reason;
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(written, 1);
  EXPECT_EQ(there, 7);
  EXPECT_TRUE(folder->writtenThisRun(path));
  EXPECT_EQ(treeOf(root), (std::vector<std::string>{".romid-lock", "Pocket/", "Pocket/Game.ngc"}));
}

}  // namespace
}  // namespace romid
