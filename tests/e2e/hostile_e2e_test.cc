// Hostile input from end to end: trees with link loops, paths longer than the
// walk's buffer, huge directories, names with control bytes, enormous and
// binary response files, devices named as ROMs, and output that cannot be
// written. Each run must finish (a child that outlives its deadline is
// killed and the test fails), and nothing may be lost: every file that can
// be reached is reported once, every complaint is there, in order.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmdline/arguments.h"
#include "cmdline/wildcard.h"
#include "cmdline/word_rules.h"
#include "app/pipeline.h"
#include "platform/file_system_posix.h"
#include "romid/version.h"
#include "support/captured_output.h"
#include "support/fake_environment.h"
#include "support/read_file.h"
#include "support/rom_image.h"
#include "support/run_binary.h"

namespace romid {
namespace {

// ---------------------------------------------------------------------------
// Fixtures: ROM images and the lines romid writes about them.

std::string openComplaint(const std::string& name) {
  return "romid: unable to open input file: " + name + "\n\n";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size() - 1;
    lines.push_back(text.substr(begin, end + 1 - begin));
    begin = end + 1;
  }
  return lines;
}

// ---------------------------------------------------------------------------
// A runner with a deadline and a choice of where standard output goes.

using Output = ChildOutput;
using Outcome = RunResult;

// Every run has a deadline unless it sets its own.
Outcome runRomidWith(const std::vector<std::string>& args, const std::string& directory,
                     RunOptions options = {}) {
  if (options.seconds == 0) options.seconds = 120;
  return runRomid(args, directory, {}, "", options);
}

// The run finished by itself with exit status 0.
void expectFinished(const Outcome& outcome) {
  EXPECT_FALSE(outcome.timedOut) << "killed after the deadline";
  EXPECT_EQ(outcome.signal, 0) << "ended by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitStatus, 0) << outcome.standardError.substr(0, 2000);
}

// ---------------------------------------------------------------------------
// The recursive descent over awkward trees.

TEST(HostileDescent, LinkLoopsAreNotFollowedAndNothingIsLost) {
  TempDir dir;
  dir.writeFile("top.ngp", romImage({.title = "TOP"}));
  dir.writeFile("a/in-a.ngp", romImage({.title = "A"}));
  dir.writeFile("a/b/in-b.ngp", romImage({.title = "B"}));
  // a/b/loop leads back to a, a/up to a's parent, self.ngp to itself, and
  // ping and pong to each other (a loop that never reaches anything).
  ASSERT_EQ(::symlink("..", (dir.path() + "/a/b/loop").c_str()), 0);
  ASSERT_EQ(::symlink("..", (dir.path() + "/a/up").c_str()), 0);
  ASSERT_EQ(::symlink("self.ngp", (dir.path() + "/self.ngp").c_str()), 0);
  ASSERT_EQ(::symlink("pong", (dir.path() + "/ping").c_str()), 0);
  ASSERT_EQ(::symlink("ping", (dir.path() + "/pong").c_str()), 0);

  Outcome outcome = runRomidWith({".../*.ngp"}, dir.path(), {});
  expectFinished(outcome);
  EXPECT_EQ(outcome.standardOutput,
            summaryLine("a/b/in-b.ngp", "B") + summaryLine("a/in-a.ngp", "A") + summaryLine("top.ngp", "TOP"));
  // The link named self.ngp matches *.ngp but cannot be opened.
  EXPECT_EQ(outcome.standardError, openComplaint("self.ngp"));

  // "..." alone lists the directories, and the links to directories are not
  // among them.
  outcome = runRomidWith({"..."}, dir.path(), {});
  expectFinished(outcome);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError,
            openComplaint(".") + openComplaint("a") + openComplaint("a/b"));
}

