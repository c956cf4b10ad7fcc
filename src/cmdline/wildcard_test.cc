/*
 * Runs the expansion against a volume held in memory, whose entries, attributes, short names and
 * failures each test sets up itself. Most tests go through ExpandWildcards::expand, which makes a
 * new context for each call, so no long-name setting passes from one expansion to the next. Tests
 * that depend on that carried setting, or on the order of the listings, build their own context
 * and run outside the parameterised suite. The rest call decideLongNames, collectName and
 * shortFormOf directly, or check the in-memory volume that the others rely on.
 */
#include "cmdline/wildcard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "support/fake_environment.h"
#include "support/locked_file_system.h"
#include "support/memory_file_system.h"

namespace romid {
namespace {

using Names = std::vector<std::string>;

// A tree as a list of entries on drive c:, added in this order (so listed in
// it). A trailing "/" makes a directory; a leading "+h " or "+s " makes the
// entry hidden or system; "=SHORT" at the end gives its short name.
using Tree = std::vector<std::string>;

// Items are copied because the markers are cut off as they are read. "+s sdir/" sets system,
// leaves "sdir/", and ends as addDirectory("sdir"). An item must not be empty once its markers are
// gone, since back() needs a character.
void build(MemoryFileSystem& fs, const Tree& tree) {
  for (std::string item : tree) {
    MemoryAttributes attributes;
    // rfind with position 0 can match only at the beginning, so this is a prefix test. One
    // attribute per item: after "+h " a following "+s " would stay in the name.
    if (item.rfind("+h ", 0) == 0) {
      attributes.hidden = true;
      item.erase(0, 3);
    } else if (item.rfind("+s ", 0) == 0) {
      attributes.system = true;
      item.erase(0, 3);
    }
    // The short name goes before the "/" test, so the last character looked at belongs to the
    // entry's own name. "Long Name.ngp=LONGNA~1.NGP" becomes the file "Long Name.ngp" with short
    // name "LONGNA~1.NGP".
    std::size_t equals = item.find('=');
    if (equals != std::string::npos) {
      attributes.shortName = item.substr(equals + 1);
      item.erase(equals);
    }
    if (item.back() == '/') {
      fs.addDirectory(item.substr(0, item.size() - 1), attributes);
    } else {
      fs.addFile(item, "", attributes);
    }
  }
}

// Every expansion test runs with the walk on one thread and on eight (the
// other threads starting at once, and listing the volume behind a lock).
class ExpandWildcards : public testing::TestWithParam<unsigned> {
 protected:
  // Gives the expansion a context of its own, with lastLongNameSetting empty. Both locked and
  // context live until expandWildcards returns, as the walk's threads use them by reference.
  std::optional<Names> expand(MemoryFileSystem& fs, const FakeEnvironment& env, const char* word) {
    LockedFileSystem locked(fs);
    const unsigned threads = GetParam();
    // The cast gives both branches the type FileSystem&, so the context refers to the chosen
    // object itself. One thread uses fs directly and needs no lock. The last value, 1, is
    // threadsFrom, without which these small trees would never start a second thread.
    ExpansionContext context{threads > 1 ? static_cast<FileSystem&>(locked) : fs, env,
                             std::nullopt, threads, 1};
    return expandWildcards(word, context);
  }
};

// Each TEST_P in the suite runs twice, and the suffix "1Threads" or "8Threads" in its name tells
// which walk failed.
INSTANTIATE_TEST_SUITE_P(Walk, ExpandWildcards, testing::Values(1u, 8u),
                         [](const testing::TestParamInfo<unsigned>& info) {
                           return std::to_string(info.param) + "Threads";
                         });

// One row of the table. The expected list is complete and in output order; where it holds just the
// word, nothing matched. The environment pairs are set before the expansion, and an empty list
// leaves LFN and FNCASE unset.
struct Case {
  const char* why;
  Tree tree;
  std::vector<std::pair<std::string, std::string>> environment;
  const char* word;
  Names expected;
};

const Tree kGames = {"GAME.NGP", "Other.Ngp", "readme.txt"};
const Tree kAttributes = {"+h HID.NGP", "+s SYS.NGP", "+h hdir/", "hdir/in.ngp", "+s sdir/",
                          "sdir/in.ngp", "dir/", "dir/in.ngp", "plain.ngp"};
// The hidden h and the system s each hold an .ngp file that would show up if a descent entered
// them. The empty c must still appear where the directories themselves are the result.
const Tree kNest = {"x.ngp", "a/", "a/y.ngp", "a/b/", "a/b/z.ngp", "a/b/note.txt", "+h h/",
                    "h/q.ngp", "+s s/", "s/r.ngp", "c/"};

const Case kCases[] = {
    // Case rules.
    {"a lower-case pattern folds a name that is its own short form and keeps the others; "
     "upper case sorts first",
     kGames, {}, "*.ngp", {"Other.Ngp", "game.ngp"}},
    {"an upper-case letter makes the pattern mind case and folds nothing", kGames, {}, "*.NGP",
     {"GAME.NGP"}},
    {"a lower-case entry does not match an upper-case pattern", {"game.ngp"}, {}, "*.NGP",
     {"*.NGP"}},
    {"long names off: upper-case patterns ignore case too; names are short names", kGames,
     {{"LFN", "n"}}, "*.NGP", {"GAME.NGP", "OTHER.NGP"}},
    {"long names off: a lower-case pattern folds every short name", kGames, {{"LFN", "No"}},
     "*.ngp", {"game.ngp", "other.ngp"}},
    {"LFN other than n leaves long names on", kGames, {{"LFN", "y"}}, "*.ngp",
     {"Other.Ngp", "game.ngp"}},
    {"FNCASE=y: nothing folded, case minded", {"GAME.NGP", "Other.Ngp", "low.ngp"},
     {{"FNCASE", "y"}}, "*.ngp", {"low.ngp"}},
    {"FNCASE=Y with long names off: still minds case", kGames, {{"FNCASE", "Yes"}, {"LFN", "n"}},
     "*.NGP", {"GAME.NGP", "OTHER.NGP"}},
    {"FNCASE=Y with long names off: a lower-case pattern finds no short name", kGames,
     {{"FNCASE", "Y"}, {"LFN", "n"}}, "*.ngp", {"*.ngp"}},
    {"FNCASE empty counts as unset", kGames, {{"FNCASE", ""}}, "*.ngp", {"Other.Ngp", "game.ngp"}},
    {"the upper-case rule is per component", {"DIR/", "DIR/GAME.NGP"}, {}, "D*/*.ngp",
     {"DIR/game.ngp"}},

    // Attributes, "." and "..".
    {"hidden entries never match; system entries and directories do", kAttributes, {}, "*",
     {"dir", "plain.ngp", "sdir", "sys.ngp"}},
    {"a pattern component matches a system directory", kAttributes, {}, "*/in.ngp",
     {"dir/in.ngp", "sdir/in.ngp"}},
    {"the descent skips hidden and system directories", kAttributes, {}, ".../in.ngp",
     {"dir/in.ngp"}},
    {"a hidden file is still found by its literal name", kAttributes, {}, "HID.NGP", {"HID.NGP"}},
    {"\".\" and \"..\" are never produced", {"sub/", "sub/F.TXT"}, {}, "sub/.*", {"sub/.*"}},
    {"\"?\" and \"*\" inside a directory give only its entries", {"sub/", "sub/F.TXT"}, {},
     "sub/*", {"sub/f.txt"}},

    // Literal words and no match.
    {"an existing literal word comes back as written", kGames, {}, "game.NGP", {"game.NGP"}},
    {"a missing literal word comes back unchanged", kGames, {}, "missing.ngp", {"missing.ngp"}},
    {"a pattern matching nothing comes back unchanged", kGames, {}, "*.zip", {"*.zip"}},
    {"four periods are a literal component", kNest, {}, "..../*.ngp", {"..../*.ngp"}},

    // The recursion token.
    {"\"...\" alone: \".\" and every directory below", kNest, {}, "...", {".", "a", "a/b", "c"}},
    {"dir/...: that directory and every one below", kNest, {}, "a/...", {"a", "a/b"}},
    {"missing/... gives nothing, so the word", kNest, {}, "nope/...", {"nope/..."}},
    {".../*.ngp joins found directories with /", kNest, {}, ".../*.ngp",
     {"a/b/z.ngp", "a/y.ngp", "x.ngp"}},
    {"...\\*.ngp joins found directories with \\", kNest, {}, "...\\*.ngp",
     {"a\\b\\z.ngp", "a\\y.ngp", "x.ngp"}},
    {"a/.../*.ngp starts below a", kNest, {}, "a/.../*.ngp", {"a/b/z.ngp", "a/y.ngp"}},
    {"the token after a drive colon descends that drive's current directory", kNest, {},
     "c:.../z.ngp", {"c:a/b/z.ngp"}},
    {"\"/...\" keeps the root's separator", kNest, {}, "/...", {"/", "/a", "/a/b", "/c"}},
    {"\"c:/...\" keeps the root of the drive", kNest, {}, "c:/...", {"c:/", "c:/a", "c:/a/b", "c:/c"}},
    {"\"c:...\" keeps the drive's colon", kNest, {}, "c:...", {"c:", "c:a", "c:a/b", "c:c"}},
    {"a literal after the token is looked for in every directory", kNest, {}, ".../y.ngp",
     {"a/y.ngp"}},
    {"a run of tokens acts as one", kNest, {}, ".../.../.../*.ngp",
     {"a/b/z.ngp", "a/y.ngp", "x.ngp"}},
    {"the separator after the run's last token joins found directories", kNest, {},
     ".../...\\*.ngp", {"a\\b\\z.ngp", "a\\y.ngp", "x.ngp"}},
    {"a run ending the word gives every directory", kNest, {}, "a/.../...", {"a", "a/b"}},
    {"tokens apart keep their meaning", kNest, {}, ".../b/.../*.ngp", {"a/b/z.ngp"}},

    // Wildcards in the directory part.
    {"a*/*.ngp: files matching a* contribute nothing",
     {"apple/", "apple/1.ngp", "avocado.ngp", "banana/", "banana/2.ngp", "amber/"}, {}, "a*/*.ngp",
     {"apple/1.ngp"}},
    {"a backslash after a wildcard component is kept as written",
     {"apple/", "apple/1.ngp"}, {}, "a*\\*.ngp", {"apple\\1.ngp"}},

    // Drives and order.
    {"c:*.ngp keeps the prefix without a separator", kGames, {}, "c:*.ngp",
     {"c:Other.Ngp", "c:game.ngp"}},
    {"the output order is romid's, not the listing's", {"b.ngp", "\xe9.ngp", "C.NGP", "a.ngp", "ab.ngp"},
     {}, "*.ngp", {"a.ngp", "ab.ngp", "b.ngp", "c.ngp", "\xe9.ngp"}},
    {"a long name with its own short form under long names off",
     {"Long Name.ngp=LONGNA~1.NGP"}, {{"LFN", "n"}}, "*", {"longna~1.ngp"}},
};

TEST_P(ExpandWildcards, Table) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.why) + " [" + c.word + "]");
    // Volume and environment are made anew for each row, so rows can be added or reordered without
    // affecting one another.
    MemoryFileSystem fs;
    build(fs, c.tree);
    FakeEnvironment env;
    for (const auto& [name, value] : c.environment) env.set(name, value);
    std::optional<Names> names = expand(fs, env, c.word);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, c.expected);
  }
}

