// The wildcard expansion on a real disk, through the host's file system.
#include "cmdline/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "support/disk_fixture.h"
#include "support/fake_environment.h"

namespace romid {
namespace {

using Names = std::vector<std::string>;

// Every word is put behind the temporary directory's path, so the wildcard always follows a
// literal beginning and the results carry the same prefix; under() puts that prefix on the
// expected names.
class PosixExpansionTest : public DiskFixture {
 protected:
  // threads > 1: the descent walks on that many threads from the start.
  std::optional<Names> expand(const std::string& relativeWord, unsigned threads = 1) {
    std::string word = path(relativeWord);
    // The final 1 is threadsFrom. With the default of 128, the descent test's 85 walked
    // directories (the start, 12, and 72 below them) would stay on one thread even when eight are
    // asked for.
    ExpansionContext context{fs_, env_, std::nullopt, threads, 1};
    return expandWildcards(word.c_str(), context);
  }
  // names with the temporary directory's prefix.
  Names under(Names names) const {
    for (std::string& name : names) name = path(name);
    return names;
  }

  FakeEnvironment env_;
};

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
  // Byte order: B (0x42), G (0x47), b (0x62). GAME.NGP matches the lower-case pattern yet keeps
  // its case, because a platform without short forms gives nothing to fold by.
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
  // Were d/loop or self followed, each would lead back to a directory above or at itself and add
  // names here.
  EXPECT_EQ(expand("..."), (Names{dir_.path(), path("d")}));
  // A pattern component lists a linked directory it matches.
  EXPECT_EQ(expand("d/l*/*.ngp"), under({"d/loop/top.ngp"}));
  // self points at the start, so self/d is d itself under another path.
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
    // Following this link from t0 would reach the whole tree again, so extra names would appear.
    makeLink(a + "/up", "..");
    for (int sub = 0; sub < 6; ++sub) {
      const std::string b = a + "/s" + std::to_string(sub);
      makeDir(b);
      makeFile(b + "/r.ngp");
      makeFile(b + "/r.txt");
      expected.push_back(b + "/r.ngp");
    }
  }
  // The loops count numerically, but the result is in byte order, where t10 comes before t2.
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
    // The 5 is the length of "f.ngp"; the strict comparison leaves one byte for the NUL. The count
    // is computed because the temporary directory's own length varies.
    if (walked.size() + 5 < workPathSize) ++fitting;
  }
  EXPECT_EQ(names->size(), fitting);
  // Proves that the tree really outgrows the work path; otherwise nothing would have been skipped
  // above.
  EXPECT_GT(deepest.size(), workPathSize);
}

}  // namespace
}  // namespace romid