TEST(HostileDescent, TreeDeeperThanTheWalkBufferKeepsEveryPathThatFits) {
  TempDir dir;
  // 25 levels of 99-byte names: paths run from 100 to about 2,500 bytes,
  // past the 2000 bytes the walk's buffer holds.
  const std::string component(99, 'd');
  std::vector<std::string> paths;
  std::string relative;
  for (int level = 0; level < 25; ++level) {
    relative += component + "/";
    paths.push_back(relative + "r.ngp");
    dir.writeFile(paths.back(),
                  romImage({.title = "DEEP", .catalogue = static_cast<unsigned>(level)}));
  }

  Outcome outcome = runRomidWith({".../*.ngp"}, dir.path(), {});
  expectFinished(outcome);
  EXPECT_EQ(outcome.standardError, "") << "a path was cut or mangled";
  std::vector<std::string> found;
  for (std::size_t level = 0; level < paths.size(); ++level) {
    const std::string wanted = summaryLine(paths[level], "DEEP", static_cast<unsigned>(level));
    const bool reported = outcome.standardOutput.find(wanted) != std::string::npos;
    if (paths[level].size() < workPathSize - 100) {
      EXPECT_TRUE(reported) << "level " << level << " (" << paths[level].size() << " bytes) lost";
    }
    if (paths[level].size() >= workPathSize) {
      EXPECT_FALSE(reported) << "level " << level << " cannot fit the buffer";
    }
    if (reported) found.push_back(paths[level]);
  }
  EXPECT_GE(found.size(), 18u);
  // Nothing else was reported, and what was comes in sorted order (the
  // deeper path first: "d" sorts before "r").
  std::sort(found.begin(), found.end());
  std::string expected;
  for (const std::string& path : found) {
    const std::size_t level = std::find(paths.begin(), paths.end(), path) - paths.begin();
    expected += summaryLine(path, "DEEP", static_cast<unsigned>(level));
  }
  EXPECT_EQ(outcome.standardOutput, expected);
}

TEST(HostileDescent, DirectoryOfTenThousandEntries) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 10000; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "big/r%05d.ngp", i);
    names.push_back(name);
  }
  // Written in an order of their own, so the sorting is romid's.
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[(i * 7919) % names.size()];
    dir.writeFile(name, romImage({.title = "BIG"}));
  }
  std::string expected;
  for (const std::string& name : names) expected += summaryLine(name, "BIG");

  for (const char* pattern : {"big/*.ngp", ".../*.ngp"}) {
    SCOPED_TRACE(pattern);
    Outcome outcome = runRomidWith({pattern}, dir.path(), {});
    expectFinished(outcome);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(linesOf(outcome.standardOutput).size(), names.size());
    EXPECT_TRUE(outcome.standardOutput == expected) << "lines lost, doubled or out of order";
  }
}