TEST_P(ExpandWildcards, DrivePrefixUsesThatDrivesCurrentDirectoryAndVolume) {
  MemoryFileSystem fs;
  fs.addFile("c:/games/GAME.NGP");
  fs.setCurrentDirectory('c', "games");
  // The three attribute values are: not hidden, not system, and the short name. The short name is
  // what the walk sees on d:, where long names are turned off below.
  fs.addFile("d:/roms/Long Name.ngp", "", {false, false, "LONGNA~1.NGP"});
  fs.setCurrentDirectory('d', "roms");
  fs.setLongNames('d', false);
  FakeEnvironment env;
  EXPECT_EQ(expand(fs, env, "c:*.ngp"), (Names{"c:game.ngp"}));
  // Without a drive prefix the word is taken on c:, in its current directory games, so the same
  // file is found but the name has no prefix.
  EXPECT_EQ(expand(fs, env, "*.ngp"), (Names{"game.ngp"}));
  // d: has long names off: its short names are listed and folded.
  EXPECT_EQ(expand(fs, env, "d:*.ngp"), (Names{"d:longna~1.ngp"}));
  // The long-name query receives the whole word, so the volume is chosen by the word's own drive
  // and not by the current one.
  EXPECT_EQ(fs.lastVolumeQuery, "d:*.ngp");
  // The upper-case pattern stops the folding, so the short name keeps its case here, unlike in the
  // lower-case expansion of the same directory above.
  EXPECT_EQ(expand(fs, env, "d:/roms/*.NGP"), (Names{"d:/roms/LONGNA~1.NGP"}));
}

