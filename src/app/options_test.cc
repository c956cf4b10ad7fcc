/*
 * Checks which leading words parseOptions takes as options, what it records for them and how far
 * it reads, then how a usage error ends a run and how the help text is laid out. Most tests are
 * tables of cases: each case's words go through the parse helper, which feeds them one by one and
 * counts how many were fetched, and the result is compared field by field. An in-memory file
 * system decides which words name existing files, since such a word must end the options even when
 * it looks like one. One test brings its own small option table, so the rules for values are
 * checked apart from the real options.
 */
#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/run.h"
#include "support/captured_output.h"
#include "support/fake_environment.h"
#include "support/memory_file_system.h"

namespace romid {
namespace {

// The views handed to the parser point into words, which outlives the call. At the end next stays
// at words.size(), so wordsRead counts words really delivered and not the calls that returned
// nullopt.
ParsedOptions parse(const std::vector<std::string>& words, FileSystem& fileSystem,
                    std::size_t* wordsRead = nullptr,
                    std::span<const OptionSpec> table = optionTable()) {
  std::size_t next = 0;
  ParsedOptions parsed = parseOptions(
      [&]() -> std::optional<std::string_view> {
        if (next >= words.size()) return std::nullopt;
        return std::string_view(words[next++]);
      },
      fileSystem, table);
  if (wordsRead != nullptr) *wordsRead = next;
  return parsed;
}

TEST(ParseOptions, OnlyExactLeadingWordsAndNoExistingFile) {
  MemoryFileSystem fileSystem;
  // With this file present, "--version" is a name in every case below, while "--help" remains an
  // option.
  fileSystem.addFile("--version", "a file named like an option");
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::size_t consumed;
    const char* why;
  };
  // For example, "--help -- --help" consumes 2: the first word sets the action, "--" is counted
  // and stops the reading, and the last word is left as a name.
  const Case cases[] = {
      {{}, Action::inspect, 0, "no words"},
      {{"a.ngp", "--help"}, Action::inspect, 0, "an option after a name is a name"},
      {{"--help", "a.ngp"}, Action::help, 1, "a leading option"},
      {{"--help", "--", "--help"}, Action::help, 2, "-- ends the options and is dropped"},
      {{"--", "--help"}, Action::inspect, 1, "after --, an option word is a name"},
      {{"--help", "--help"}, Action::help, 2, "an option may be repeated"},
      {{"--version", "x"}, Action::inspect, 0, "an existing file named like an option"},
      {{"--help", "--version"}, Action::help, 1, "... also after an option"},
      {{"--HELP"}, Action::inspect, 0, "case counts"},
      {{"--help=1"}, Action::inspect, 0, "no attached values"},
      {{"--he"}, Action::inspect, 0, "no abbreviations"},
      {{"-h"}, Action::inspect, 0, "no short forms"},
      {{"-"}, Action::inspect, 0, "a lone dash is a name"},
      {{"--foo", "--help"}, Action::inspect, 0, "an unknown word is a name and ends them"},
      {{" --help"}, Action::inspect, 0, "exact words only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::size_t read = 0;
    const ParsedOptions parsed = parse(c.words, fileSystem, &read);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.consumed, c.consumed);
    // The extra one is the word that ended the options: it had to be fetched to be judged but is
    // not consumed. For "a.ngp --help" that is 1 word read and 0 consumed.
    EXPECT_LE(read, c.consumed + 1) << "reads no further than one word past the options";
  }
}

// An option with a value, as later options have: the value is the next
// word, whatever it is; a missing or bad value is a usage error.
TEST(ParseOptions, ValuesAndUsageErrors) {
  // Static because the setter must be a plain function pointer: a lambda can be converted to one
  // only if it captures nothing, and a static variable needs no capture.
  static int level = 0;
  const OptionSpec table[] = {
      {"--level", "N", "a level",
       [](ParsedOptions&, std::string_view value) -> std::string {
         if (value != "1" && value != "2") return "--level takes 1 or 2, not '" + std::string(value) + "'";
         level = value[0] - '0';
         return {};
       }},
      {"--help", nullptr, "help", [](ParsedOptions& parsed, std::string_view) -> std::string {
         parsed.action = Action::help;
         return {};
       }},
  };
  MemoryFileSystem fileSystem;
  // If values were checked for existing files as options are, this file would keep "--level 2"
  // from being read as option and value.
  fileSystem.addFile("2", "a file named like the value");
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::size_t consumed;
    int level;
    std::string error;
    const char* why;
  };
  // The counts show where reading stopped. A missing value leaves 1, the option alone; a bad value
  // leaves 2, as it was taken before the setter refused it, and the "--help" behind it is never
  // reached.
  const Case cases[] = {
      {{"--level", "2", "a.ngp"}, Action::inspect, 2, 2, "", "a value, even one naming a file"},
      {{"--level", "1", "--help"}, Action::help, 3, 1, "", "options go on after a value"},
      {{"--level"}, Action::usageError, 1, 0, "--level needs a value: --level N", "no value"},
      {{"--level", "3", "--help"}, Action::usageError, 2, 0, "--level takes 1 or 2, not '3'",
       "a bad value stops the reading"},
      {{"--level", "--", "x"}, Action::usageError, 2, 0, "--level takes 1 or 2, not '--'",
       "-- is a value there, not the end of the options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // The variable outlives each case, so without the reset an error case would see the level set
    // by the case before it.
    level = 0;
    const ParsedOptions parsed = parse(c.words, fileSystem, nullptr, table);
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.consumed, c.consumed);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(parsed.error, c.error);
  }
}