// Walks that used to take the stack with them: each word runs under a small
// stack limit (in KiB) and must give exactly the expected bytes.
TEST(HostileDescent, WalksUnderASmallStack) {
  TempDir dir;
  // small: x.ngp at three levels. chain: one x.ngp at the bottom of 60
  // directories. deep: a chain as deep as the walk's buffer allows, with a
  // dump halfway down and one near the bottom.
  std::string expectedSmall;
  for (const char* name : {"a/b/x.ngp", "a/x.ngp", "x.ngp"}) {
    dir.writeFile(std::string("small/") + name, romImage({.title = "SMALL"}));
    expectedSmall += summaryLine(name, "SMALL");
  }
  std::string chain;
  for (int level = 0; level < 60; ++level) chain += "d/";
  dir.writeFile("chain/" + chain + "x.ngp", romImage({.title = "CHAIN"}));
  std::string half, bottom;
  for (int level = 0; level < 990; ++level) {
    bottom += "d/";
    if (level == 499) half = bottom;
  }
  dir.writeFile("deep/" + half + "r.ngp", romImage({.title = "HALF"}));
  dir.writeFile("deep/" + bottom + "r.ngp", romImage({.title = "BOTTOM"}));

  std::string run100k, run32k;
  for (int i = 0; i < 100000; ++i) run100k += ".../";
  for (int i = 0; i < 32000; ++i) run32k += ".../";
  dir.writeFile("small/tokens.rsp", run100k + "x.ngp\n");

  struct Case {
    const char* why;
    const char* directory;
    long stackKiB;
    std::string word;
    std::string expected;
  };
  const Case cases[] = {
      {"100,000 adjacent tokens from a response file", "small", 128, "@tokens.rsp", expectedSmall},
      // The word alone takes 128 KB; the arguments may fill a quarter of
      // the stack limit.
      {"32,000 adjacent tokens on the command line", "small", 1024, run32k + "x.ngp",
       expectedSmall},
      {"the listing buffer is not on the stack", "small", 32, ".../*.ngp", expectedSmall},
      {"four adjacent tokens over 60 levels cost what one does", "chain", 128,
       ".../.../.../.../x.ngp", summaryLine(chain + "x.ngp", "CHAIN")},
      {"a descent 990 directories deep", "deep", 128, ".../*.ngp",
       summaryLine(bottom + "r.ngp", "BOTTOM") + summaryLine(half + "r.ngp", "HALF")},
      {"tokens apart keep their meaning", "small", 128, ".../b/.../x.ngp", summaryLine("a/b/x.ngp", "SMALL")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RunResult result = runRomid({c.word}, dir.path() + "/" + c.directory, {}, "",
                                      RunOptions{.stackKiB = c.stackKiB});
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(result.standardOutput == c.expected) << result.standardOutput.substr(0, 400);
  }
}

// ---------------------------------------------------------------------------
// Names with control bytes, 0xFF and a leading "-".

struct OddName {
  std::string name;
  std::string title;
};

const std::vector<OddName>& oddNames() {
  static const std::vector<OddName> names = {
      {"line\nfeed.ngp", "LF"},   {"tab\there.ngp", "TAB"},   {"\x01one.ngp", "SOH"},
      {"high\xff\xfe.ngp", "FF"}, {"-leading.ngp", "DASH"}, {"--", "DASHES"},
  };
  return names;
}

void writeOddNames(const TempDir& dir) {
  for (const OddName& odd : oddNames()) dir.writeFile(odd.name, romImage({.title = odd.title}));
}

TEST(HostileNames, AsArguments) {
  TempDir dir;
  writeOddNames(dir);
  std::vector<std::string> args;
  std::string expected;
  for (const OddName& odd : oddNames()) {
    args.push_back(odd.name);
    expected += summaryLine(odd.name, odd.title);
  }
  args.push_back("-missing\n\x01\xff");
  Outcome outcome = runRomidWith(args, dir.path(), {});
  expectFinished(outcome);
  EXPECT_EQ(outcome.standardOutput, expected);
  EXPECT_EQ(outcome.standardError, openComplaint("-missing\n\x01\xff"));
}

TEST(HostileNames, InPatterns) {
  TempDir dir;
  writeOddNames(dir);
  struct Case {
    std::string pattern;
    std::vector<std::size_t> matches;  // indices into oddNames(), in sorted order
    const char* why;
  };
  const Case cases[] = {
      {"*", {2, 5, 4, 3, 0, 1}, "every name, sorted as unsigned bytes"},
      {"*\n*", {0}, "a line feed inside a pattern"},
      {"*\t*", {1}, "a tab inside a pattern"},
      {"?one.ngp", {2}, "0x01 matched by a question mark"},
      {"\x01*", {2}, "0x01 as a literal"},
      {"*\xff?.ngp", {3}, "0xFF as a literal, 0xFE by a question mark"},
      {"*[\x01]*", {2}, "0x01 as a set member"},
      {"*[\x7f-\x01]*", {}, "a range reversed in signed order accepts nothing"},
      {"high[\xff]*", {3}, "0xFF as a set member"},
      {"-*", {5, 4}, "a pattern with a leading dash"},
      {"[-]-", {5}, "a dash as a set member"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Outcome outcome = runRomidWith({c.pattern}, dir.path(), {});
    expectFinished(outcome);
    std::string expected;
    for (std::size_t i : c.matches) expected += summaryLine(oddNames()[i].name, oddNames()[i].title);
    EXPECT_EQ(outcome.standardOutput, expected);
    // No match: the pattern itself reaches the driver.
    EXPECT_EQ(outcome.standardError, c.matches.empty() ? openComplaint(c.pattern) : "");
  }
}

TEST(HostileNames, InResponseFiles) {
  TempDir dir;
  writeOddNames(dir);
  std::string expected;
  std::string text;         // by the word rules: quoted where a name holds a blank
  std::string zeroEnded;    // zero-separated: byte for byte
  for (const OddName& odd : oddNames()) {
    text += "\"" + odd.name + "\"\r\n";
    zeroEnded += odd.name + '\0';
    expected += summaryLine(odd.name, odd.title);
  }
  dir.writeFile("list.txt", text + "\x1a");
  dir.writeFile("list.bin", zeroEnded);
  // Unquoted, the 0x01 and 0xFF names are single words; the others are not.
  dir.writeFile("plain.txt", "\x01one.ngp high\xff\xfe.ngp -leading.ngp -- line\nfeed.ngp");

  Outcome outcome = runRomidWith({"@list.txt", "@list.bin", "@plain.txt"}, dir.path(), {});
  expectFinished(outcome);
  EXPECT_EQ(outcome.standardOutput, expected + expected + summaryLine("\x01one.ngp", "SOH") +
                                        summaryLine("high\xff\xfe.ngp", "FF") +
                                        summaryLine("-leading.ngp", "DASH") + summaryLine("--", "DASHES"));
  EXPECT_EQ(outcome.standardError, openComplaint("line") + openComplaint("feed.ngp"));
}

// ---------------------------------------------------------------------------
// Files and directories that change while the walk runs.

// A file system that forwards to another and runs a hook before each
// listing (after it, with after set).
class HookedFileSystem : public FileSystem {
 public:
  explicit HookedFileSystem(FileSystem& inner) : inner_(inner) {}

  std::function<void(const std::string& dirPath)> before;
  std::function<void(const std::string& dirPath)> after;

  bool pathExists(const std::string& path) override { return inner_.pathExists(path); }
  void listDirectory(const std::string& dirPath, ListSelection selection,
                     std::vector<DirectoryEntry>& entries) override {
    if (before) before(dirPath);
    inner_.listDirectory(dirPath, selection, entries);
    if (after) after(dirPath);
  }
  std::optional<bool> volumeSupportsLongNames(const std::string& path) override {
    return inner_.volumeSupportsLongNames(path);
  }
  bool namesIgnoreCase() const override { return inner_.namesIgnoreCase(); }
  bool hasShortNames() const override { return inner_.hasShortNames(); }
  bool readFile(const std::string& path, std::string& contents, FileIdentity& identity) override {
    return inner_.readFile(path, contents, identity);
  }

 private:
  FileSystem& inner_;
};

// A command-line source with fixed words, each unmarked.
class WordsSource : public CommandLineSource {
 public:
  explicit WordsSource(std::vector<std::string> words) : words_(std::move(words)) {}
  CommandLine readCommandLine() override {
    CommandLine line;
    line.programName = "romid";
    for (const std::string& text : words_) line.words.add(text, false);
    return line;
  }

 private:
  std::vector<std::string> words_;
};

struct Captured {
  std::string standardOutput;
  std::string standardError;
  int status = -1;
};

// Runs the driver over list in this process, capturing both streams.
Captured inspect(const ArgumentList& list) {
  Captured captured;
  CapturedOutput output;
  captured.status = inspectFiles(list.count, list.entries);
  output.finish();
  captured.standardOutput = output.out;
  captured.standardError = output.err;
  return captured;
}

TEST(HostileWalk, FileThatDisappearsBetweenListingAndOpen) {
  TempDir dir;
  for (const char* name : {"a.ngp", "b.ngp", "c.ngp"}) {
    dir.writeFile(name, romImage({.title = "KEPT"}));
  }
  PosixFileSystem disk;
  HookedFileSystem fileSystem(disk);
  // Once the directory has been listed, b.ngp goes away.
  fileSystem.after = [&](const std::string&) { std::remove((dir.path() + "/b.ngp").c_str()); };
  FakeEnvironment environment;
  WordsSource source({dir.path() + "/*.ngp"});
  const ArgumentList list = gatherArguments(source, fileSystem, environment);
  ASSERT_EQ(list.count, 4);

  const Captured captured = inspect(list);
  EXPECT_EQ(captured.status, 0);
  EXPECT_EQ(captured.standardOutput,
            summaryLine(dir.path() + "/a.ngp", "KEPT") + summaryLine(dir.path() + "/c.ngp", "KEPT"));
  EXPECT_EQ(captured.standardError, openComplaint(dir.path() + "/b.ngp"));
}

TEST(HostileWalk, DirectoryRemovedDuringTheDescent) {
  TempDir dir;
  for (const char* name : {"a/1.ngp", "a/2/3.ngp", "b/4.ngp", "b/5/6.ngp", "c/7.ngp", "8.ngp"}) {
    dir.writeFile(name, romImage({.title = "X"}));
  }
  PosixFileSystem disk;
  HookedFileSystem fileSystem(disk);
  // The first listing below the top (whichever directory the disk hands out
  // first) removes b with everything in it, before the walk gets there.
  const std::string top = dir.path() + "/";
  bool removed = false;
  fileSystem.before = [&](const std::string& dirPath) {
    if (removed || dirPath == top) return;
    std::filesystem::remove_all(top + "b");
    removed = true;
  };
  FakeEnvironment environment;
  ExpansionContext context{fileSystem, environment, std::nullopt};
  const auto names = expandWildcards((top + ".../*.ngp").c_str(), context);
  ASSERT_TRUE(names.has_value());
  EXPECT_TRUE(removed);
  EXPECT_EQ(*names, (std::vector<std::string>{top + "8.ngp", top + "a/1.ngp", top + "a/2/3.ngp",
                                              top + "c/7.ngp"}));
}

// A directory swapped for a link to somewhere outside the tree while the
// walk runs is never entered, on one thread or eight: whatever the walk
// meets, nothing from outside is listed. A helper thread exchanges each
// sub and sub.lnk (a link to outside, which has the same shape) over and
// over; the walk has enough directories for its workers to start.
TEST(HostileWalk, DirectorySwappedForALinkIsNeverEntered) {
  TempDir dir;
  const std::string rom = romImage({.title = "IN"});
  dir.writeFile("outside/OUTSIDE.ngp", romImage({.title = "OUT"}));
  dir.writeFile("outside/deeper/OUTSIDE.ngp", romImage({.title = "OUT"}));
  constexpr int directories = 150;
  for (int i = 0; i < directories; ++i) {
    const std::string at = "t/d" + std::to_string(i) + "/";
    dir.writeFile(at + "sub/IN.ngp", rom);
    dir.writeFile(at + "sub/deeper/IN.ngp", rom);
    ASSERT_EQ(::symlink((dir.path() + "/outside").c_str(), (dir.path() + "/" + at + "sub.lnk").c_str()), 0);
  }
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    while (!stop.load()) {
      for (int i = 0; i < directories; ++i) {
        const std::string at = dir.path() + "/t/d" + std::to_string(i) + "/";
        ::renameat2(AT_FDCWD, (at + "sub").c_str(), AT_FDCWD, (at + "sub.lnk").c_str(),
                    RENAME_EXCHANGE);
      }
    }
  });
  for (const char* threads : {"1", "8"}) {
    for (int run = 0; run < 40; ++run) {
      SCOPED_TRACE(std::string(threads) + " threads, run " + std::to_string(run));
      const Outcome outcome = runRomidWith({"--threads", threads, "t/.../*.ngp"}, dir.path());
      expectFinished(outcome);
      const std::size_t outside = outcome.standardOutput.find("OUTSIDE");
      EXPECT_EQ(outside, std::string::npos)
          << outcome.standardOutput.substr(outside < 100 ? 0 : outside - 100, 200);
      if (HasFailure()) break;
    }
  }
  stop = true;
  swapper.join();
}

