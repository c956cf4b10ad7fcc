#include "app/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/memory_file_system.h"

namespace romid {
namespace {

ParsedOptions parse(const std::vector<std::string>& words, FileSystem& fileSystem,
                    std::size_t* wordsRead = nullptr) {
  std::size_t next = 0;
  ParsedOptions parsed = parseOptions(
      [&]() -> std::optional<std::string_view> {
        if (next >= words.size()) return std::nullopt;
        return std::string_view(words[next++]);
      },
      fileSystem);
  if (wordsRead != nullptr) *wordsRead = next;
  return parsed;
}

TEST(ParseOptions, OnlyExactLeadingWordsAndNoExistingFile) {
  MemoryFileSystem fileSystem;
  fileSystem.addFile("--version", "a file named like an option");
  struct Case {
    std::vector<std::string> words;
    Action action;
    std::size_t consumed;
    const char* why;
  };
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
    EXPECT_LE(read, c.consumed + 1) << "reads no further than one word past the options";
  }
}

TEST(HelpText, UsageLinesThenEveryOptionThenTheManual) {
  const std::string help = helpText();
  std::string usage;
  for (const char* const* line = usageText; *line != nullptr; ++line) usage.append(*line) += '\n';
  EXPECT_EQ(help.compare(0, usage.size(), usage), 0);
  for (const OptionSpec& spec : optionTable()) {
    SCOPED_TRACE(spec.word);
    EXPECT_NE(help.find(std::string("\n  ") + spec.word + " "), std::string::npos);
    EXPECT_NE(help.find(spec.help), std::string::npos);
  }
  EXPECT_NE(help.find("man romid"), std::string::npos);
}

}  // namespace
}  // namespace romid
