// The word rules, the program name and the gathering over the in-memory
// volume: everything here runs on every platform.
#include "cmdline/arguments.h"
#include "cmdline/program_name.h"
#include "cmdline/word_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/captured_output.h"
#include "support/fake_environment.h"
#include "support/memory_file_system.h"
#include "support/word_lists.h"

namespace romid {
namespace {

// The bytes of a literal, zero bytes included.
template <std::size_t N>
std::string bytes(const char (&literal)[N]) {
  // N counts the zero the compiler appends, so N - 1 drops just that one: "x\0y\0" is an array of
  // 5 and gives 4 bytes. Building the string from the pointer alone would stop at the first zero.
  return std::string(literal, N - 1);
}

// Takes the text by value so that the splitter gets a writable buffer of its own and the const
// table rows stay as they are.
Words split(std::string text, QuoteMode mode) {
  return wordsOf(splitWords(text.data(), text.size(), mode));
}

// Runs each text through splitWords in one of the two quote modes and compares both the resulting
// bytes and the quoted mark of each word.
TEST(WordRules, Table) {
  const QuoteMode removing = QuoteMode::remove;
  const QuoteMode keeping = QuoteMode::keep;
  struct Case {
    std::string text;
    QuoteMode mode;
    Words expected;
    const char* why;
  };
  // The flag beside each expected word is its quoted mark. Literals such as "\xa0" "b" are split
  // on purpose: a hex escape takes every hex digit that follows, so "\xa0b" would be read as one
  // escape. The row with a zero byte passes its length, 7, since the string would otherwise end at
  // that byte.
  const Case cases[] = {
      {"", removing, {}, "empty text"},
      {" \t\r\n\v\f ", removing, {}, "blanks alone"},
      {"a\tb\nc\vd\fe\rf g", removing,
       {{"a", false}, {"b", false}, {"c", false}, {"d", false}, {"e", false}, {"f", false}, {"g", false}},
       "each of the six blanks ends a word"},
      {std::string("a\xa0" "b\x85" "c\0d", 7), removing, {{std::string("a\xa0" "b\x85" "c\0d", 7), false}},
       "0xA0, 0x85 and the zero byte are no blanks"},
      {"  a   b  ", removing, {{"a", false}, {"b", false}}, "runs of blanks between and around words"},
      {"a\"b c\"d", removing, {{"ab cd", false}}, "a section joins unquoted bytes into one word"},
      {"\"a\"'b'c", removing, {{"abc", false}}, "two sections side by side"},
      {"x \"\" y", removing, {{"x", false}, {"", false}, {"y", false}}, "two quotes alone give an empty word"},
      {"\"it's\" 'say \"hi\"'", removing, {{"it's", false}, {"say \"hi\"", false}},
       "the other quote character is ordinary inside a section"},
      {"a\\\"b c", removing, {{"a\"b", false}, {"c", false}}, "escaped quote outside opens no section"},
      {"\"x\\\"y z\" w", removing, {{"x\"y z", false}, {"w", false}},
       "escaped quote inside does not close the section"},
      {"\\'a", removing, {{"'a", false}}, "escaped apostrophe"},
      {"a\\b c\\\\d", removing, {{"a\\b", false}, {"c\\\\d", false}}, "backslash before other bytes stays"},
      {"ab\\", removing, {{"ab\\", false}}, "backslash as the last byte stays"},
      {"a\\", removing, {{"a\\", false}}, "backslash last, nothing after it"},
      {"\"a b", removing, {{"a b", false}}, "unclosed section runs to the end"},
      {"'a\tb\nc", removing, {{"a\tb\nc", false}}, "blanks inside an unclosed section"},
      {"\"*.ngp\"", removing, {{"*.ngp", true}}, "star inside a section marks the word"},
      {"'[x]' \"?\"", removing, {{"[x]", true}, {"?", true}}, "bracket and question mark inside a section"},
      {"\"a\"*", removing, {{"a*", false}}, "star outside the section does not mark"},
      {"*.ngp [x] ?", removing, {{"*.ngp", false}, {"[x]", false}, {"?", false}}, "unquoted marks do not mark"},
      {"\".../*.ngp\" '...'", removing, {{".../*.ngp", true}, {"...", true}}, "\"...\" inside a section marks"},
      {"\"a..\" \"..\".", removing, {{"a..", false}, {"...", false}},
       "two periods in a section, the third outside, do not mark"},
      {"\\\"*\\\"", removing, {{"\"*\"", false}}, "escaped quotes open no section, so the star does not mark"},
      {"\"@list\"", removing, {{"@list", false}}, "quoted response word without marks stays unmarked"},
      {"a\"b c\"d 'x y' \\\"q", keeping, {{"a\"b c\"d", false}, {"'x y'", false}, {"\\\"q", false}},
       "keeping mode writes quotes and escaping backslashes"},
      {"\"*.ngp\" \"a \\\" b\"", keeping, {{"\"*.ngp\"", false}, {"\"a \\\" b\"", false}},
       "keeping mode never marks; escaped quote stays inside"},
  };
  for (const Case& c : cases) {
    // Adds the row's reason to a failure message, which otherwise would not tell which row it came
    // from.
    SCOPED_TRACE(c.why);
    EXPECT_EQ(split(c.text, c.mode), c.expected);
  }
}

// Checks scanWord alone: the word is shortened inside the caller's buffer, and the result tells
// its new length and where scanning stopped in the source bytes.
TEST(WordRules, ScanWordWritesInPlaceAndStopsAtTheBlank) {
  std::string text = "a\"b c\"d\\\"e rest";
  char* start = text.data();
  ScanResult result = scanWord(start, start + text.size(), QuoteMode::remove);
  // The 10 source bytes lose two quotes and one backslash, leaving 7. The length has to be used
  // here because nothing shows the end of the shortened word in the buffer.
  EXPECT_EQ(std::string(start, result.length), "ab cd\"e");
  // stop counts source bytes, not written ones: the blank stands at offset 10 although the word is
  // only 7 bytes long.
  EXPECT_EQ(result.stop, start + 10);
  EXPECT_FALSE(result.quoted);
  // The blank and what follows it are untouched, so a caller can go on scanning from stop.
  EXPECT_EQ(std::string(result.stop), " rest");

  std::string blank = " x";
  // A leading blank is not skipped: the word is empty and stop does not move, so a caller has to
  // step over blanks itself or it would make no progress.
  result = scanWord(blank.data(), blank.data() + blank.size(), QuoteMode::remove);
  EXPECT_EQ(result.length, 0u);
  EXPECT_EQ(result.stop, blank.data());
}

TEST(WordRules, SplitZeroSeparatedKeepsEveryByteAndMarksEveryPiece) {
  // Five zero bytes end five pieces. Two zeros in a row give the empty piece, and the last zero
  // ends a piece without starting a sixth.
  const std::string text = bytes("a b\0'q'\0\0@x\0\"*\"\\\0");
  EXPECT_EQ(wordsOf(splitZeroSeparated(text.data(), text.size())),
            (Words{{"a b", true}, {"'q'", true}, {"", true}, {"@x", true}, {"\"*\"\\", true}}));
  // A single zero byte is one empty piece, not an empty list. The temporary string lives until the
  // end of the whole expression, so its pointer holds during the split.
  EXPECT_EQ(wordsOf(splitZeroSeparated(std::string(1, '\0').data(), 1)), (Words{{"", true}}));
}

TEST(ProgramName, Table) {
  struct Case {
    std::string path;
    std::string expected;
    const char* why;
  };
  // The 16-byte limit applies to the part after the last separator, extension included:
  // ABCDEFGHIJKLMNOP.EXE has 20 bytes, so the cut takes exactly its extension.
  const Case cases[] = {
      {"D:\\TOOLS\\ROMID.EXE", "d:/tools/romid.exe", "drive, backslashes and case"},
      {"ROMID.EXE", "romid.exe", "no directory"},
      {"C:ROMID.EXE", "c:romid.exe", "a drive colon ends the directory part"},
      {"/usr/Bin/ABCDEFGHIJKLMNOPQRST", "/usr/bin/abcdefghijklmnop", "a 20-byte name part is cut to 16"},
      {"\\Long.Dir.Name\\ABCDEFGHIJKLMNOP.EXE", "/long.dir.name/abcdefghijklmnop",
       "the cut may drop the extension; the directory is never cut"},
      {"x/\xc4\xd6.EXE", "x/\xc4\xd6.exe", "bytes 0x80-0xFF are left alone"},
      {"", "", "empty path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(buildProgramName(c.path), c.expected);
  }
}

// The words after the program name.
std::vector<std::string> gather(FileSystem& fileSystem, const std::string& commandLine,
                                const Environment& environment = FakeEnvironment()) {
  TextSource source(commandLine);
  // Runs the complete gathering, with the program name and wildcards left at the defaults of
  // TextSource.
  std::vector<std::string> entries = entriesOf(gatherArguments(source, fileSystem, environment));
  EXPECT_FALSE(entries.empty());
  // EXPECT_FALSE only records the failure and lets the function go on, and an ASSERT cannot be
  // used in a function that returns a value, so this return keeps entries[0] from being read in an
  // empty vector.
  if (entries.empty()) return entries;
  EXPECT_EQ(entries[0], "c:/romid.exe");
  entries.erase(entries.begin());
  return entries;
}

using Files = std::vector<std::pair<std::string, std::string>>;  // path, contents

// Each row sets up a small volume and checks the final words, so the order of the steps
// (splitting, response files, wildcards) is tested together with the rules of each.
TEST(Gather, ResponseFilesAndExpansion) {
  struct Case {
    Files files;
    std::string commandLine;
    std::vector<std::string> expected;
    const char* why;
  };
  // Holds five pieces: "a b", "'q'", an empty one, "@inner" and "*.ngp". The row using it also
  // adds a file inner and a matching g.ngp, so reading or expanding a piece by mistake would
  // change the result.
  const std::string zeroList = bytes("a b\0'q'\0\0@inner\0*.ngp\0");
  const Case cases[] = {
      {{}, "", {}, "empty command line: the program name alone"},
      {{}, " \t ", {}, "blanks alone"},
      {{{"list", "one two\r\nthree\r\n"}}, "@list", {"one", "two", "three"}, "CR LF lines"},
      {{{"list", "\"first\r\nsecond\" x"}}, "@list", {"first\r\nsecond", "x"},
       "a quoted section across a line end"},
      {{{"list", zeroList}, {"inner", "never read"}, {"g.ngp", ""}}, "@list",
       {"a b", "'q'", "", "@inner", "*.ngp"},
       "zero-separated: blanks and quotes kept, an empty piece, nothing read or expanded"},
      {{{"list", bytes("x\0y\0\x1a")}}, "@list", {"x", "y"},
       "zero-separated with a Ctrl-Z after the last zero"},
      {{{"list", "a b\x1a"}}, "@list", {"a", "b"}, "Ctrl-Z last is dropped"},
      {{{"list", "a\x1a" "b c\x1a\x1a"}}, "@list", {"a\x1a" "b", "c\x1a"},
       "Ctrl-Z elsewhere is an ordinary byte; only one is dropped"},
      {{{"list", "\x1a"}}, "x @list y", {"x", "y"}, "a file of one Ctrl-Z gives nothing"},
      {{{"empty", ""}}, "x @empty y", {"x", "y"}, "an empty file gives nothing"},
      {{{"outer", "o1 @inner o2"}, {"inner", "i1 i2"}}, "a @outer b", {"a", "o1", "i1", "i2", "o2", "b"},
       "nested words at the inner word's place"},
      {{}, "@missing", {"@missing"}, "unopenable file: the word stays"},
      {{}, "@ x", {"@", "x"}, "\"@\" alone names the empty name"},
      {{{"dir/f", ""}}, "@dir", {"@dir"}, "a directory counts as unopenable"},
      {{{"list", "x"}}, "@list @list", {"x", "x"}, "the same file side by side is read twice"},
      {{{"list", "x"}}, "\"@list\" '@list'", {"x", "x"}, "quotes without marks: still a response file"},
      {{{"@*", "x"}}, "\"@*\"", {"@*"}, "a marked word is never a response file"},
      {{{"a.ngp", ""}, {"b.ngp", ""}, {"c.txt", ""}}, "*.ngp", {"a.ngp", "b.ngp"}, "a pattern is expanded"},
      {{{"a.ngp", ""}}, "\"*.ngp\" \"a\"*", {"*.ngp", "a.ngp"},
       "a quoted pattern stays; a quoted a with an unquoted star is offered"},
      {{{"a.ngp", ""}, {"b.ngp", ""}, {"list", "x *.ngp '*.ngp'"}}, "@list",
       {"x", "a.ngp", "b.ngp", "*.ngp"}, "a pattern in a response file is expanded unless quoted"},
      {{{"a.ngp", ""}, {"list", "*.ngp"}}, "*.none @missing* @list", {"*.none", "@missing*", "a.ngp"},
       "no match and an unopenable @ word stay as they are"},
      {{}, "\"\"", {""}, "an empty word counts as an argument"},
      {{{"d/x/a.ngp", ""}, {"d/b.ngp", ""}}, "d/.../*.ngp", {"d/b.ngp", "d/x/a.ngp"}, "the descent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A new volume for each row, so that a file of one row cannot match a pattern or answer an "@"
    // word of another.
    MemoryFileSystem fileSystem;
    // Adding "dir/f" also makes "dir" a directory, which the row with "@dir" relies on.
    for (const auto& [path, contents] : c.files) fileSystem.addFile(path, contents);
    EXPECT_EQ(gather(fileSystem, c.commandLine), c.expected);
  }
}

TEST(Gather, SelfIncludingFilesAreReadOnceAndNamed) {
  struct Case {
    Files files;
    std::string commandLine;
    std::vector<std::string> expected;
    std::string warnings;
    const char* why;
  };
  // A file is refused only while it is still being read further out. In the two-file cycle, a
  // gives 1, then b gives 3, the inner "@a" is dropped with a warning, b goes on with 4 and a with
  // 2. In the sibling row a is finished each time before it is named again, so it is read three
  // times.
  const Case cases[] = {
      {{{"self", "1 @self 2"}}, "@self", {"1", "2"}, "romid: self: response file includes itself\n",
       "a file that names itself"},
      {{{"a", "1 @b 2"}, {"b", "3 @a 4"}}, "@a", {"1", "3", "4", "2"},
       "romid: a: response file includes itself\n", "a two-file cycle"},
      {{{"a", "x"}, {"b", "@a @a"}}, "@b @a", {"x", "x", "x"}, "", "siblings are no cycle"},
      {{{"a", "1 @A 2"}}, "@a", {"1", "2"}, "romid: A: response file includes itself\n",
       "another name for the same file is still the same file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    MemoryFileSystem fileSystem;
    for (const auto& [path, contents] : c.files) fileSystem.addFile(path, contents);
    // Capturing starts before the gathering, which writes the warnings, and finish() comes before
    // err is read.
    CapturedOutput output;
    std::vector<std::string> entries = gather(fileSystem, c.commandLine);
    output.finish();
    EXPECT_EQ(output.err, c.warnings);
    EXPECT_EQ(entries, c.expected);
  }
}

TEST(Gather, SwitchesOfTheSource) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile("a.ngp");
  fileSystem.addFile("list", "*.ngp");
  FakeEnvironment environment;

  // Without the program name the first entry is already the first word, here the expanded pattern.
  TextSource withoutName("*.ngp", false, true);
  EXPECT_EQ(entriesOf(gatherArguments(withoutName, fileSystem, environment)),
            (std::vector<std::string>{"a.ngp"}));

  // Turning wildcards off does not turn off response files: "@list" is still replaced by its
  // contents, and the pattern from it stays as unexpanded as the one on the command line.
  TextSource withoutWildcards("*.ngp @list", true, false);
  EXPECT_EQ(entriesOf(gatherArguments(withoutWildcards, fileSystem, environment)),
            (std::vector<std::string>{"c:/romid.exe", "*.ngp", "*.ngp"}));

  // With no name and no words the array still has its one null entry, so a caller that walks to
  // the null works with a count of 0.
  TextSource nothing("", false, true);
  ArgumentList empty = gatherArguments(nothing, fileSystem, environment);
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.entries[0], nullptr);
}

TEST(Gather, ExpansionFollowsTheEnvironment) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile("GAME.NGP");
  // By default the lower-case pattern matches the upper-case name, and the match is delivered in
  // lower case.
  EXPECT_EQ(gather(fileSystem, "*.ngp"), std::vector<std::string>{"game.ngp"});
  // With FNCASE set to y the case counts, so nothing matches and the pattern itself stays.
  EXPECT_EQ(gather(fileSystem, "*.ngp", FakeEnvironment{{"FNCASE", "y"}}), std::vector<std::string>{"*.ngp"});
}

// Puts 20000 words through both forms of response file, enough to make the lists grow many times,
// and compares every word at its place.
TEST(Gather, ManyWordsKeepTheirOrder) {
  std::string list;
  std::vector<std::string> expected;
  for (int i = 0; i < 20000; ++i) {
    expected.push_back("name" + std::to_string(i));
    // Blanks and line ends alternate, so both kinds of separator are used throughout the file.
    list += expected.back() + (i % 2 ? "\n" : " ");
  }
  MemoryFileSystem fileSystem;
  fileSystem.addFile("list", list);
  fileSystem.addFile("zero", [&] {
    std::string zero;
    // Each name is followed by its own zero, the last one too; zero bytes inside a std::string are
    // ordinary characters, so the contents reach the file complete.
    for (const std::string& name : expected) zero += name + '\0';
    return zero;
  }());
  EXPECT_EQ(gather(fileSystem, "@list"), expected);
  EXPECT_EQ(gather(fileSystem, "@zero"), expected);
}

}  // namespace
}  // namespace romid