// ---------------------------------------------------------------------------
// Response files that are huge, binary or deeply nested.

TEST(HostileResponseFiles, FiftyMegabytes) {
  TempDir dir;
  dir.writeFile("a.ngp", romImage({.title = "A"}));
  dir.writeFile("b.ngp", romImage({.title = "B"}));
  // 51,200 blocks of 1 KiB, each one name and blanks of every kind.
  std::string block[2];
  for (int i = 0; i < 2; ++i) {
    block[i] = i == 0 ? "a.ngp" : "'b.ngp'";
    while (block[i].size() < 1024) block[i] += " \t\r\n\v\f"[block[i].size() % 6];
  }
  std::string text;
  text.reserve(50u << 20);
  std::string expected;
  for (int i = 0; i < 51200; ++i) {
    text += block[i % 2];
    expected += summaryLine(i % 2 == 0 ? "a.ngp" : "b.ngp", i % 2 == 0 ? "A" : "B");
  }
  ASSERT_EQ(text.size(), 50u << 20);
  dir.writeFile("huge.txt", text);

  Outcome outcome = runRomidWith({"@huge.txt"}, dir.path(), {});
  expectFinished(outcome);
  EXPECT_EQ(outcome.standardError, "");
  EXPECT_EQ(linesOf(outcome.standardOutput).size(), 51200u);
  EXPECT_TRUE(outcome.standardOutput == expected) << "lines lost or out of order";
}