// A usage error ends the run with status 2 before any word is gathered.
TEST(RunRomid, UsageErrorBeforeAnyName) {
  // Stands in for the command line and fails the test if it is read at all; the empty return is
  // there only to satisfy the signature.
  class NeverRead : public CommandLineSource {
   public:
    CommandLine readCommandLine() override {
      ADD_FAILURE() << "the command line was gathered";
      return {};
    }
  } source;
  MemoryFileSystem fileSystem;
  FakeEnvironment environment;
  // Filled in by hand rather than parsed, so this test depends only on how runRomid treats a usage
  // error: it adds the "romid: " prefix and the hint, both on standard error.
  ParsedOptions parsed;
  parsed.action = Action::usageError;
  parsed.error = "--level needs a value: --level N";
  CapturedOutput captured;
  EXPECT_EQ(runRomid(parsed, source, fileSystem, environment), 2);
  captured.finish();
  EXPECT_EQ(captured.err,
            "romid: --level needs a value: --level N\nTry 'romid --help' for the options.\n");
  EXPECT_EQ(captured.out, "");
}

TEST(ParseOptions, VerificationOptions) {
  MemoryFileSystem fileSystem;
  // Makes "--hash" a name wherever an option could stand, which is why the cases below expect hash
  // to stay false. The option itself is tried after the loop, on an empty file system.
  fileSystem.addFile("--hash", "a file named like an option");
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::vector<std::string> dats;
    bool hash, missing;
    const char* why;
  };
  // In the first case the second --dat swallows "--missing" as its file, so dats has two entries
  // and missing stays false. An option read before an error keeps its effect: "--missing x" is a
  // usage error with missing still true.
  const Case cases[] = {
      {{"--dat", "a.dat", "--dat", "--missing", "x"}, Action::inspect, {"a.dat", "--missing"}, false,
       false, "--dat takes the next word, whatever it is, and may be repeated"},
      {{"--missing", "--dat", "a.dat", "x"}, Action::inspect, {"a.dat"}, false, true,
       "--missing before its --dat"},
      {{"--hash", "--hash"}, Action::inspect, {}, false, false, "an existing file named --hash"},
      {{"--dat", "a.dat", "--", "--hash"}, Action::inspect, {"a.dat"}, false, false, "-- ends them"},
      {{"--dat"}, Action::usageError, {}, false, false, "--dat without its file"},
      {{"--missing", "x"}, Action::usageError, {}, false, true, "--missing without --dat"},
      {{"--missing", "--help"}, Action::help, {}, false, true, "--help wins over the check"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ParsedOptions parsed = parse(c.words, fileSystem);
    EXPECT_EQ(parsed.action, c.action) << parsed.error;
    EXPECT_EQ(parsed.options.dats, c.dats);
    EXPECT_EQ(parsed.options.hash, c.hash);
    EXPECT_EQ(parsed.options.missing, c.missing);
  }
  // Without a file of that name, the same word is an option again.
  MemoryFileSystem empty;
  EXPECT_TRUE(parse({"--hash", "x"}, empty).options.hash);
}

