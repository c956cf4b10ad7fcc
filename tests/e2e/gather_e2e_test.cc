// The built romid gathering its arguments: patterns, response files, the
// "..." descent, names the shell has already expanded, a list piped in, and
// memory running out. The files are too short to be ROMs, so the driver names
// each one it was given in a complaint, in order.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/run_binary.h"

namespace romid {
namespace {

// The names the driver complained about, in order.
std::vector<std::string> namesInspected(const RunResult& result) {
  static const std::string shortFile = "romid: error reading NGP header in file: ";
  static const std::string missing = "romid: unable to open input file: ";
  std::vector<std::string> names;
  std::size_t position = 0;
  while (position < result.standardError.size()) {
    std::size_t end = result.standardError.find('\n', position);
    if (end == std::string::npos) end = result.standardError.size();
    std::string line = result.standardError.substr(position, end - position);
    position = end + 1;
    if (line.rfind(shortFile, 0) == 0) {
      line.erase(0, shortFile.size());
      names.push_back(line.substr(0, line.rfind(" (#")));
    } else if (line.rfind(missing, 0) == 0) {
      names.push_back(line.substr(missing.size()));
    } else if (!line.empty()) {
      names.push_back("unexpected line: " + line);
    }
  }
  return names;
}

using Names = std::vector<std::string>;

class GatherEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.ngp", "b.ngp", "x.ngp", "[x].ngp", "@notes.ngp", "notes.txt",
                             "sub/c.ngp", "sub/deep/d.ngp", ".hidden/e.ngp", "sub/f.txt"}) {
      dir_.writeFile(name, "x");
    }
  }

  RunResult run(const std::vector<std::string>& args, const std::string& input = "") {
    RunResult result = runRomid(args, dir_.path(), {}, input);
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    EXPECT_EQ(result.standardOutput, "");
    return result;
  }

  TempDir dir_;
};

TEST_F(GatherEndToEnd, PatternsResponseFilesAndTheDescent) {
  struct Case {
    std::vector<std::string> args;
    Names expected;
    const char* why;
  };
  dir_.writeFile("list", "b.ngp *.txt\r\n\"sub/*.ngp\" sub/*.ngp\r\n");
  dir_.writeFile("outer", "first @list last");
  const Case cases[] = {
      {{"*.ngp"}, {"@notes.ngp", "[x].ngp", "a.ngp", "b.ngp", "x.ngp"}, "a pattern the shell left alone"},
      {{"@list"}, {"b.ngp", "notes.txt", "sub/*.ngp", "sub/c.ngp"}, "a response file with patterns"},
      {{"@outer", "a.ngp"}, {"first", "b.ngp", "notes.txt", "sub/*.ngp", "sub/c.ngp", "last", "a.ngp"},
       "nested response files"},
      {{".../*.ngp"}, {"@notes.ngp", "[x].ngp", "a.ngp", "b.ngp", "sub/c.ngp", "sub/deep/d.ngp", "x.ngp"},
       "the descent skips hidden directories"},
      {{"sub/..."}, {"sub", "sub/deep"}, "a directory and every one below it"},
      {{"[x].ngp", "@notes.ngp"}, {"[x].ngp", "@notes.ngp"},
       "names the shell expanded are neither matched again nor read as response files"},
      {{"[x].ngp*"}, {"x.ngp"}, "a word that names nothing is still a pattern"},
      {{"@missing", "none*"}, {"@missing", "none*"}, "words that open or match nothing stay"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(namesInspected(run(c.args)), c.expected);
  }
}

TEST_F(GatherEndToEnd, ListsOnStandardInput) {
  // Text on standard input is cut by the word rules and expanded.
  EXPECT_EQ(namesInspected(run({"@/dev/stdin"}, "'a.ngp' sub/*.ngp \"sub/*\"\n")),
            (Names{"a.ngp", "sub/c.ngp", "sub/*"}));

  // find -print0 through a pipe: read to its end, every name taken as it is.
  for (const char* name : {"odd name.ngp", "it's \"q\".ngp", "*.ngp"}) dir_.writeFile(name, "x");
  const std::string command =
      "find . -name '*.ngp' -print0 | LC_ALL=C sort -z | '" + std::string(ROMID_BINARY) + "' " +
      leadingTestOptionsText() + "@/dev/stdin";
  RunResult result = runBinary("/bin/sh", {"sh", "-c", command}, dir_.path());
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.standardOutput, "");
  EXPECT_EQ(namesInspected(result),
            (Names{"./*.ngp", "./.hidden/e.ngp", "./@notes.ngp", "./[x].ngp", "./a.ngp", "./b.ngp",
                   "./it's \"q\".ngp", "./odd name.ngp", "./sub/c.ngp", "./sub/deep/d.ngp", "./x.ngp"}));
}

TEST_F(GatherEndToEnd, ResponseFileThatIncludesItself) {
  dir_.writeFile("self", "a.ngp @self b.ngp");
  RunResult result = run({"@self"});
  EXPECT_EQ(result.standardError,
            "romid: self: response file includes itself\n"
            "romid: error reading NGP header in file: a.ngp (#1)\n"
            "romid: error reading NGP header in file: b.ngp (#1)\n");
}

// A response file larger than the address space the run may use: the memory
// message, status 1, nothing else. The sanitizers need far more address
// space than such a limit leaves, so this runs in the plain build only.
TEST_F(GatherEndToEnd, ResponseFileLargerThanMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space limits do not work under the sanitizers";
#else
  const std::string big = dir_.path() + "/big";
  dir_.writeFile("big", "");
  ASSERT_EQ(::truncate(big.c_str(), 1LL << 30), 0);  // sparse: 1 GiB of zero bytes
  const std::string limit = "ulimit -v 262144; exec '" + std::string(ROMID_BINARY) + "' " + leadingTestOptionsText();
  struct Case {
    std::string command;
    const char* why;
  };
  const Case cases[] = {
      {limit + "a.ngp @big", "a regular file"},
      {"head -c 400000000 big | { " + limit + "a.ngp @/dev/stdin; }", "a pipe read until memory runs out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RunResult result = runBinary("/bin/sh", {"sh", "-c", c.command}, dir_.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "No memory to gather arguments\r\n");
    EXPECT_EQ(result.standardOutput, "");
  }
  // The same limit leaves enough for an ordinary run.
  RunResult ordinary = runBinary("/bin/sh", {"sh", "-c", limit + "a.ngp"}, dir_.path());
  EXPECT_EQ(ordinary.exitStatus, 0);
  EXPECT_EQ(namesInspected(ordinary), Names{"a.ngp"});
#endif
}

}  // namespace
}  // namespace romid