bool isBlank(char c) {
  return c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == ' ';
}

// A ROM image of 16 KiB: a valid header, then bytes from a fixed generator,
// without the bytes that would make a word special (quotes, backslash,
// wildcard marks, "@", ".", "/"), so that its words are plain names.
std::string binaryImage(bool endInZero) {
  std::string image = romImage({.title = "BINARY"});
  std::uint32_t state = 12345;
  while (image.size() < 16384) {
    state = state * 1103515245u + 12345u;
    const char c = static_cast<char>(state >> 16);
    if (std::strchr("\"'\\*?[@./", c) != nullptr && c != '\0') continue;
    image += c;
  }
  image.back() = endInZero ? '\0' : 'x';
  return image;
}

TEST(HostileResponseFiles, RomImageAsResponseFile) {
  TempDir dir;
  for (bool endInZero : {false, true}) {
    SCOPED_TRACE(endInZero ? "ends in a zero byte" : "split by the word rules");
    const std::string image = binaryImage(endInZero);
    dir.writeFile("image.ngp", image);
    // Every word becomes one open complaint, in order; a word holding a zero
    // byte reaches the driver as the name before it.
    std::string expected;
    std::size_t words = 0;
    if (endInZero) {
      std::size_t begin = 0;
      for (std::size_t i = 0; i < image.size(); ++i) {
        if (image[i] != '\0') continue;
        expected += openComplaint(image.substr(begin, i - begin));
        ++words;
        begin = i + 1;
      }
    } else {
      for (std::size_t i = 0; i < image.size();) {
        if (isBlank(image[i])) {
          ++i;
          continue;
        }
        std::size_t end = i;
        while (end < image.size() && !isBlank(image[end])) ++end;
        const std::string word = image.substr(i, end - i);
        expected += openComplaint(word.substr(0, word.find('\0')));
        ++words;
        i = end;
      }
    }
    ASSERT_GT(words, 50u);

    Outcome outcome = runRomidWith({"@image.ngp"}, dir.path(), {});
    expectFinished(outcome);
    EXPECT_EQ(outcome.standardOutput, "");
    EXPECT_TRUE(outcome.standardError == expected)
        << "expected " << words << " complaints, got "
        << linesOf(outcome.standardError).size() / 2;
  }
}

