/*
 * Checks the rebuild folder end to end on the real file system: what each write reports, and which
 * files remain afterwards. Calls pass through a wrapper that forwards them to the host, refusing
 * writes or renames when a test asks, and that counts the bytes written. The tests then compare
 * the whole directory tree, lock file included, so a stray temporary shows up as an extra entry. A
 * folder object stands for one run and holds the lock until it is destroyed, so a test that plays
 * several runs must let one go before opening the next.
 */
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
  // Compared with the total in written, which runs on over files and runs until a test resets it.
  // SIZE_MAX lets everything through.
  std::size_t failWriteAfter = SIZE_MAX;  // bytes written before every write fails
  bool noSafeRename = false;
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
    // The limit is tested before anything reaches the host, so a refused write leaves no part of
    // itself and does not count. With a limit of 5000 and 4000 written, 1000 more bytes pass and
    // 2000 are refused whole.
    if (written + s > failWriteAfter) return {TargetStatus::failed, "No space left on device"};
    written += s;
    return host->write(f, b, s);
  }
  std::int64_t readAt(TargetHandle f, std::uint64_t o, unsigned char* b, std::size_t s) override {
    return host->readAt(f, o, b, s);
  }
  std::int64_t sizeOf(TargetHandle f) override { return host->sizeOf(f); }
  TargetStatus sync(TargetHandle h) override { return host->sync(h); }
  TargetStatus renameNoReplace(TargetHandle a, const std::string& f, TargetHandle b,
                               const std::string& t) override {
    // Refused without touching the host, so the finished temporary still lies in the destination
    // folder and write() has to remove it.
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
  // Built from temp, which must therefore be declared first. The folder does not exist yet: open()
  // creates it, which the dry run test relies on.
  std::string root = temp.path() + "/out";
  // Each RebuildFolder keeps a reference to this, so it has to outlive them; the tests hold theirs
  // in locals.
  FaultyTargetSystem system;
  const std::string bytes = noise(10000, 1);
  const RebuildPath path{{"Pocket"}, "Game.ngc"};

  // flip: the source hands over the bytes with one changed.
  WriteResult writeOnce(bool dryRun = false, const std::string& content = "", bool flip = false) {
    // Local, so the lock is released on return and each call acts as a separate run.
    std::unique_ptr<RebuildFolder> folder;
    EXPECT_TRUE(RebuildFolder::open(system, root, dryRun, folder).isOk());
    const std::string& source = content.empty() ? bytes : content;
    std::string given = source;
    // Changes one bit and keeps the length, while the expected digests below are still those of
    // the unchanged source. The size check therefore passes and only CRC-32 and SHA-1 can catch
    // it.
    if (flip) given[given.size() / 2] ^= 1;
    StringSource from(given);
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
  // Same length as the file already there, so the sizes agree and the digests have to tell them
  // apart.
  EXPECT_EQ(writeOnce(false, noise(10000, 2)).outcome, WriteResult::differs);
  EXPECT_EQ(readFileBytes(root + "/Pocket/Game.ngc"), bytes) << "an existing file is never replaced";
  EXPECT_EQ(treeOf(root), (std::vector<std::string>{".romid-lock", "Pocket/", "Pocket/Game.ngc"}));
}

TEST_F(RebuildFolderTest, DryRunCreatesNothing) {
  // The root is missing, so open() succeeds without a folder handle, and write() answers written
  // for a destination that would be created.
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
      {SIZE_MAX, false, true, "the bytes written are not the catalogue's", "a byte changed on its way to the file"},
  };
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.why);
    std::filesystem::remove_all(root);
    // The count carries over from the case before, so it is cleared before a new limit is set.
    system.written = 0;
    system.failWriteAfter = fault.failAfter;
    system.noSafeRename = fault.noSafeRename;
    const WriteResult result = writeOnce(false, "", fault.corrupt);
    EXPECT_EQ(result.outcome, WriteResult::failed);
    EXPECT_EQ(result.reason, fault.reason);
    // Pocket/ stays because the destination's folders are created before the temporary; only the
    // temporary is undone.
    EXPECT_EQ(treeOf(root), (std::vector<std::string>{".romid-lock", "Pocket/"}));
  }
}

// Bytes that lie in a temporary of the rebuild folder (written bytes of
// them), given up whole with the digests taken as they were written there.
class SpillSource final : public ByteSource {
 public:
  // Writes just the first written bytes but remembers the full size, so a smaller count makes a
  // spill that is shorter than it claims. The digests are taken as given and need not fit the
  // bytes.
  SpillSource(RebuildFolder& folder, const std::string& bytes, std::size_t written,
              const Digests& digests)
      : size_(bytes.size()), digests_(digests) {
    EXPECT_TRUE(folder.createSpill(name_, file_).isOk());
    EXPECT_TRUE(folder.system()
                    .write(file_, reinterpret_cast<const unsigned char*>(bytes.data()), written)
                    .isOk());
  }
  bool replay(const Chunk&, std::string&) override {
    ADD_FAILURE() << "a file given up is not replayed";
    return false;
  }
  // Null until the file is given up. The folder asks for the digests after it has taken the file,
  // and then checks these against the expected ones instead of reading the spill.
  const Digests* digestsOfReplay() const override { return givenUp_ ? &digests_ : nullptr; }
  // The open handle passes to the caller along with the name, so this class neither closes nor
  // removes the file.
  bool giveUpFile(std::string& name, TargetHandle& file, std::uint64_t& size) override {
    name = name_;
    file = file_;
    size = size_;
    return givenUp_ = true;
  }

