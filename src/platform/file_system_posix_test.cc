/*
 * Checks the POSIX file system against real files, directories and links that each test first
 * makes through the fixture. The listing tests start from a vector that already holds one blank
 * entry, which shows that results are appended. The walk test takes serial numbers from one
 * listing, changes the tree, and then passes those numbers back as origins, so its steps depend on
 * their order. The reading tests cover bytes, identity, failures and a stream without a size.
 */
#include "platform/file_system_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/disk_fixture.h"

namespace romid {
namespace {

using Names = std::vector<std::string>;

using PosixFileSystemTest = DiskFixture;

TEST_F(PosixFileSystemTest, PathExists) {
  makeFile("file");
  makeFile(".dot");
  makeDir("dir");
  // stat follows links, so this name is listed in its directory and yet does not exist for
  // pathExists.
  makeLink("dangling", "nowhere");
  struct {
    std::string path;
    bool exists;
    const char* why;
  } cases[] = {
      {"", false, "the empty path"},
      {"/", true, "the root alone keeps its slash"},
      {path("file"), true, "a file"},
      {path("file/"), true, "one trailing slash is dropped, even after a file"},
      {path("dir/"), true, "a directory with its slash"},
      {path("dir//"), true, "only one slash is dropped; the rest is the system's"},
      {path(".dot"), true, "hidden names exist too"},
      {path("missing"), false, "missing"},
      {path("dir\\"), false, "a backslash is a name byte here"},
      {path("dangling"), false, "a link to nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(fs_.pathExists(c.path), c.exists);
  }
}

TEST_F(PosixFileSystemTest, ListDirectoryTypesAndSelections) {
  makeFile("plain");
  makeFile(".hidden");
  makeDir("sub");
  makeDir(".hiddendir");
  makeLink("link", "sub");
  auto list = [&](ListSelection selection) {
    std::vector<DirectoryEntry> entries(1);  // entries are appended
    fs_.listDirectory(dir_.path() + "/", selection, entries);
    EXPECT_EQ(entries.front().name, "");
    entries.erase(entries.begin());
    // The kernel promises no order for a listing, so sorting by name makes the comparisons below
    // repeatable.
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
  };
  std::vector<DirectoryEntry> all = list(ListSelection::everything);
  Names names;
  for (const auto& e : all) names.push_back(e.name);
  EXPECT_EQ(names, (Names{".", "..", ".hidden", ".hiddendir", "link", "plain", "sub"}));
  for (const auto& e : all) {
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.isHidden, e.name[0] == '.');
    EXPECT_FALSE(e.isSystem);
    EXPECT_TRUE(e.shortName.empty());
    EXPECT_EQ(e.isLink, e.name == "link");
    // "." and ".." are listed as directories too, but their leading dot makes them hidden, so the
    // two narrower selections below drop them.
    EXPECT_EQ(e.isDirectory, e.name == "sub" || e.name == ".hiddendir" || e.name == "." ||
                                 e.name == "..");
  }
  names.clear();
  for (const auto& e : list(ListSelection::allButHidden)) names.push_back(e.name);
  EXPECT_EQ(names, (Names{"link", "plain", "sub"}));
  names.clear();
  for (const auto& e : list(ListSelection::directories)) names.push_back(e.name);
  EXPECT_EQ(names, (Names{"plain", "sub"})) << "no links; the walk keeps the directories";

  // Opening with O_DIRECTORY fails for a missing name and for a plain file alike, and neither
  // failure may add an entry.
  std::vector<DirectoryEntry> none;
  fs_.listDirectory(path("missing"), ListSelection::everything, none);
  fs_.listDirectory(path("plain"), ListSelection::everything, none);
  EXPECT_TRUE(none.empty());
}

// A walk lists a directory only while it is the one its parent's listing
// showed: the serial number and parent come from the listing of "tree",
// taken before anything below is moved.
TEST_F(PosixFileSystemTest, ListDirectoryWithinListsOnlyTheDirectoryThatWasListed) {
  makeDir("tree");
  makeDir("tree/kept");
  makeFile("tree/kept/inside");
  makeDir("tree/linked");
  makeDir("outside");
  makeFile("outside/secret");
  makeDir("outside/kept");
  makeFile("outside/kept/secret");
  makeLink("way", "tree");  // the user's own path may go through a link

  FileIdentity tree;
  std::vector<DirectoryEntry> top;
  // With no origin nothing is checked; this call only supplies the parent identity and the serial
  // numbers that the origins are built from.
  ASSERT_EQ(fs_.listDirectoryWithin(path("tree"), nullptr, ListSelection::everything, top, &tree),
            Listing::done);
  auto origin = [&](const std::string& name) {
    for (const DirectoryEntry& entry : top) {
      if (entry.name == name) return DirectoryOrigin{tree, entry.serial};
    }
    // ADD_FAILURE records the failure but does not stop the test, so a zeroed origin is still
    // returned.
    ADD_FAILURE() << name;
    return DirectoryOrigin{};
  };
  // Both origins must be taken before the swap below, because they stand for what the walk saw
  // earlier.
  const DirectoryOrigin kept = origin("kept"), linked = origin("linked");
  ASSERT_EQ(::rmdir(path("tree/linked").c_str()), 0);
  makeLink("tree/linked", path("outside"));
  struct stat info;
  // A separate stat gives the expected identity, since the listing may build its own from the
  // parent's device and the serial number of ".".
  ASSERT_EQ(::stat(path("tree/kept").c_str(), &info), 0);
  const FileIdentity keptIdentity{static_cast<std::uint64_t>(info.st_dev),
                                  static_cast<std::uint64_t>(info.st_ino)};

  struct Case {
    std::string dir;
    DirectoryOrigin origin;
    bool listed;
    const char* why;
  };
  // With openat2, every link on the way gives ELOOP and leads to the second open. There "way/kept"
  // passes because device and serial number match, and "tree/linked" fails on O_NOFOLLOW.
  // "tree/linked/kept" does open, as outside/kept, but its serial number differs and its ".." is
  // outside, not tree, so it is turned down.
  const Case cases[] = {
      {"tree/kept", kept, true, "the directory listed"},
      {"way/kept", kept, true, "reached through the user's link"},
      {"tree/linked", linked, false, "swapped for a link"},
      {"tree/linked/kept", kept, false, "behind a link swapped in higher up"},
      {"tree/missing", kept, false, "gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::vector<DirectoryEntry> entries(1);  // entries are appended
    // A made-up identity shows whether the call wrote to it: it must still be 7, 7 when nothing is
    // listed.
    FileIdentity identity{7, 7};
    EXPECT_EQ(fs_.listDirectoryWithin(path(c.dir), &c.origin, ListSelection::allButHidden,
                                      entries, &identity),
              Listing::done);
    Names names;
    for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
    EXPECT_EQ(names, c.listed ? (Names{"", "inside"}) : (Names{""}));
    EXPECT_EQ(identity, c.listed ? keptIdentity : (FileIdentity{7, 7}));
  }
}

TEST_F(PosixFileSystemTest, ReadFile) {
  // The explicit length keeps the zero byte and what follows it; without it the string would end
  // after "a".
  makeFile("one", std::string("a\0b\xff", 4));
  makeFile("other", "x");
  makeFile("empty");
  // A hard link gives the same inode a second name, so both reads must report one identity.
  ASSERT_EQ(::link(path("one").c_str(), path("again").c_str()), 0);
  makeDir("dir");

  std::string contents;
  FileIdentity first, second, third;
  ASSERT_TRUE(fs_.readFile(path("one"), contents, first));
  EXPECT_EQ(contents, std::string("a\0b\xff", 4));
  ASSERT_TRUE(fs_.readFile(path("again"), contents, second));
  EXPECT_EQ(first, second) << "two names of one file";
  ASSERT_TRUE(fs_.readFile(path("other"), contents, third));
  EXPECT_FALSE(first == third);
  ASSERT_TRUE(fs_.readFile(path("empty"), contents, third));
  EXPECT_EQ(contents, "");

  // Old text in contents shows that a failed read clears it rather than leaving it alone.
  contents = "stale";
  EXPECT_FALSE(fs_.readFile(path("dir"), contents, third));
  EXPECT_EQ(contents, "");
  EXPECT_FALSE(fs_.readFile(path("missing"), contents, third));
  EXPECT_FALSE(fs_.readFile("", contents, third));
  // Root may read a file whatever its mode bits say, so this case would fail for that user.
  if (::geteuid() != 0) {
    makeFile("locked", "secret");
    ASSERT_EQ(::chmod(path("locked").c_str(), 0), 0);
    EXPECT_FALSE(fs_.readFile(path("locked"), contents, third));
  }
}

TEST_F(PosixFileSystemTest, ReadFileReadsAPipeToItsEnd) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string text(3000, 'p');  // fits the pipe's buffer
  // All the text is written before anything reads, so a text larger than the pipe's buffer would
  // block here for good. The write end must then be closed before readFile runs, or the read would
  // wait for more and never see the end.
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  std::string contents;
  FileIdentity identity;
  // readFile takes a path, and /dev/fd gives the open descriptor one. The result is kept in a
  // variable so that the read end is closed before an assertion can leave the test.
  bool read = fs_.readFile("/dev/fd/" + std::to_string(ends[0]), contents, identity);
  ::close(ends[0]);
  ASSERT_TRUE(read);
  EXPECT_EQ(contents, text);
}

}  // namespace
}  // namespace romid