TEST(HostileResponseFiles, ThousandFilesNestedDepthFirst) {
  TempDir dir;
  dir.writeFile("before.ngp", romImage({.title = "BEFORE"}));
  dir.writeFile("after.ngp", romImage({.title = "AFTER"}));
  dir.writeFile("deep.ngp", romImage({.title = "DEEP"}));
  constexpr int depth = 1000;
  for (int i = 0; i < depth; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "nest/r%04d", i);
    char next[32];
    std::snprintf(next, sizeof next, "@nest/r%04d", i + 1);
    dir.writeFile(name, i + 1 < depth ? std::string("before.ngp ") + next + "\nafter.ngp\n"
                                      : std::string("deep.ngp\n"));
  }
  std::string expected;
  for (int i = 0; i + 1 < depth; ++i) expected += summaryLine("before.ngp", "BEFORE");
  expected += summaryLine("deep.ngp", "DEEP");
  for (int i = 0; i + 1 < depth; ++i) expected += summaryLine("after.ngp", "AFTER");

  Outcome outcome = runRomidWith({"@nest/r0000"}, dir.path(), {});
  expectFinished(outcome);
  EXPECT_EQ(outcome.standardError, "");
  EXPECT_TRUE(outcome.standardOutput == expected)
      << linesOf(outcome.standardOutput).size() << " lines";
}

// ---------------------------------------------------------------------------
// Response files nested deeper than any call stack, and memory running out.
// Each run has a small stack (and some a small address space), so a frame
// per level or a large buffer on the stack would end it by a signal.

TEST(HostileNesting, DepthIsBoundedByMemoryAlone) {
  constexpr int depth = 100000;
  TempDir dir;
  dir.writeFile("deep.ngp", romImage({.title = "DEEP"}));
  dir.writeFile("after.ngp", romImage({.title = "AFTER"}));
  dir.writeFile("one", "deep.ngp\n");
  // chain/r0 -> chain/r1 -> ... -> chain/r<last>, which names chain/r0
  // again and then deep.ngp; after.ngp follows the first nested word.
  dir.mkdir("chain");
  for (int i = 0; i < depth; ++i) {
    const std::string words = i + 1 == depth ? "@chain/r0 deep.ngp\n"
                              : "@chain/r" + std::to_string(i + 1) + (i == 0 ? " after.ngp\n" : "\n");
    const std::string path = dir.path() + "/chain/r" + std::to_string(i);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, words.data(), words.size()), static_cast<ssize_t>(words.size()));
    ::close(fd);
  }
  const std::string memoryMessage = "No memory to gather arguments\r\n";
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The address space the program needs to load and inspect one file
  // depends on how it was built and linked; 100,000 levels need megabytes
  // more than that, so one MiB above it must run out while gathering.
  long loadKiB = 0;
  for (long kib = 2048; kib <= 64 * 1024 && loadKiB == 0; kib += 256) {
    RunOptions options;
    options.memoryKiB = kib;
    if (runRomidWith({"deep.ngp"}, dir.path(), options).standardOutput == summaryLine("deep.ngp", "DEEP"))
      loadKiB = kib;
  }
  ASSERT_NE(loadKiB, 0) << "romid did not run in 64 MiB of address space";