TEST(ExpandWildcardsSettings, LongNameQueryFailureKeepsTheLastSetting) {
  MemoryFileSystem fs;
  FakeEnvironment env;
  // One context serves all the calls below, since lastLongNameSetting is what carries the setting
  // from one to the next. The order of the steps matters.
  ExpansionContext context{fs, env, std::nullopt};
  fs.failLongNameQuery();
  EXPECT_TRUE(decideLongNames("*", context)) << "nothing established yet: on";
  fs.failLongNameQuery(false);
  fs.setLongNames('c', false);
  EXPECT_FALSE(decideLongNames("*", context));
  EXPECT_EQ(context.lastLongNameSetting, false);
  fs.failLongNameQuery();
  EXPECT_FALSE(decideLongNames("*", context)) << "the last setting was off";
  env.set("LFN", "N");
  fs.failLongNameQuery(false);
  // The volume now reports long names on, so a false result can come only from LFN.
  fs.setLongNames('c', true);
  EXPECT_FALSE(decideLongNames("*", context)) << "LFN=N wins over the volume";
}

TEST_P(ExpandWildcards, DirectoriesThatVanishOrCannotBeReadContributeNothing) {
  MemoryFileSystem fs;
  build(fs, kNest);
  fs.addDirectory("locked");
  fs.addFile("locked/w.ngp");
  fs.setUnreadable("locked");
  // Removes a/b at the moment a is listed, so a/b/z.ngp drops out while a/y.ngp, in a itself,
  // stays.
  fs.beforeListing = [&fs](const std::string& dir) {
    if (dir == "a/") fs.remove("a/b");
  };
  FakeEnvironment env;
  EXPECT_EQ(expand(fs, env, ".../*.ngp"), (Names{"a/y.ngp", "x.ngp"}));
  // Here the unreadable directory is the literal beginning of the word. Its listing gives no
  // entries, which counts as no match, so the word comes back.
  EXPECT_EQ(expand(fs, env, "locked/*.ngp"), (Names{"locked/*.ngp"}));
}