TEST(HelpText, UsageLinesThenEveryOptionThenTheManual) {
  const std::string help = helpText();
  std::string usage;
  for (const char* const* line = usageText; *line != nullptr; ++line) usage.append(*line) += '\n';
  // Comparing only the first usage.size() characters makes this a prefix test.
  EXPECT_EQ(help.compare(0, usage.size(), usage), 0);
  for (const OptionSpec& spec : optionTable()) {
    SCOPED_TRACE(spec.word);
    // Each entry starts a line after two blanks, and the blank after the word is there whether a
    // value's name or the padding follows. Searching with both ends fixed keeps a word from
    // matching inside a longer one or in another option's description.
    EXPECT_NE(help.find(std::string("\n  ") + spec.word + " "), std::string::npos);
    EXPECT_NE(help.find(spec.help), std::string::npos);
  }
  // Finds the last line: the search for a line end starts at size - 2 to step over the final one,
  // and + 1 moves to the line's first character. The outer rfind at position 0 is a prefix test.
  EXPECT_EQ(help.substr(help.rfind('\n', help.size() - 2) + 1).rfind("The full description: ", 0), 0u)
      << "the last line points at the manual";
}

}  // namespace
}  // namespace romid

namespace romid {
namespace {

// --threads N: decimal 1 to 1024, anything else a usage error naming the
// value; the last one given counts, and leaving it out leaves 0 (the cores).
TEST(ParseOptions, ThreadCount) {
  MemoryFileSystem fileSystem;
  struct Case {
    std::vector<std::string> words;
    int threads;  // -1: a usage error
    const char* why;
  };
  // The 20-digit number shows that accumulation is bounded: it goes 9, 99, 999, 9999 and then
  // ignores the remaining digits, being past 1024 already. A sign or a blank is refused because
  // the setter accepts nothing but the digits 0 to 9.
  const Case cases[] = {
      {{"a.ngp"}, 0, "not given: the default"},
      {{"--threads", "1", "a.ngp"}, 1, "one thread"},
      {{"--threads", "1024"}, 1024, "the most"},
      {{"--threads", "0008"}, 8, "leading zeros"},
      {{"--threads", "2", "--threads", "6"}, 6, "the last one counts"},
      {{"--threads", "0"}, -1, "zero"},
      {{"--threads", "1025"}, -1, "too many"},
      {{"--threads", "99999999999999999999"}, -1, "far too many, no overflow"},
      {{"--threads", "-1"}, -1, "a sign"},
      {{"--threads", "+4"}, -1, "a plus sign"},
      {{"--threads", "4 "}, -1, "a trailing blank"},
      {{"--threads", "four"}, -1, "not a number"},
      {{"--threads", ""}, -1, "empty"},
      {{"--threads"}, -1, "no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ParsedOptions parsed = parse(c.words, fileSystem);
    // A negative count only marks the cases that must fail. The message is searched for the
    // option's word alone, since a missing value and a bad one are worded differently but both
    // name it.
    if (c.threads < 0) {
      EXPECT_EQ(parsed.action, Action::usageError);
      EXPECT_NE(parsed.error.find("--threads"), std::string::npos) << parsed.error;
    } else {
      EXPECT_EQ(parsed.action, Action::inspect);
      EXPECT_EQ(parsed.options.threads, c.threads);
    }
  }
}

}  // namespace
}  // namespace romid
