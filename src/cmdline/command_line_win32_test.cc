/*
 * Checks the Windows command-line source in two ways: with literal strings, whose cut positions
 * and words are compared row by row, and against the live process, whose path and words come from
 * the system. The environment test changes one real variable of this process and removes it at the
 * end. The out-of-memory test runs this same executable again as a child, because the exit under
 * test ends the process it happens in.
 */
#include "cmdline/command_line_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cmdline/memory_reserve.h"
#include "cmdline/program_name.h"
#include "platform/environment_win32.h"
#include "support/run_binary_win32.h"
#include "support/word_lists.h"

namespace romid {
namespace {

TEST(Win32CommandLine, ProgramWordByTheWindowsRule) {
  struct Case {
    std::string line;
    std::size_t end;
    const char* why;
  };
  // In the quoted row the opening quote is at 0, the 21 characters of the path fill 1 to 21 and
  // the closing quote is at 22, so the index just past it is 23.
  const Case cases[] = {
      {"romid *.ngp", 5, "unquoted: the first blank ends it"},
      {"romid\t*.ngp", 5, "a tab is a blank"},
      {"\"C:\\My Tools\\romid.exe\" a", 23, "quoted: the next double quote ends it"},
      {"\"C:\\x\"y z", 6, "what follows the closing quote is no longer the program's"},
      {"C:\\a\"b c\"\\romid.exe x", 6, "a quote inside an unquoted word is no section"},
      {"\"unclosed x y", 13, "no closing quote: all of it"},
      {"romid", 5, "no words"},
      {"", 0, "empty command line"},
      {" romid x", 0, "a leading blank: an empty program word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(skipProgramWord(c.line), c.end) << c.line;
  }
}

TEST(Win32CommandLine, WordsAfterTheProgramBySplitWordsInRemovingMode) {
  struct Case {
    std::string line;
    Words words;
    const char* why;
  };
  // In the row with y right behind the closing quote, skipProgramWord stops at 6, so the remaining
  // text "y z" gives y as the first word.
  const Case cases[] = {
      {"romid", {}, "program alone"},
      {"\"C:\\My Tools\\romid.exe\"   ", {}, "blanks alone after it"},
      {"romid *.ngp @list", {{"*.ngp", false}, {"@list", false}}, "pattern and response file"},
      {"romid \"*.ngp\" 'a b' \"\"", {{"*.ngp", true}, {"a b", false}, {"", false}},
       "quoted pattern marked; apostrophes quote; empty word kept"},
      {"\"C:\\x\"y z", {{"y", false}, {"z", false}}, "a word right after the closing quote"},
      {"romid a\\\"b c\\d\\", {{"a\"b", false}, {"c\\d\\", false}},
       "escaped quote; other backslashes stay"},
      {"romid \xA0\x85.ngp", {{"\xA0\x85.ngp", false}}, "high bytes are no blanks"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    CommandLine line = windowsCommandLine(c.line, "D:\\TOOLS\\ROMID.EXE");
    EXPECT_EQ(wordsOf(line.words), c.words) << c.line;
    EXPECT_EQ(line.programName, "d:/tools/romid.exe");
    EXPECT_TRUE(line.prependName);
    EXPECT_TRUE(line.offerWildcards);
  }
}

TEST(Win32CommandLine, TheRunningProcess) {
  const std::string path = runningProgramPath();
  // Fatal on failure, because size() - 4 in the next line would wrap for a shorter path.
  ASSERT_GT(path.size(), 4u);
  EXPECT_EQ(path.substr(path.size() - 4), ".exe");
  // A failed query returns all bits set, which includes the directory bit, so a path that names
  // nothing fails here too.
  EXPECT_EQ(::GetFileAttributesA(path.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u) << path;

  Win32CommandLineSource source;
  CommandLine line = source.readCommandLine();
  EXPECT_EQ(line.programName, buildProgramName(path));
  // This test runs with no arguments, or with GoogleTest's own options.
  for (std::size_t i = 0; i < line.words.size(); ++i) {
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(line.words.text(i).rfind("--gtest", 0), 0u) << line.words.text(i);
  }
}

TEST(Win32Environment, SetEmptyAndUnsetVariables) {
  Win32Environment environment;
  const std::string name = "ROMID_TEST_VARIABLE";
  // Passing null removes the variable; the error for a variable that was not there is accepted,
  // since the wanted state is reached either way.
  ASSERT_TRUE(::SetEnvironmentVariableA(name.c_str(), nullptr) || ::GetLastError() == ERROR_ENVVAR_NOT_FOUND);
  EXPECT_EQ(environment.lookup(name), std::nullopt);
  ASSERT_TRUE(::SetEnvironmentVariableA(name.c_str(), ""));
  EXPECT_EQ(environment.lookup(name), std::optional<std::string>(""));
  const std::string longValue(5000, 'y');
  ASSERT_TRUE(::SetEnvironmentVariableA(name.c_str(), longValue.c_str()));
  EXPECT_EQ(environment.lookup(name), longValue);
  ASSERT_TRUE(::SetEnvironmentVariableA(name.c_str(), "Yes"));
  EXPECT_EQ(environment.lookup("romid_test_variable"), std::optional<std::string>("Yes"))
      << "the system's names ignore case";
  ::SetEnvironmentVariableA(name.c_str(), nullptr);
}

// The memory message goes to the standard error handle itself: the error
// stream is a text stream, which would turn its CR LF into CR CR LF.
TEST(Win32NoMemory, MessageGoesRawToTheErrorHandle) {
  // Only the child started below has this variable set; the parent passes over the block.
  if (std::getenv("ROMID_NO_MEMORY_CHILD") != nullptr) {
    // Stays in the stdio buffer: an exit that flushed stdout would let the parent find "buffered"
    // in the child's output.
    std::fputs("buffered, never flushed", stdout);
    exitNoMemory();
  }
  const std::string self = runningProgramPath();
  // The path is quoted because it may hold blanks, and the filter keeps the child to this one
  // test.
  RunResult result = runCommandLine(self, "\"" + self + "\" --gtest_filter=Win32NoMemory.*", ".",
                                    {{"ROMID_NO_MEMORY_CHILD", "1"}});
  EXPECT_EQ(result.standardError, "No memory to gather arguments\r\n");
  EXPECT_EQ(result.exitStatus, 1);
  EXPECT_EQ(result.standardOutput.find("buffered"), std::string::npos) << result.standardOutput;
}

}  // namespace
}  // namespace romid