// On one thread, where the order of the listings is the descent's.
TEST(ExpansionUnderChange, DirectoriesMadeUnreadableOrRemovedDuringTheDescent) {
  // Only files are added; the volume makes the directories on their paths.
  MemoryFileSystem fileSystem;
  for (const char* name : {"a/1.ngp", "a/2/3.ngp", "b/4.ngp", "b/5/6.ngp", "c/7.ngp", "8.ngp"}) {
    fileSystem.addFile(name);
  }
  // Listing a takes away b's readability, and listing c removes a/2 (which
  // has been walked by then) and c itself.
  fileSystem.beforeListing = [&](const std::string& dirPath) {
    // b was already met when the start directory was listed, but it is unreadable by the time its
    // own turn comes, so 4.ngp and everything below b/5 are lost.
    if (dirPath == "a/") fileSystem.setUnreadable("b");
    if (dirPath == "c/") {
      fileSystem.remove("a/2");
      fileSystem.remove("c");
    }
  };
  FakeEnvironment environment;
  ExpansionContext context{fileSystem, environment, std::nullopt};
  const auto names = expandWildcards(".../*.ngp", context);
  ASSERT_TRUE(names.has_value());
  // a/2/3.ngp stays although a/2 is gone by the end: a name once collected is not checked against
  // the disk again.
  EXPECT_EQ(*names, (std::vector<std::string>{"8.ngp", "a/1.ngp", "a/2/3.ngp"}));
}