#endif
  struct Case {
    std::string word;
    long stackKiB;
    long memoryKiB;  // 0: unlimited
    std::string standardOutput;
    std::string standardError;
    int exitStatus;
    const char* why;
  };
  const Case cases[] = {
      {"@one", 32, 0, summaryLine("deep.ngp", "DEEP"), "", 0, "one response file on a 32 KiB stack"},
      {"@chain/r0", 128, 0, summaryLine("deep.ngp", "DEEP") + summaryLine("after.ngp", "AFTER"),
       "romid: chain/r0: response file includes itself\n", 0,
       "100,000 levels on a 128 KiB stack: the last one's cycle named once, every word in place"},
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)  // sanitizers cannot run in a small address space
      {"@chain/r0", 128, loadKiB + 1024, "", memoryMessage, 1,
       "100,000 levels in 1 MiB more address space than one file needs: the memory message"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RunOptions options;
    options.stackKiB = c.stackKiB;
    options.memoryKiB = c.memoryKiB;
    const Outcome outcome = runRomidWith({c.word}, dir.path(), options);
    EXPECT_FALSE(outcome.timedOut);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.exitStatus, c.exitStatus);
    EXPECT_EQ(outcome.standardOutput, c.standardOutput);
    EXPECT_EQ(outcome.standardError, c.standardError);
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Memory so short that the very first requests fail: from the smallest
// address space the program loads in up to one it runs in, every run either
// fails to load, prints the memory message, or does its work; none ends by
// a signal or with anything else on its error stream. (Short of the room
// the system's loader needs for itself it either says it found no room or
// dies of SIGSEGV before any of romid runs, the second also just above a
// limit where it said so: one of its own later requests fails. Where that
// floor lies moves with the program's size, so the loader's failures are
// let pass until romid itself has once run.)
TEST(HostileNesting, MemoryShortFromTheStart) {
  TempDir dir;
  dir.writeFile("game.ngp", romImage({.title = "GAME"}));
  int messages = 0;
  bool romidRan = false;
  for (long kib = 512; kib < 64 * 1024; kib += 16) {
    SCOPED_TRACE(std::to_string(kib) + " KiB of address space");
    RunOptions options;
    options.memoryKiB = kib;
    const Outcome outcome = runRomidWith({"game.ngp"}, dir.path(), options);
    if (!romidRan && outcome.signal == SIGSEGV && outcome.standardError.empty()) continue;
    ASSERT_EQ(outcome.signal, 0) << outcome.standardError;
    if (outcome.exitStatus == 127) continue;  // the loader found no room
    romidRan = true;
    if (outcome.exitStatus == 1) {
      ++messages;
      EXPECT_EQ(outcome.standardError, "No memory to gather arguments\r\n");
      EXPECT_EQ(outcome.standardOutput, "");
      continue;
    }
    EXPECT_EQ(outcome.exitStatus, 0);
    EXPECT_EQ(outcome.standardError, "");
    EXPECT_EQ(outcome.standardOutput, summaryLine("game.ngp", "GAME"));
    break;
  }
  EXPECT_GT(messages, 0) << "no limit fell between loading and running";
}
#endif

// An archive library that cannot be loaded (here for want of a descriptor:
// the file being read holds the last one) makes nothing an archive: a file
// that only looks like one gets the complaint of any file that is no ROM,
// and the loader's failure is said once, at the end, whatever the threads.
TEST(HostileNesting, NoArchiveLibraryGivesTheUsualComplaints) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  TempDir dir;
  dir.writeFile("plain.bin", std::string(100, 'x'));
  dir.writeFile("looks.gz", std::string("\x1f\x8b\x08\x00", 4) + std::string(100, 'y'));
  std::vector<std::string> names;
  std::string complaints;
  for (int i = 0; i < 100; ++i) {
    const std::string name = i % 2 ? "looks.gz" : "plain.bin";
    names.push_back(name);
    complaints += "romid: " + name + ": is NOT a valid NGP rom\n";
  }
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(std::string(threads) + " threads");
    std::vector<std::string> args{"--threads", threads};
    args.insert(args.end(), names.begin(), names.end());
    RunOptions options;
    options.descriptors = 4;
    const Outcome outcome = runRomidWith(args, dir.path(), options);
    expectFinished(outcome);
    EXPECT_EQ(outcome.standardOutput, "");
    const std::string said = "romid: cannot load the archive library: ";
    ASSERT_EQ(outcome.standardError.substr(0, complaints.size()), complaints);
    EXPECT_EQ(outcome.standardError.substr(complaints.size(), said.size()), said);
    EXPECT_EQ(std::count(outcome.standardError.begin(), outcome.standardError.end(), '\n'), 101);
  }
}

// ---------------------------------------------------------------------------
// Devices named as ROMs and as response files.

TEST(HostileDevices, DevZeroAndDevNullDoNotHang) {
  TempDir dir;
  RunOptions options;
  options.seconds = 10;
  Outcome outcome = runRomidWith({"/dev/zero", "/dev/null", "/dev/zero"}, dir.path(), options);
  expectFinished(outcome);
  EXPECT_EQ(outcome.standardOutput, "");
  EXPECT_EQ(outcome.standardError,
            "romid: /dev/zero: is NOT a valid NGP rom\n"
            "romid: error reading NGP header in file: /dev/null (#1)\n"
            "romid: /dev/zero: is NOT a valid NGP rom\n");

  // As response files: none holds words (a device that never ends is read
  // only as far as a seek to its end reaches), so nothing remains to
  // inspect and the usage text is printed.
  for (const char* word : {"@/dev/null", "@/dev/zero", "@/dev/urandom"}) {
    SCOPED_TRACE(word);
    outcome = runRomidWith({word}, dir.path(), options);
    expectFinished(outcome);
    EXPECT_EQ(outcome.standardOutput.rfind("romid, ver " ROMID_VERSION " -- ", 0), 0u)
        << outcome.standardOutput.substr(0, 200);
    EXPECT_EQ(outcome.standardError, "");
  }
}

