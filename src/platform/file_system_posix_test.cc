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

#include "cmdline/wildcard.h"
#include "support/fake_environment.h"
#include "support/run_binary.h"

namespace romid {
namespace {

using Names = std::vector<std::string>;

// A fresh temporary directory for each test.
class DiskFixture : public ::testing::Test {
 protected:
  std::string path(const std::string& relative) const { return dir_.path() + "/" + relative; }

  void makeFile(const std::string& relative, const std::string& contents = "") {
    std::ofstream(path(relative), std::ios::binary) << contents;
  }
  void makeDir(const std::string& relative) { ASSERT_EQ(::mkdir(path(relative).c_str(), 0755), 0); }
  void makeLink(const std::string& relative, const std::string& target) {
    ASSERT_EQ(::symlink(target.c_str(), path(relative).c_str()), 0);
  }

  // threads > 1: the descent walks on that many threads from the start.
  std::optional<Names> expand(const std::string& relativeWord, unsigned threads = 1) {
    std::string word = path(relativeWord);
    ExpansionContext context{fs_, env_, std::nullopt, threads, 1};
    return expandWildcards(word.c_str(), context);
  }
  // names with the temporary directory's prefix.
  Names under(Names names) const {
    for (std::string& name : names) name = path(name);
    return names;
  }

  TempDir dir_;
  PosixFileSystem fs_;
  FakeEnvironment env_;
};

using PosixFileSystemTest = DiskFixture;

TEST_F(PosixFileSystemTest, PathExists) {
  makeFile("file");
  makeFile(".dot");
  makeDir("dir");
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
    EXPECT_EQ(e.isDirectory, e.name == "sub" || e.name == ".hiddendir" || e.name == "." ||
                                 e.name == "..");
  }
  names.clear();
  for (const auto& e : list(ListSelection::allButHidden)) names.push_back(e.name);
  EXPECT_EQ(names, (Names{"link", "plain", "sub"}));
  names.clear();
  for (const auto& e : list(ListSelection::directories)) names.push_back(e.name);
  EXPECT_EQ(names, (Names{"plain", "sub"})) << "no links; the walk keeps the directories";

  std::vector<DirectoryEntry> none;
  fs_.listDirectory(path("missing"), ListSelection::everything, none);
  fs_.listDirectory(path("plain"), ListSelection::everything, none);
  EXPECT_TRUE(none.empty());
}

TEST_F(PosixFileSystemTest, ReadFile) {
  makeFile("one", std::string("a\0b\xff", 4));
  makeFile("other", "x");
  makeFile("empty");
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

  contents = "stale";
  EXPECT_FALSE(fs_.readFile(path("dir"), contents, third));
  EXPECT_EQ(contents, "");
  EXPECT_FALSE(fs_.readFile(path("missing"), contents, third));
  EXPECT_FALSE(fs_.readFile("", contents, third));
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
  ASSERT_EQ(::write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(ends[1]);
  std::string contents;
  FileIdentity identity;
  bool read = fs_.readFile("/dev/fd/" + std::to_string(ends[0]), contents, identity);
  ::close(ends[0]);
  ASSERT_TRUE(read);
  EXPECT_EQ(contents, text);
}

// The expansion on a real disk.
using PosixExpansionTest = DiskFixture;

TEST_F(PosixExpansionTest, DotFilesAreHidden) {
  makeFile(".secret.ngp");
  makeFile("a.ngp");
  makeDir(".git");
  makeFile(".git/b.ngp");
  EXPECT_EQ(expand("*.ngp"), under({"a.ngp"}));
  EXPECT_EQ(expand(".*"), under({".*"})) << "nothing visible begins with a dot";
  EXPECT_EQ(expand(".../*.ngp"), under({"a.ngp"})) << "hidden directories are not descended";
  EXPECT_EQ(expand(".secret.ngp"), under({".secret.ngp"})) << "the literal name still names it";
}

TEST_F(PosixExpansionTest, NamesDifferingInCaseAreAllKeptAndNoneFolded) {
  makeFile("B.ngp");
  makeFile("b.ngp");
  makeFile("GAME.NGP");
  EXPECT_EQ(expand("*.ngp"), under({"B.ngp", "GAME.NGP", "b.ngp"}));
  EXPECT_EQ(expand("*.NGP"), under({"GAME.NGP"}));
  env_.set("LFN", "n");
  EXPECT_EQ(expand("*.NGP"), under({"B.ngp", "GAME.NGP", "b.ngp"}))
      << "long names off: upper-case patterns ignore case, still nothing folded";
}

TEST_F(PosixExpansionTest, TheDescentNeverFollowsLinks) {
  makeDir("d");
  makeFile("d/x.ngp");
  makeLink("d/loop", "..");
  makeLink("self", ".");
  makeFile("top.ngp");
  EXPECT_EQ(expand(".../*.ngp"), under({"d/x.ngp", "top.ngp"}));
  EXPECT_EQ(expand("..."), (Names{dir_.path(), path("d")}));
  // A pattern component lists a linked directory it matches.
  EXPECT_EQ(expand("d/l*/*.ngp"), under({"d/loop/top.ngp"}));
  EXPECT_EQ(expand("s*/d/*.ngp"), under({"self/d/x.ngp"}));
}

TEST_F(PosixExpansionTest, ADescentOnSeveralThreadsGivesWhatOneGives) {
  // 12 directories of 6 below the start, hidden ones and links among them.
  Names expected;
  for (int top = 0; top < 12; ++top) {
    const std::string a = "t" + std::to_string(top);
    makeDir(a);
    makeDir("." + a);
    makeFile("." + a + "/hidden.ngp");
    makeLink(a + "/up", "..");
    for (int sub = 0; sub < 6; ++sub) {
      const std::string b = a + "/s" + std::to_string(sub);
      makeDir(b);
      makeFile(b + "/r.ngp");
      makeFile(b + "/r.txt");
      expected.push_back(b + "/r.ngp");
    }
  }
  std::sort(expected.begin(), expected.end());
  for (unsigned threads : {1u, 2u, 8u}) {
    SCOPED_TRACE(threads);
    EXPECT_EQ(expand(".../*.ngp", threads), under(expected));
  }
}

TEST_F(PosixExpansionTest, TreesDeeperThanTheWorkPathAreCutOffWholeNames) {
  const std::string part(199, 'd');
  std::string dir;
  for (int level = 0; level < 12; ++level) {
    dir += part;
    makeDir(dir);
    dir += "/";
    makeFile(dir + "f.ngp");
  }
  std::optional<Names> names = expand(".../*.ngp");
  ASSERT_TRUE(names.has_value());
  ASSERT_FALSE(names->empty());
  std::string deepest = path(dir + "f.ngp");
  for (const std::string& name : *names) {
    EXPECT_LT(name.size(), workPathSize);
    EXPECT_TRUE(fs_.pathExists(name)) << "never a cut name";
  }
  // Every file whose path fits is there.
  std::size_t fitting = 0;
  std::string walked = dir_.path() + "/";
  for (int level = 0; level < 12; ++level) {
    walked += part + "/";
    if (walked.size() + 5 < workPathSize) ++fitting;
  }
  EXPECT_EQ(names->size(), fitting);
  EXPECT_GT(deepest.size(), workPathSize);
}

}  // namespace
}  // namespace romid