TEST_P(ExpandWildcards, EachDirectoryIsListedOnceByTheDescent) {
  for (const char* word : {".../*.ngp", ".../.../.../.../*.ngp"}) {
    SCOPED_TRACE(word);
    MemoryFileSystem fs;
    build(fs, kNest);
    FakeEnvironment env;
    ASSERT_EQ(expand(fs, env, word), (Names{"a/b/z.ngp", "a/y.ngp", "x.ngp"}));
    // In the descent's order on one thread; in any order on several.
    if (GetParam() > 1) std::sort(fs.listed.begin(), fs.listed.end());
    // The empty string is the start directory. A directory appearing twice would mean that a run
    // of tokens was walked token by token, or that files and subdirectories were read by separate
    // listings. h/ and s/ are absent because the descent skips hidden and system directories.
    EXPECT_EQ(fs.listed, (Names{"", "a/", "a/b/", "c/"}));
  }
}

TEST_P(ExpandWildcards, PathsLongerThanTheWorkPathAreSkippedNotCut) {
  MemoryFileSystem fs;
  const std::string part(199, 'd');  // each level adds 200 bytes with its separator
  std::string dir;
  for (int level = 0; level < 12; ++level) {
    dir += part + "/";
    fs.addFile(dir + "f.ngp");
  }
  FakeEnvironment env;
  std::optional<Names> names = expand(fs, env, ".../*.ngp");
  ASSERT_TRUE(names.has_value());
  // Levels 1 to 9 fit (9 * 200 + 5 bytes); level 10 would need 2005.
  ASSERT_EQ(names->size(), 9u);
  for (const std::string& name : *names) {
    // A whole name is a multiple of 200 bytes plus the 5 of "f.ngp"; a name cut at the buffer's
    // end would leave another remainder.
    EXPECT_EQ(name.size() % 200, 5u);
    EXPECT_LT(name.size(), workPathSize);
  }
  // A literal word too long for the work path comes back as it is.
  std::string longWord(2500, 'x');
  EXPECT_EQ(expand(fs, env, longWord.c_str()), (Names{longWord}));
  // The literal part alone exceeds the work path, so the walk cannot reach any directory to list,
  // and the pattern comes back like any other without a match.
  std::string longPattern = longWord + "/*";
  EXPECT_EQ(expand(fs, env, longPattern.c_str()), (Names{longPattern}));
}

// Runs out of memory at its first listing.
class ExhaustedFileSystem : public MemoryFileSystem {
 public:
  void listDirectory(const std::string&, ListSelection, std::vector<DirectoryEntry>&) override {
    throw std::bad_alloc();
  }
};

TEST_P(ExpandWildcards, OutOfMemoryGivesNoList) {
  ExhaustedFileSystem fs;
  fs.addFile("a.ngp");
  FakeEnvironment env;
  // nullopt keeps running out of memory apart from finding nothing, which would give the word
  // itself.
  EXPECT_EQ(expand(fs, env, "*.ngp"), std::nullopt);
  EXPECT_EQ(expand(fs, env, "a.ngp"), (Names{"a.ngp"})) << "a literal word lists nothing";
}

