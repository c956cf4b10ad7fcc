// The DOS command-line source over a simulated process: the command tail,
// the proxy hand-over and its checks. Runs on every platform.
#include "cmdline/dos_command_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/captured_output.h"
#include "support/simulated_dos_process.h"

namespace romid {
namespace {

using Strings = std::vector<std::string>;

// The program path given to every simulated process in the fixture, and the name expected from it:
// lower case, with forward slashes.
const char kProgramPath[] = "C:\\TOOLS\\ROMID.EXE";
const char kProgramName[] = "c:/tools/romid.exe";

// Copies each text into a string of its own, so the result stays valid even when the list belongs
// to a temporary CommandLine.
Strings texts(const WordList& list) {
  Strings result;
  for (std::size_t i = 0; i < list.size(); ++i) result.emplace_back(list.text(i));
  return result;
}

// The quoted flags in the same order as texts, so that index i in both results speaks of the same
// word.
std::vector<bool> marks(const WordList& list) {
  std::vector<bool> result;
  for (std::size_t i = 0; i < list.size(); ++i) result.push_back(list.quoted(i));
  return result;
}

// --- parseHexNumber ---------------------------------------------------------

TEST(ParseHexNumber, ReadsDigitsOfEitherCaseAndKeepsTheLastEight) {
  struct Case {
    const char* text;
    std::uint32_t expected;
    const char* why;
  };
  // Lower case works through the mask: 'a' is 97, 97 - 55 = 42 = 0x2A, and the low four bits leave
  // 0xA. 'F' gives 70 - 55 = 15 directly, so "aF" reads as 0xAF.
  const Case cases[] = {
      {"", 0, "empty word"},
      {"0", 0, "zero"},
      {"9", 9, "highest decimal digit"},
      {"aF", 0xAF, "lower and upper case letters"},
      {"AbCdEf", 0xABCDEF, "mixed case"},
      {"ffffffff", 0xFFFFFFFF, "eight digits fill 32 bits"},
      {"123456789", 0x23456789, "a ninth digit pushes the first out"},
      {"fedcba9876543210", 0x76543210, "only the last eight of sixteen stay"},
      {"000000000000000000012", 0x12, "leading zeros beyond eight"},
      {"g", 0, "'g' - 55 = 48, low bits 0: no byte is rejected"},
      {"/", 0xF, "'/' - 48 = -1, low bits 15"},
      {"\x80", 0, "0x80 is -128 as a signed byte: -176, low bits 0"},
      {"\xff", 0xF, "0xFF is -1 as a signed byte: -49, low bits 15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(parseHexNumber(c.text), c.expected) << c.text;
  }
}

// --- the simulation's memory checks ----------------------------------------

TEST(SimulatedDosProcess, MemoryOperationsFailForRangesNotWhollyInside) {
  SimulatedDosProcess process;
  const std::uint64_t size = SimulatedDosProcess::memorySize;
  // The size is one more than the highest address a 16-bit segment and offset can reach: 0xFFFF0 +
  // 0xFFFF = 0x10FFEF, so 0x10FFF0 bytes.
  ASSERT_EQ(size, 0xFFFFu * 16 + 0xFFFF + 1);
  ASSERT_TRUE(process.writeMemory(size - 3, "ab"));  // the last byte stays zero

  // The old content shows that a copy replaces what the string held and, further down, that a
  // refused copy empties it.
  std::string bytes = "stale";
  EXPECT_TRUE(process.copyConventionalMemory(size - 3, 3, bytes));
  EXPECT_EQ(bytes, std::string("ab\0", 3));
  // An empty range may start exactly at the end of memory; one byte further on, even an empty
  // range is refused.
  EXPECT_TRUE(process.copyConventionalMemory(size, 0, bytes));
  EXPECT_EQ(bytes, "");

  bytes = "stale";
  EXPECT_FALSE(process.copyConventionalMemory(size - 3, 4, bytes));
  EXPECT_EQ(bytes, "");
  EXPECT_FALSE(process.copyConventionalMemory(size + 1, 0, bytes));
  // 1 + UINT64_MAX is 0 in 64 bits, so a check that only compared the sum with the size would let
  // this range through.
  EXPECT_FALSE(process.copyConventionalMemory(1, UINT64_MAX, bytes)) << "sum wraps";
  EXPECT_FALSE(process.writeMemory(size - 1, "ab"));

  EXPECT_EQ(process.conventionalStringLength(size - 3), 2u);
  EXPECT_EQ(process.conventionalStringLength(size - 1), 0u);
  EXPECT_EQ(process.conventionalStringLength(size), std::nullopt);
  // Overwrites the last zero byte: the string from size - 3 is now "abx" and runs into the end of
  // memory unterminated.
  ASSERT_TRUE(process.writeMemory(size - 1, "x"));
  EXPECT_EQ(process.conventionalStringLength(size - 3), std::nullopt) << "no zero before the end";

  // The count of a tail has seven bits, so 127 bytes is the longest text it can describe.
  EXPECT_FALSE(process.setCommandTailText(std::string(128, 'x')));
  EXPECT_TRUE(process.setCommandTailText(std::string(127, 'x')));
  EXPECT_EQ(process.commandTail()[0], 127);
}

// --- readDosCommandLine -----------------------------------------------------

class DosCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { process.setProgramPath(kProgramPath); }

  // A failed ASSERT in this helper leaves only the helper; the calling test records the failure
  // and goes on.
  void setTail(const std::string& text) { ASSERT_TRUE(process.setCommandTailText(text)); }

  SimulatedDosProcess process;
};

TEST_F(DosCommandLineTest, TailGivesOnlyItsCountedBytesByTheWordRules) {
  struct Case {
    unsigned char lengthByte;
    std::string text;  // from byte 1 of the tail on
    Strings words;
    const char* why;
  };
  // The length byte is masked with 0x7F: 0x83 counts 3 bytes and leaves "a b", and 0xFF counts
  // 127. With a count of 6, "one twothree" is cut after "one tw".
  const Case cases[] = {
      {0, "ignored words", {}, "length 0: nothing after the length byte is read"},
      {5, " \t\r\v\f", {}, "blanks alone"},
      {0x80 | 3, "a b cdef", {"a", "b"}, "high bit set: the low 7 bits count"},
      {6, "one twothree\r", {"one", "tw"}, "cut at the length, no carriage return sought"},
      {0xFF, std::string(127, 'z'), {std::string(127, 'z')}, "0xFF counts 127"},
      {13, "\"a b\" 'c\"d' e", {"a b", "c\"d", "e"}, "quotes are removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CommandTail tail{};
    tail.fill('X');  // bytes behind the counted text must never show up
    // The tail is put together by hand so that the count can disagree with the text behind it, as
    // 6 does with the 13 bytes of the cut row.
    tail[0] = c.lengthByte;
    std::copy(c.text.begin(), c.text.end(), tail.begin() + 1);
    process.setCommandTail(tail);

    const CommandLine line = readDosCommandLine(process);
    EXPECT_EQ(texts(line.words), c.words);
    EXPECT_EQ(line.programName, kProgramName);
    EXPECT_TRUE(line.prependName);
    EXPECT_TRUE(line.offerWildcards);
  }
}

TEST_F(DosCommandLineTest, QuotedPatternInTheTailIsMarked) {
  setTail("\"*.ngp\" a\"*\" *.rom");
  const CommandLine line = readDosCommandLine(process);
  EXPECT_EQ(texts(line.words), (Strings{"*.ngp", "a*", "*.rom"}));
  // Quotes alone do not mark a word; the wildcard has to stand inside the quoted section, which
  // holds for a"*" although its first letter is outside.
  EXPECT_EQ(marks(line.words), (std::vector<bool>{true, true, false}));
}

TEST_F(DosCommandLineTest, ProxyThroughTheTailTakesTheStringsAsTheyAre) {
  // Several of these would change if they were scanned again: "a b" would lose its quotes, the
  // backslash before the inner quote would go, and " lead" would end at its first blank as an
  // empty word.
  const Strings strings = {"C:\\GAMES\\RUN.EXE", "\"a b\"", "@list.txt", "*.ngp", "x\\\"y",
                           " lead", ""};
  // The table starts at 0x1234 * 16 + 0x10 = 0x12350; every row below has to lead to that address
  // with a count of 7.
  ASSERT_TRUE(placeProxy(process, 0x1234, 0x10, strings));
  struct Case {
    std::string tail;
    const char* why;
  };
  // The row with the quoted word depends on the tail being split in removing mode, since the first
  // word is compared with "!proxy" exactly. In 000001234 the ninth digit pushes out a leading
  // zero, which leaves segment 1234.
  const Case cases[] = {
      {"!proxy 7 1234 10", "typed by hand"},
      {" !proxy   7\t1234 10 more words ", "blanks around, further words ignored"},
      {"\"!proxy\" 0007 1234 0010", "quotes removed before the word is compared"},
      {"!proxy 7 000001234 10", "more than eight digits keep the last eight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    setTail(c.tail);
    const CommandLine line = readDosCommandLine(process);
    EXPECT_EQ(texts(line.words), strings);
    // Unscanned strings are added with the flag off, the bare *.ngp among them.
    EXPECT_EQ(marks(line.words), std::vector<bool>(strings.size(), false));
    EXPECT_FALSE(line.prependName);
    EXPECT_FALSE(line.offerWildcards);
    EXPECT_EQ(line.programName, kProgramName) << "built even when the proxy replaces it";
  }
}

TEST_F(DosCommandLineTest, ListsThatAreNotAProxyStayAnOrdinaryCommandLine) {
  // A valid table really lies at 1234:10, so a row wrongly taken for a proxy would show up as the
  // word "transferred".
  ASSERT_TRUE(placeProxy(process, 0x1234, 0x10, {"transferred"}));
  struct Case {
    std::string tail;
    Strings words;
    const char* why;
  };
  const Case cases[] = {
      {"!proxy 1 1234", {"!proxy", "1", "1234"}, "three words"},
      {"!proxy", {"!proxy"}, "the word alone"},
      {"!PROXY 1 1234 10", {"!PROXY", "1", "1234", "10"}, "case differs"},
      {"!proxyx 1 1234 10", {"!proxyx", "1", "1234", "10"}, "longer word"},
      {"proxy 1 1234 10", {"proxy", "1", "1234", "10"}, "no exclamation mark"},
      {"x !proxy 1 1234 10", {"x", "!proxy", "1", "1234", "10"}, "not the first word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    setTail(c.tail);
    const CommandLine line = readDosCommandLine(process);
    EXPECT_EQ(texts(line.words), c.words);
    EXPECT_TRUE(line.prependName);
    EXPECT_TRUE(line.offerWildcards);
  }
}

TEST_F(DosCommandLineTest, ProxyThroughTheVariableScansEachStringAndIgnoresTheTail) {
  const Strings strings = {"romid",    "\"a b\"c", " lead", "x y", "\"*.ngp\"",
                           "*.rom",    "'@r s'", "q\\\"t", ""};
  ASSERT_TRUE(placeProxy(process, 0x2000, 0x8, strings));
  // A second valid proxy, named by the tail: if the tail were consulted, the words would be "from
  // the tail".
  ASSERT_TRUE(placeProxy(process, 0x3000, 0, {"from", "the", "tail"}));
  // Joined to the variable's name this becomes " !proxy 9 2000 8", whose leading blank is skipped,
  // so the same four-word check serves the variable and the tail.
  process.setVariable(" !proxy", "9 2000 8");
  setTail("!proxy 3 3000 0");

  const CommandLine line = readDosCommandLine(process);
  // Each string gives exactly one word, cut at its first blank outside quotes: "x y" leaves x, and
  // " lead" leaves an empty word that still keeps its place in the list.
  EXPECT_EQ(texts(line.words),
            (Strings{"romid", "a bc", "", "x", "*.ngp", "*.rom", "@r s", "q\"t", ""}));
  // Only the fifth string is marked: *.rom has its wildcard outside quotes, and '@r s' is quoted
  // but holds no wildcard.
  EXPECT_EQ(marks(line.words),
            (std::vector<bool>{false, false, false, false, true, false, false, false, false}));
  EXPECT_FALSE(line.prependName);
  EXPECT_TRUE(line.offerWildcards);
  EXPECT_EQ(line.programName, kProgramName);
}

TEST_F(DosCommandLineTest, VariableWithoutThreeNumbersGivesItsWordsInKeepingMode) {
  ASSERT_TRUE(placeProxy(process, 0x3000, 0, {"from", "the", "tail"}));
  // The tail names a complete proxy, yet a variable that is set, even to nothing, replaces it.
  setTail("!proxy 3 3000 0");
  struct Case {
    std::string value;
    Strings words;
    const char* why;
  };
  // No row reaches the four words a proxy needs. The last one gives three, because a quoted
  // section still holds its blank together in keeping mode.
  const Case cases[] = {
      {"", {"!proxy"}, "empty value"},
      {"1 2000", {"!proxy", "1", "2000"}, "two numbers"},
      {"'x y' \"*\"", {"!proxy", "'x y'", "\"*\""}, "quotes kept, sections still join"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    process.setVariable(" !proxy", c.value);
    const CommandLine line = readDosCommandLine(process);
    EXPECT_EQ(texts(line.words), c.words);
    // Even "*" stays unmarked here: its quotes remain part of the text instead of being turned
    // into a mark.
    EXPECT_EQ(marks(line.words), std::vector<bool>(c.words.size(), false));
    EXPECT_TRUE(line.prependName);
    EXPECT_TRUE(line.offerWildcards);
  }
}

TEST_F(DosCommandLineTest, OnlyTheExactVariableNameAnnouncesAProxy) {
  ASSERT_TRUE(placeProxy(process, 0x2000, 0, {"transferred"}));
  // The three names differ from the real one by the missing leading blank, by case and by an added
  // trailing blank; each value would lead to the table if its name were accepted.
  process.setVariable("!proxy", "1 2000 0");
  process.setVariable(" !PROXY", "1 2000 0");
  process.setVariable(" !proxy ", "1 2000 0");
  setTail("plain");
  EXPECT_EQ(texts(readDosCommandLine(process).words), Strings{"plain"});
}

TEST_F(DosCommandLineTest, LongVariableValueIsReadWhole) {
  ASSERT_TRUE(placeProxy(process, 0x2000, 0, {"one", "two"}));
  // The count is a word of 5001 digits whose last eight are 00000002, so it reads as 2. The
  // segment follows after 3000 more blanks, and the 4000 x form a fifth word that is ignored.
  process.setVariable(" !proxy",
                      std::string(5000, '0') + "2 " + std::string(3000, ' ') + "2000\t0 " +
                          std::string(4000, 'x'));
  const CommandLine line = readDosCommandLine(process);
  EXPECT_EQ(texts(line.words), (Strings{"one", "two"}));
  EXPECT_FALSE(line.prependName);
}

TEST_F(DosCommandLineTest, CountZeroGivesNoWords) {
  // With count 0 the table is an empty range, so both addresses pass. ffff:ffff is the last byte
  // of memory, 0x10FFEF, where even one entry would not fit.
  for (const char* tail : {"!proxy 0 0 0", "!proxy 0 ffff ffff"}) {
    SCOPED_TRACE(tail);
    setTail(tail);
    const CommandLine line = readDosCommandLine(process);
    EXPECT_EQ(line.words.size(), 0u);
    // The empty list still replaces the command line, so no program name is put in front.
    EXPECT_FALSE(line.prependName);
  }
}

TEST_F(DosCommandLineTest, TableAndStringsAtTheVeryEndOfMemoryAreAccepted) {
  // Table in the last two bytes (segment ffff, offset fffe ends at the last
  // address), the string at ffff:0.
  ASSERT_TRUE(process.writeLe16(0xFFFFull * 16 + 0xFFFE, 0));
  // The entry at ffff:fffe is 0, and offsets count from the segment's base, so the string is read
  // at 0xFFFF0.
  ASSERT_TRUE(process.writeMemory(0xFFFFull * 16, std::string("last\0", 5)));
  setTail("!proxy 1 ffff fffe");
  EXPECT_EQ(texts(readDosCommandLine(process).words), Strings{"last"});

  // An entry on the very last byte, which is zero: an empty string.
  ASSERT_TRUE(process.writeLe16(0xFFFFull * 16, 0xFFFF));
  // The table is now at ffff:0, over the start of "last". Its entry ffff leads to address
  // 0x10FFEF, still zero as the high byte of the entry written first.
  setTail("!proxy 1 ffff 0");
  EXPECT_EQ(texts(readDosCommandLine(process).words), Strings{""});
}

TEST_F(DosCommandLineTest, ProxyOutsideConventionalMemoryIsRefusedWithAComplaint) {
  const std::uint64_t end = SimulatedDosProcess::memorySize;
  // A valid table at linear 0x100 and at 0x0f, for the cases whose address
  // would wrap to them in 32 bits.
  ASSERT_TRUE(placeProxy(process, 0, 0x100, {"wrapped"}));
  // For segment 1 and offset ffffffff the sum is 0x10 + 0xFFFFFFFF = 0x10000000F, which 32 bits
  // would cut to 0x0F.
  ASSERT_TRUE(placeProxy(process, 0, 0x0F, {"wrapped"}));
  // Segment 10000: base 0x100000; its table at offset 0 points at a good
  // string and then at fff0, the end of memory.
  ASSERT_TRUE(process.writeLe16(0x100000, 0x0008));
  // 0x100000 + 0xFFF0 = 0x10FFF0 is the memory size itself, one past the last address.
  ASSERT_TRUE(process.writeLe16(0x100002, 0xFFF0));
  ASSERT_TRUE(process.writeMemory(0x100008, std::string("ok\0", 3)));
  // Segment 10001: base 0x100010; an entry to a string that runs to the end
  // of memory without a zero byte.
  ASSERT_TRUE(process.writeLe16(0x100010, 0x20));
  // Fills everything from base 0x100010 plus entry 0x20 to the end, which also removes any zero
  // byte that could end the string.
  ASSERT_TRUE(process.writeMemory(0x100030, std::string(end - 0x100030, 'x')));

  struct Case {
    std::string numbers;
    std::string complaint;
    const char* why;
  };
  // 87ff9 is 557049, and two bytes for each entry make 1114098, two more than the 1114096 bytes of
  // memory; one entry less would just fit at 0:0.
  const Case cases[] = {
      {"ffffffff 0 0", "table of 4294967295 entries at 0:0", "count far too large"},
      {"87ff9 0 0", "table of 557049 entries at 0:0", "count one entry too large"},
      {"1 ffff ffff", "table of 1 entries at ffff:ffff", "table's second byte beyond the end"},
      {"1 20000 0", "table of 1 entries at 20000:0", "table wholly beyond the end"},
      {"1 10000000 100", "table of 1 entries at 10000000:100",
       "segment * 16 wraps to 0 in 32 bits"},
      {"1 1 ffffffff", "table of 1 entries at 1:ffffffff", "base + offset wraps to 0x0f"},
      {"1 10000 2", "argument 0 at 10000:fff0", "entry at the end of memory"},
      {"2 10000 0", "argument 1 at 10000:fff0", "first entry good, second bad"},
      {"1 10001 0", "argument 0 at 10001:20", "string without zero before the end"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    setTail("!proxy " + c.numbers);
    CapturedOutput output;
    const CommandLine line = readDosCommandLine(process);
    // The capture is closed before the expectations read out and err.
    output.finish();

    Strings expected = {"!proxy"};
    // Cuts the numbers at single blanks into the words expected to remain. For the last word find
    // gives npos, so min takes the size; start then passes the end and the loop stops.
    for (std::size_t start = 0; start < c.numbers.size();) {
      const std::size_t blank = std::min(c.numbers.find(' ', start), c.numbers.size());
      expected.push_back(c.numbers.substr(start, blank - start));
      start = blank + 1;
    }
    EXPECT_EQ(texts(line.words), expected);
    EXPECT_TRUE(line.prependName);
    EXPECT_TRUE(line.offerWildcards);
    // A refused table and a refused string end in different wording; the row's first word tells
    // which one applies.
    const std::string detail = c.complaint.rfind("table", 0) == 0
                                   ? " lies outside conventional memory"
                                   : " does not end within conventional memory";
    // Comparing the whole error text also shows that there is one complaint only: reading stops at
    // the first bad entry.
    EXPECT_EQ(output.err, "romid: ignoring proxy: " + c.complaint + detail + "\n");
    EXPECT_EQ(output.out, "");
  }
}

TEST_F(DosCommandLineTest, RefusedVariableProxyKeepsTheVariableWords) {
  process.setVariable(" !proxy", "1 20000 0");
  // These words must not come back when the proxy is refused: the fallback is the variable's own
  // text.
  setTail("tail words");
  CapturedOutput output;
  const CommandLine line = readDosCommandLine(process);
  output.finish();
  EXPECT_EQ(texts(line.words), (Strings{"!proxy", "1", "20000", "0"}));
  EXPECT_TRUE(line.prependName);
  EXPECT_TRUE(line.offerWildcards);
  EXPECT_EQ(output.err,
            "romid: ignoring proxy: table of 1 entries at 20000:0 lies outside conventional "
            "memory\n");
}


}  // namespace
}  // namespace romid
