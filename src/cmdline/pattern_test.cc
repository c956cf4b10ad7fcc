/*
 * Tests the pattern matcher and its helpers, where 0 means a match and 1 means none. Fixed tables
 * go through checkCases, which holds both the matcher and an independent reference matcher to the
 * same expected result, so a wrong table row shows up as two failures. The helpers for sets,
 * separators and case folding are called directly. The last test has no expected values of its
 * own: it generates patterns and names, takes the reference matcher's answer as correct, and
 * finally checks that matches and mismatches were both common enough.
 */
#include "cmdline/pattern.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "support/pattern_oracle.h"

namespace romid {
namespace {

// With none of these flags set, a backslash can escape, a star may cross separators and letters
// compare by case; the tables use 0 for that.
constexpr int kNoEsc = matchNoEscape;
constexpr int kPath = matchPathName;
constexpr int kCase = matchIgnoreCase;

// Printable form of a byte string for failure messages.
std::string show(const std::string& s) {
  std::string out = "\"";
  // The loop variable is unsigned because a signed byte such as 0x80 would be widened to a
  // negative int and printed as FFFFFF80. As it is, the text is four characters and a terminator,
  // which fits buf.
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\' && c != '"') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    }
  }
  return out + "\"";
}

// One table row. Both strings end at their first zero byte, so a row cannot test a name that
// contains one.
struct MatchCase {
  const char* pattern;
  const char* name;
  int flags;
  int result;
  const char* why;
};

// Takes a half-open range. A failed row does not stop the loop, and the trace names the row, since
// the line number in a failure is the same for all of them.
void checkCases(const MatchCase* begin, const MatchCase* end) {
  for (const MatchCase* c = begin; c != end; ++c) {
    SCOPED_TRACE(std::string(c->why) + ": pattern " + show(c->pattern) + " name " +
                 show(c->name) + " flags " + std::to_string(c->flags));
    EXPECT_EQ(matchPattern(c->pattern, c->name, c->flags), c->result);
    EXPECT_EQ(oracleMatchPattern(c->pattern, c->name, c->flags), c->result) << "reference matcher";
  }
}

// Covers matching without escapes or separator jumps. In "*a*b" against "xaybzb" the second star
// first stops at the b in position 3, but "zb" is left over, so it must be retried until it
// reaches the final b.
TEST(MatchPattern, StarsQuestionMarksAndPlainCharacters) {
  const MatchCase cases[] = {
      {"", "", 0, 0, "empty pattern matches the empty name"},
      {"", "a", 0, 1, "empty pattern rejects a non-empty name"},
      {"a", "", 0, 1, "plain character needs a name character"},
      {"abc", "abd", 0, 1, "plain characters compare exactly"},
      {"ab", "abc", 0, 1, "the whole name must be used"},
      {"*", "", 0, 0, "star matches the empty name"},
      {"*", "", kPath, 0, "star matches the empty name under path names"},
      {"***", "abc", 0, 0, "a run of stars acts as one"},
      {"a**b", "ab", 0, 0, "a run of stars may cover nothing"},
      {"a***c", "abbbc", kPath, 0, "a run of stars inside a name"},
      {"*a*b", "xaybzb", 0, 0, "the last star is retried past earlier partial matches"},
      {"*ab", "aab", 0, 0, "restart after a partial match of the rest"},
      {"*ab", "aba", 0, 1, "the rest must end at the name's end"},
      {"?", "", 0, 1, "question mark needs a character"},
      {"a?", "a", 0, 1, "question mark at the end of the name"},
      {"a?c", "a/c", 0, 0, "question mark takes a separator without path names"},
      {"a?c", "a/c", kPath, 1, "question mark never takes a separator under path names"},
      {"*", ".profile", kPath, 0, "leading dot is not special to a star"},
      {"?profile", ".profile", kPath, 0, "leading dot is not special to a question mark"},
      {"[.]x", ".x", kPath, 0, "leading dot is not special to a set"},
      {"*.ngp", "game.ngp", kNoEsc | kPath, 0, "typical pattern"},
      {"*.ngp", "game.ngc", kNoEsc | kPath, 1, "typical pattern, other extension"},
      {"*.NGP", "game.ngp", kNoEsc | kPath | kCase, 0, "typical pattern ignoring case"},
      {"ABC", "abc", kCase, 0, "letters fold under ignore-case"},
      {"ABC", "abc", 0, 1, "letters differ without ignore-case"},
      {"\xC0", "\xE0", kCase, 1, "bytes 0x80-0xFF have no case"},
  };
  checkCases(std::begin(cases), std::end(cases));
}

TEST(MatchPattern, SeparatorsAndPathNameStars) {
  const MatchCase cases[] = {
      {"a/b", "a\\b", 0, 0, "slash in the pattern matches a backslash"},
      {"a/b", "a\\b", kPath, 0, "slash matches a backslash under path names"},
      {"a\\b", "a/b", 0, 0, "non-escaping backslash matches a slash"},
      {"a\\b", "a/b", kNoEsc | kPath, 0, "backslash is a separator with no-escape"},
      {"*", "a/b", 0, 0, "star spans separators without path names"},
      {"*", "a/b", kPath, 1, "trailing star fails when a separator follows"},
      {"a*", "ab\\", kNoEsc | kPath, 1, "trailing star fails on a trailing backslash"},
      {"a*b", "a/b", kPath, 1, "star does not reach past a separator"},
      {"*a", "x/a", kPath, 1, "star does not reach past a separator to find the rest"},
      {"*/*", "a/b", kPath, 0, "one star per component"},
      {"*/b", "aa/b", kPath, 0, "star before a separator covers the component"},
      {"*/b", "aab", kPath, 1, "star before a separator needs a separator"},
      {"*/b", "a/c/b", kPath, 1, "star before a separator jumps to the first one"},
      {"*/b", "a/c/b", 0, 0, "without path names the star may cover separators"},
      {"a*/", "a/", kPath, 0, "star before a separator may cover nothing"},
      {"*\\*", "a*", kPath, 1, "an escaping backslash after a star still jumps to a separator"},
      {"*\\*", "a/*", kPath, 1, "after the jump the escaped star meets the separator"},
      {"*\\*", "a*", 0, 0, "without path names the star is searched normally"},
      {"*\\\\x", "ab\\x", kPath, 0, "star then escaped backslash under path names"},
      {"*\\\\x", "ab/x", kPath, 1, "escaped backslash does not match a slash after the jump"},
      {"*a/*b", "xa/yb", kPath, 0, "stars in two components"},
      {"*a/*b", "xa/ya/yb", kPath, 1, "a star never moves a component boundary"},
      {"*a*/b", "xaxa/b", kPath, 0, "inner star then a jump to the separator"},
      {"*a/b", "xya/b", kPath, 0, "last star before a fixed tail that holds a separator"},
      {"*a/b", "x/a/b", kPath, 1, "last star cannot cover a separator before the tail"},
      {"*a/b", "x/a/b", 0, 0, "without path names it can"},
  };
  checkCases(std::begin(cases), std::end(cases));
}

// C++ doubles each backslash, so "\\*" is the two bytes \* here. A backslash escapes a star,
// question mark, opening bracket or another backslash; before a letter or at the end of the
// pattern it is a separator and matches either slash. With kNoEsc it is a separator everywhere.
TEST(MatchPattern, Escapes) {
  const MatchCase cases[] = {
      {"\\*", "*", 0, 0, "escaped star matches a star"},
      {"\\*", "a", 0, 1, "escaped star matches only a star"},
      {"\\*", "/a", kNoEsc, 0, "with no-escape the backslash is a separator and the star a star"},
      {"\\?", "?", 0, 0, "escaped question mark"},
      {"\\?", "a", 0, 1, "escaped question mark matches only itself"},
      {"\\[a]", "[a]", 0, 0, "escaped bracket is literal"},
      {"\\\\", "\\", 0, 0, "escaped backslash matches a backslash"},
      {"\\\\", "/", 0, 1, "escaped backslash does not match a slash"},
      {"\\\\", "\\", kPath, 0, "escaped backslash matches a separator under path names"},
      {"\\\\", "//", kNoEsc, 0, "with no-escape two backslashes are two separators"},
      {"\\a", "/a", 0, 0, "backslash before a letter is a separator and the letter"},
      {"\\a", "a", 0, 1, "backslash before a letter is not an escape"},
      {"a\\", "a/", 0, 0, "trailing backslash is a separator"},
      {"a\\", "a", 0, 1, "trailing backslash needs a separator"},
  };
  checkCases(std::begin(cases), std::end(cases));
}

// The first closing bracket ends a set, even directly after the opening one. Ranges compare bytes
// as signed values: 0x80 is -128, 0xFF is -1 and a is 97, so [\xFF-a] takes A (65) but not 0x80.
// Ignore-case adds a comparison of folded, unsigned values: [a-\xFF] becomes 0x41 to 0xFF, which
// takes b as 0x42 and leaves out @ at 0x40.
TEST(MatchPattern, Sets) {
  const MatchCase cases[] = {
      {"[", "[", 0, 1, "lone bracket is unterminated and fails"},
      {"[ab", "[ab", 0, 1, "unterminated set is not literal"},
      {"*[ab", "x[ab", 0, 1, "unterminated set after a star"},
      {"[]", "]", 0, 1, "[] is the empty set"},
      {"[]]", "]]", 0, 1, "a closing bracket is never a member"},
      {"[]a", "a", 0, 1, "a pattern with [] matches nothing"},
      {"[!]", "x", 0, 0, "negated empty set accepts any character"},
      {"[!]", "", 0, 1, "negated empty set needs a character"},
      {"[!]", "/", 0, 0, "negated empty set accepts a separator without path names"},
      {"[!]", "/", kPath, 1, "no set accepts a separator under path names"},
      {"[!a]", "b", 0, 0, "! negates"},
      {"[!a]", "a", 0, 1, "! negates the member"},
      {"[^a]", "^", 0, 0, "^ is an ordinary member"},
      {"[^a]", "b", 0, 1, "^ does not negate"},
      {"[-a]", "-", 0, 0, "leading - is a member"},
      {"[a-]", "-", 0, 0, "trailing - is a member"},
      {"[a-]", "b", 0, 1, "trailing - does not open a range"},
      {"[a-c]", "b", 0, 0, "range"},
      {"[a-c]", "d", 0, 1, "outside the range"},
      {"[z-a]", "m", 0, 1, "reversed range accepts nothing"},
      {"[z-a]", "z", 0, 1, "reversed range accepts not even its bounds"},
      {"[\\]", "\\", 0, 0, "backslash is a member, no escape inside a set"},
      {"[\\]]", "]", 0, 1, "backslash does not escape the closing bracket"},
      {"[/]", "\\", 0, 1, "a set compares separators byte for byte"},
      {"[a-c]", "B", 0, 1, "range is case-sensitive by default"},
      {"[a-c]", "B", kCase, 0, "range folds under ignore-case"},
      {"[A-C]", "b", kCase, 0, "upper-case range folds under ignore-case"},
      {"[a]", "A", kCase, 0, "single member folds under ignore-case"},
      {"[\x80-\xFF]", "\x90", 0, 0, "range within 0x80-0xFF"},
      {"[\x80-\xFF]", "a", 0, 1, "0x80-0xFF order below ASCII"},
      {"[\xFF-a]", "A", 0, 0, "signed range from 0xFF up to a"},
      {"[\xFF-a]", "\x80", 0, 1, "0x80 lies below 0xFF in signed order"},
      {"[a-\xFF]", "b", 0, 1, "a letter up to 0xFF is reversed in signed order"},
      {"[a-\xFF]", "b", kCase, 0, "folded unsigned range from A to 0xFF"},
      {"[a-\xFF]", "\x80", kCase, 0, "folded unsigned range takes 0x80"},
      {"[a-\xFF]", "@", kCase, 1, "folded range starts at A"},
      {"[\xFF-a]", "\x80", kCase, 1, "folded range from 0xFF down is empty and the signed one excludes 0x80"},
  };
  checkCases(std::begin(cases), std::end(cases));
}

// The name holds no b, so the first two patterns can fail only after the search is exhausted;
// trying every combination of star lengths over 200 bytes would grow exponentially. The last two
// calls check that long names can still match.
TEST(MatchPattern, ManyStarsAgainstALongName) {
  // A naive backtracking matcher never finishes these.
  const std::string name(200, 'a');
  EXPECT_EQ(matchPattern("*a*a*a*a*a*a*a*a*a*a*a*b", name.c_str(), 0), 1);
  EXPECT_EQ(matchPattern("*a*a*a*a*a*a*a*a*a*a*a*b", name.c_str(), kPath | kCase), 1);
  EXPECT_EQ(matchPattern("*a*a*a*a*a*a*a*a*a*a*a*", name.c_str(), kPath), 0);
  // The temporary string lives until the matcher has returned, so the pointer from c_str() stays
  // valid during the call.
  EXPECT_EQ(matchPattern("*a*a*a*a*a*a*a*a*a*a*a*b", (name + "b").c_str(), 0), 0);
}

// The pointer passed in is the one just after the opening bracket, and the result points just
// after the closing one. A null result means either that the character was rejected or that the
// set never ends.
TEST(MatchBracket, ReturnsThePositionAfterTheSet) {
  // The sets are named arrays because the expected result is an address inside the same array; two
  // equal string literals need not share one.
  const char set[] = "a-c]rest";
  EXPECT_EQ(matchBracket(set, 'b', false), set + 4);
  EXPECT_EQ(matchBracket(set, 'd', false), nullptr);
  const char negated[] = "!x]";
  EXPECT_EQ(matchBracket(negated, 'y', false), negated + 3);
  EXPECT_EQ(matchBracket(negated, 'x', false), nullptr);
  // The first member already accepts a, yet the result must lie past "b-c]", so the function
  // cannot return at the hit. The same scan is what detects a missing closing bracket.
  const char scanOn[] = "ab-c]";
  EXPECT_EQ(matchBracket(scanOn, 'a', false), scanOn + 5) << "scan runs on after a hit";
  EXPECT_EQ(matchBracket("abc", 'a', false), nullptr) << "unterminated";
  EXPECT_EQ(matchBracket("!abc", 'x', false), nullptr) << "unterminated negated";
  const char folded[] = "A]";
  EXPECT_EQ(matchBracket(folded, 'a', true), folded + 2);
  EXPECT_EQ(matchBracket(folded, 'a', false), nullptr);
  const char high[] = "\x80-\xFF]";
  // As a signed char 0xA0 is -96, which lies between the bounds -128 and -1.
  EXPECT_EQ(matchBracket(high, static_cast<signed char>(0xA0), false), high + 4);
}

// In the mixed name the backslash at index 1 comes before the slash at index 3, so searching for
// one kind first and then the other would give the wrong answer.
TEST(FindSeparator, FindsTheFirstSlashOrBackslash) {
  EXPECT_EQ(findSeparator(""), nullptr);
  EXPECT_EQ(findSeparator("abc"), nullptr);
  const char mixed[] = "a\\b/c";
  EXPECT_EQ(findSeparator(mixed), mixed + 1);
  const char slash[] = "ab/c";
  EXPECT_EQ(findSeparator(slash), slash + 2);
}

// Folding goes to upper case, for example 0x61 to 0x41, and every other byte maps to itself. The
// direction matters to sets, whose folded range bounds depend on it.
TEST(FoldCase, MapsOnlyAsciiLetters) {
  for (int c = 0; c < 256; ++c) {
    const int expected = (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    EXPECT_EQ(foldCase[c], expected) << "byte " << c;
  }
}

// Differential test against the reference matcher: random patterns and
// names over the bytes that matter, every pattern and name tried under all
// eight flag combinations, and once more with the ignored bits set.
TEST(MatchPattern, AgreesWithTheReferenceMatcher) {
  // A char array without a terminator, so sizeof gives exactly the 16 choices.
  static const char kAlphabet[] = {'*', '?', '[', ']', '!', '^',  '-',  '/',
                                   '\\', 'a', 'A', 'b', 'z', 'Z', '\x80', '\xFF'};
  constexpr int kAlphabetSize = sizeof kAlphabet;
  // The standard fixes the output of mt19937, and the draws use % rather than a library
  // distribution, whose results may differ between implementations. The same seed therefore gives
  // the same pairs everywhere, and adding or moving a draw changes all later ones.
  constexpr std::uint32_t kSeed = 20261223;
  constexpr int kPairs = 25000;
  static const int kFlagSets[] = {0,
                                  kNoEsc,
                                  kPath,
                                  kNoEsc | kPath,
                                  kCase,
                                  kNoEsc | kCase,
                                  kPath | kCase,
                                  kNoEsc | kPath | kCase};
  std::mt19937 rng(kSeed);
  auto pick = [&] { return kAlphabet[rng() % kAlphabetSize]; };
  int matches = 0;
  int cases = 0;
  for (int i = 0; i < kPairs; ++i) {
    // Mostly single characters, with sets (often ranges) mixed in so that
    // terminated sets are common.
    std::string pattern;
    // Zero to eight tokens, so the empty pattern occurs too.
    const int tokens = static_cast<int>(rng() % 9);
    for (int k = 0; k < tokens; ++k) {
      if (rng() % 5 != 0) {
        pattern += pick();
        continue;
      }
      pattern += '[';
      if (rng() % 3 == 0) pattern += '!';
      const int members = static_cast<int>(rng() % 3);
      for (int m = 0; m < members; ++m) {
        // The pick can itself be a closing bracket or a dash, which ends the set early or forms an
        // unplanned range.
        pattern += pick();
        if (rng() % 2 == 0) {
          pattern += '-';
          pattern += pick();
        }
      }
      // About one set in eight is left open, to reach the unterminated case unless a later token
      // closes it.
      if (rng() % 8 != 0) pattern += ']';
    }
    std::string name;
    // Half of the names are drawn independently of the pattern, with 0 to 10 bytes.
    if (rng() % 2 == 0) {
      const int nameLength = static_cast<int>(rng() % 11);
      for (int k = 0; k < nameLength; ++k) name += pick();
    } else {
      // A name shaped after the pattern, so that matches are frequent.
      for (char c : pattern) {
        // A star becomes zero to two random bytes. Any other byte is replaced at random one time
        // in four, and a backslash that is not replaced is dropped half the time, so \* can yield
        // a plain star.
        if (c == '*') {
          const int run = static_cast<int>(rng() % 3);
          for (int k = 0; k < run; ++k) name += pick();
        } else if (rng() % 4 == 0) {
          name += pick();
        } else if (c != '\\' || rng() % 2 == 0) {
          name += c;
        }
      }
    }
    for (int flags : kFlagSets) {
      const int expected = oracleMatchPattern(pattern.c_str(), name.c_str(), flags);
      const int actual = matchPattern(pattern.c_str(), name.c_str(), flags);
      const int withIgnoredBits = matchPattern(pattern.c_str(), name.c_str(), flags | 4 | 0x70);
      ++cases;
      // Counted from the reference answer, once per flag set, so 25000 pairs give 200000 cases.
      if (expected == 0) ++matches;
      if (actual != expected || withIgnoredBits != expected) {
        // FAIL returns from the test, so only the first disagreement is reported, with all that is
        // needed to repeat it.
        FAIL() << "seed " << kSeed << " pair " << i << ": pattern " << show(pattern)
               << " name " << show(name) << " flags " << flags << ": expected " << expected
               << ", got " << actual << " (with bits 4 and up set: " << withIgnoredBits << ")";
      }
    }
  }
  // Both outcomes must be well represented for the comparison to mean much.
  EXPECT_GT(matches, cases / 10);
  EXPECT_LT(matches, cases - cases / 10);
}

}  // namespace
}  // namespace romid