 private:
  std::string name_;
  TargetHandle file_;
  std::size_t size_;
  Digests digests_;
  bool givenUp_ = false;
};

TEST_F(RebuildFolderTest, SpillIsMovedToItsDestinationOnlyWhenRight) {
  // The size check comes before the digests. In the second case the file holds 5000 bytes against
  // a claimed 10000 and fails there, although its digests are right; in the third the size fits
  // and the digests decide.
  const struct {
    std::size_t written;
    std::string digestsOf;
    WriteResult::Outcome outcome;
    std::string reason;
    const char* why;
  } cases[] = {
      {bytes.size(), bytes, WriteResult::written, "", "whole and right: moved, not copied"},
      {bytes.size() / 2, bytes, WriteResult::failed,
       "the bytes kept in the rebuild folder are not all there", "a spill cut short"},
      {bytes.size(), noise(10000, 2), WriteResult::failed,
       "the bytes written are not the catalogue's", "the spill's bytes are not the entry's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    std::filesystem::remove_all(root);
    std::unique_ptr<RebuildFolder> folder;
    ASSERT_TRUE(RebuildFolder::open(system, root, false, folder).isOk());
    SpillSource source(*folder, bytes, c.written, digestOf(c.digestsOf));
    // Read after the spill is made, because filling it went through the same counter. From here a
    // move adds nothing, while a copy would add 10000.
    const std::size_t copied = system.written;
    const WriteResult result = folder->write(path, expectedOf(bytes), sameBytes(expectedOf(bytes)), source);
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.reason, c.reason);
    EXPECT_EQ(system.written, copied) << "nothing is copied";
    std::vector<std::string> tree{".romid-lock", "Pocket/"};
    if (c.outcome == WriteResult::written) tree.push_back("Pocket/Game.ngc");
    EXPECT_EQ(treeOf(root), tree) << "no temporary is left, in the folder or its destination";
    if (c.outcome == WriteResult::written) {
      EXPECT_EQ(readFileBytes(root + "/Pocket/Game.ngc"), bytes);
    }
  }
}

TEST_F(RebuildFolderTest, RemovesOnlyTheTemporariesOfAKilledRun) {
  // Cleaned when write() first opens Pocket; the one in the root goes earlier, when open() has
  // taken the lock.
  temp.writeFile("out/Pocket/.romid-tmp-left", "partial");
  temp.writeFile("out/.romid-tmp-root", "partial");
  temp.writeFile("out/Pocket/.romid-tmpx", "kept: not the prefix");
  temp.writeFile("out/Pocket/other", "kept");
  // A folder whose name has the prefix; the tree below shows that it survives.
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
  // A dry run takes the lock too, though it would not create the lock file; here the first run has
  // already made it.
  EXPECT_EQ(RebuildFolder::open(system, root, true, second).code, TargetStatus::busy);
  // Destroying the folder closes its lock handle, which lets the next open succeed.
  first.reset();
  EXPECT_TRUE(RebuildFolder::open(system, root, false, second).isOk());
}

TEST_F(RebuildFolderTest, ThreadsWritingOneDestinationWriteItOnce) {
  std::unique_ptr<RebuildFolder> folder;
  ASSERT_TRUE(RebuildFolder::open(system, root, false, folder).isOk());
  std::atomic<int> written{0}, there{0};
  std::vector<std::thread> threads;
  // Several threads may find the name free and fill temporaries of their own. The rename that
  // never replaces picks one winner; the others then compare the file they find and report it as
  // already there.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      StringSource from(bytes, 100);
      const WriteResult result = folder->write(path, expectedOf(bytes), sameBytes(expectedOf(bytes)), from);
      (result.outcome == WriteResult::written ? written : there)++;
      // The second counter takes every outcome but written, so a failure has to be ruled out here.
      EXPECT_NE(result.outcome, WriteResult::failed) << result.reason;
    });
  // The threads use the counters and the folder by reference, so all must end before the results
  // are read.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(written, 1);
  EXPECT_EQ(there, 7);
  EXPECT_TRUE(folder->writtenThisRun(path));
  EXPECT_EQ(treeOf(root), (std::vector<std::string>{".romid-lock", "Pocket/", "Pocket/Game.ngc"}));
}

}  // namespace
}  // namespace romid