TEST(CollectName, IgnoresCaseWhereThePlatformDoesFirstOneWins) {
  MemoryFileSystem fs;  // names ignore case
  ExpansionState state(fs);
  // GAME.NGP and game.ngp equal Game.ngp once ASCII case is ignored, so both are dropped and the
  // first spelling stays.
  for (const char* name : {"Game.ngp", "GAME.NGP", "game.ngp", "other", "\xc9.ngp", "\xe9.ngp"}) {
    ASSERT_NO_THROW(collectName(state, name, std::strlen(name)));
  }
  // Only ASCII letters fold: 0xC9 and 0xE9 are two names.
  EXPECT_EQ(state.collected, (Names{"Game.ngp", "other", "\xc9.ngp", "\xe9.ngp"}));

  fs.setIgnoreCase(false);
  // A state takes its way of comparing names from the file system when it is constructed, so the
  // changed setting needs a new state.
  ExpansionState minding(fs);
  for (const char* name : {"B.ngp", "b.ngp", "B.ngp"}) {
    ASSERT_NO_THROW(collectName(minding, name, std::strlen(name)));
  }
  // With case minded, B.ngp and b.ngp are two names, but the second B.ngp is still a duplicate
  // byte for byte.
  EXPECT_EQ(minding.collected, (Names{"B.ngp", "b.ngp"}));
}

TEST(ShortFormOf, FollowsThePlatformAndTheLongNameSetting) {
  EXPECT_EQ(shortFormOf("Long Name.ngp", "LONGNA~1.NGP", true, true), "LONGNA~1.NGP");
  // The cut counts bytes of the whole name and ignores the period: AVERYLONGNAME.NGP keeps its
  // first 12 bytes and loses its extension.
  EXPECT_EQ(shortFormOf("averylongname.ngp", "", true, true), "AVERYLONGNAM")
      << "no short form for the entry: upper case, 12 bytes";
  EXPECT_EQ(shortFormOf("game.ngp", "GAME.NGP", false, true), "GAME.NGP");
  // The platform flag decides before the short name is looked at: the name given here equals its
  // short form and still yields none.
  EXPECT_EQ(shortFormOf("GAME.NGP", "GAME.NGP", true, false), std::nullopt)
      << "a platform without short forms never folds";
}

// The in-memory volume as response-file tests use it.
TEST(MemoryFileSystem, FilesIdentitiesAndLinks) {
  MemoryFileSystem fs;
  fs.addFile("c:/r/one.rsp", "a b");
  fs.addLink("c:/r/two.rsp", "c:/r/one.rsp");
  fs.addFile("c:/r/other.rsp", "c");
  std::string contents;
  FileIdentity one, two, other;
  ASSERT_TRUE(fs.readFile("c:\\R\\ONE.RSP", contents, one)) << "case and separators ignored";
  EXPECT_EQ(contents, "a b");
  // A path without a drive, and below one without a leading separator, reach the same c: entries,
  // as the current directory is still the root.
  ASSERT_TRUE(fs.readFile("/r/two.rsp", contents, two));
  EXPECT_EQ(one, two);
  ASSERT_TRUE(fs.readFile("r/other.rsp", contents, other));
  EXPECT_FALSE(one == other);
  // Written through the link's name and read back through the first one, which shows that both
  // names share one set of contents.
  fs.setContents("c:/r/two.rsp", "changed");
  ASSERT_TRUE(fs.readFile("r/one.rsp", contents, one));
  EXPECT_EQ(contents, "changed") << "one file, two names";
  EXPECT_FALSE(fs.readFile("r", contents, one)) << "a directory";
  EXPECT_FALSE(fs.readFile("r/none.rsp", contents, one));
  // Unreadable stops the reading but not the entry's existence, which pathExists still reports.
  fs.setUnreadable("r/other.rsp");
  EXPECT_FALSE(fs.readFile("r/other.rsp", contents, one));
  EXPECT_TRUE(fs.pathExists("r/other.rsp"));
  fs.setIgnoreCase(false);
  // With case minded, r/One.rsp is neither the stored name one.rsp nor its short form ONE.RSP.
  EXPECT_FALSE(fs.pathExists("r/One.rsp"));
  EXPECT_TRUE(fs.pathExists("R/ONE.RSP")) << "short names still name the entry";
}

}  // namespace
}  // namespace romid