// ---------------------------------------------------------------------------
// Standard output that cannot be written.

// A directory of 3,000 ROMs (about 150 KB of summary lines, more than a pipe
// holds) and the arguments that name them between missing files.
struct ManyRoms {
  TempDir dir;
  std::vector<std::string> args{"missing-first", "*.ngp", "missing-last"};
  std::string firstLine;
  std::string complaints = openComplaint("missing-first") + openComplaint("missing-last");
  ManyRoms() {
    for (int i = 0; i < 3000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "r%04d.ngp", i);
      dir.writeFile(name, romImage({.title = "MANY", .catalogue = static_cast<unsigned>(i)}));
      if (i == 0) firstLine = summaryLine(name, "MANY", 0);
    }
  }
};

// A failed write to standard output changes none of the remaining work,
// but it ends the run with one message and status 1.
void expectWriteError(const Outcome& outcome, const std::string& complaints, int error) {
  EXPECT_FALSE(outcome.timedOut) << "killed after the deadline";
  EXPECT_EQ(outcome.signal, 0) << "ended by signal " << outcome.signal;
  EXPECT_EQ(outcome.exitStatus, 1);
  EXPECT_EQ(outcome.standardError,
            complaints + "romid: write error: " + std::strerror(error) + "\n");
}

TEST(HostileOutput, StandardOutputClosedOrFull) {
  ManyRoms many;
  for (Output output : {Output::closed, Output::deviceFull}) {
    SCOPED_TRACE(output == Output::closed ? "closed" : "/dev/full");
    RunOptions options;
    options.output = output;
    const Outcome outcome = runRomidWith(many.args, many.dir.path(), options);
    expectWriteError(outcome, many.complaints, output == Output::closed ? EBADF : ENOSPC);
  }
}

TEST(HostileOutput, PipeIntoHeadEndsQuietly) {
  ManyRoms many;
  RunOptions options;
  options.output = Output::head;
  Outcome outcome = runRomidWith(many.args, many.dir.path(), options);
  EXPECT_FALSE(outcome.timedOut);
  EXPECT_EQ(outcome.standardOutput, many.firstLine);
  // SIGPIPE keeps its default action: romid ends as command-line tools do.
  EXPECT_EQ(outcome.signal, SIGPIPE);
  EXPECT_EQ(outcome.standardError.substr(0, openComplaint("missing-first").size()),
            openComplaint("missing-first"));

  // With SIGPIPE ignored the writes fail with EPIPE: all the work is still
  // done, and the failure is reported once at the end.
  options.ignoreSigpipe = true;
  outcome = runRomidWith(many.args, many.dir.path(), options);
  EXPECT_EQ(outcome.standardOutput, many.firstLine);
  expectWriteError(outcome, many.complaints, EPIPE);
}

// Two runs appending to one log at once never split each other's lines:
// every block romid writes ends at a line end.
TEST(HostileOutput, TwoRunsAppendingToOneLogKeepWholeLines) {
  ManyRoms many;
  const Outcome alone = runRomidWith(many.args, many.dir.path());
  ASSERT_EQ(alone.exitStatus, 0);
  std::vector<std::string> expected;
  for (const std::string& line : linesOf(alone.standardOutput)) {
    expected.push_back(line);
    expected.push_back(line);
  }
  std::sort(expected.begin(), expected.end());
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string log = many.dir.path() + "/log" + std::to_string(round);
    RunOptions options;
    options.output = Output::append;
    options.outputPath = log;
    Outcome outcomes[2];
    std::thread other([&] { outcomes[1] = runRomidWith(many.args, many.dir.path(), options); });
    outcomes[0] = runRomidWith(many.args, many.dir.path(), options);
    other.join();
    for (const Outcome& outcome : outcomes) EXPECT_EQ(outcome.exitStatus, 0);
    std::vector<std::string> lines = linesOf(readFileBytes(log));
    std::sort(lines.begin(), lines.end());
    EXPECT_TRUE(lines == expected) << "lines split or lost";
  }
}

}  // namespace
}  // namespace romid
