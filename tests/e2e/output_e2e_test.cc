// The built romid's output where scripts and terminals meet it: the order of
// both streams in one log, write errors, control bytes on a terminal, JSON
// Lines and the options.
#include <fcntl.h>
#include <sys/stat.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/options.h"
#include "romid/version.h"
#include "support/read_file.h"
#include "support/rom_image.h"
#include "support/run_binary.h"

namespace romid {
namespace {

using Json = nlohmann::ordered_json;

constexpr long long mbit = 131072;

// romid run by sh with the script's redirections: "$0" is romid, "$@" args.
RunResult runThroughShell(const std::string& script, const std::vector<std::string>& args,
                          const std::string& directory) {
  std::vector<std::string> argv = {"sh", "-c", script, ROMID_BINARY};
  const std::vector<std::string> leading = leadingTestOptions();
  argv.insert(argv.end(), leading.begin(), leading.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return runBinary("/bin/sh", argv, directory);
}

// A folder of dumps: good1, good2, bad (not a dump), short, and nothing named
// missing; each name's line on the stream it goes to.
struct Collection {
  TempDir dir;
  std::map<std::string, std::string> lines;
  Collection() {
    dir.writeFile("good1", romImage({"ONE", 1}));
    dir.writeFile("good2", romImage({"TWO", 2}));
    dir.writeFile("bad", std::string(64, 'x'));
    dir.writeFile("short", "0123456789");
    lines = {{"good1", summaryLine("good1", "ONE", 1)},
             {"good2", summaryLine("good2", "TWO", 2)},
             {"bad", "romid: bad: is NOT a valid NGP rom\n"},
             {"short", "romid: error reading NGP header in file: short (#1)\n"},
             {"missing", "romid: unable to open input file: missing\n\n"}};
  }
  std::string expected(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& name : names) all += lines.at(name);
    return all;
  }
};

TEST(OutputOrder, OneStreamForBothKeepsTheNamesOrder) {
  Collection c;
  std::vector<std::string> many;
  for (int i = 0; i < 500; ++i) many.push_back(i % 3 == 0 ? "good1" : i % 3 == 1 ? "missing" : "good2");
  struct Case {
    std::vector<std::string> names;
    const char* why;
  };
  const Case cases[] = {
      {{"good1", "missing", "good2"}, "a complaint between two lines"},
      {{"missing", "good1", "bad", "good2", "short"}, "complaints of every kind"},
      {{"good1", "good2", "bad"}, "a complaint after lines still buffered"},
      {{"bad", "short", "missing"}, "complaints only"},
      {many, "hundreds, alternating"},
      {{std::string(3000, 'n'), "good1"}, "a complaint longer than any fixed buffer"},
  };
  c.lines[std::string(3000, 'n')] = "romid: unable to open input file: " + std::string(3000, 'n') + "\n\n";
  for (const Case& t : cases) {
    SCOPED_TRACE(t.why);
    // Through a pipe, and through a file (both fully buffered streams).
    RunResult result = runThroughShell("exec \"$0\" \"$@\" 2>&1", t.names, c.dir.path());
    EXPECT_EQ(result.standardOutput, c.expected(t.names));
    EXPECT_EQ(result.exitStatus, 0);
    result = runThroughShell("\"$0\" \"$@\" >log 2>&1; s=$?; cat log; exit $s", t.names, c.dir.path());
    EXPECT_EQ(result.standardOutput, c.expected(t.names));
    EXPECT_EQ(result.exitStatus, 0);
  }
}

// Two runs writing complaints into one pipe at once: each complaint is one
// write, so no line is ever split by the other run's.
TEST(OutputOrder, ComplaintsOfTwoRunsSharingAStreamStayWhole) {
  Collection c;
  const std::vector<std::string> names(2000, "bad");
  const RunResult result =
      runThroughShell("\"$0\" \"$@\" 2>&1 & \"$0\" \"$@\" 2>&1; wait", names, c.dir.path());
  std::size_t count = 0;
  for (std::size_t start = 0, end; start < result.standardOutput.size(); start = end + 1, ++count) {
    end = result.standardOutput.find('\n', start);
    ASSERT_EQ(result.standardOutput.substr(start, end - start + 1), c.lines.at("bad")) << "line " << count;
  }
  EXPECT_EQ(count, 2 * names.size());
}

TEST(OutputErrors, AFailedWriteEndsWithOneMessageAndStatusOne) {
  Collection c;
  const std::string full = std::string("romid: write error: ") + std::strerror(ENOSPC) + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
    int status;
    const char* why;
  };
  const Case cases[] = {
      {{"good1"}, full, 1, "one line: only the final flush fails"},
      {{"missing", "good1", "bad", "good2"}, c.expected({"missing", "bad"}) + full, 1,
       "the flush before a complaint fails; the work goes on"},
      {{"bad", "missing"}, c.expected({"bad", "missing"}), 0, "nothing written: nothing failed"},
      {{"--json", "missing", "good1"}, full, 1, "JSON Lines"},
      {{}, full, 1, "the usage text"},
      {{"--help"}, full, 1, "--help"},
      {{"--version"}, full, 1, "--version"},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.why);
    const RunResult result = runThroughShell("exec \"$0\" \"$@\" >/dev/full", t.args, c.dir.path());
    EXPECT_EQ(result.standardError, t.err);
    EXPECT_EQ(result.exitStatus, t.status);
  }
}

// Standard output into a file on a file system with room for 8 KiB: the
// report is cut short, every name is still inspected, and the end says so.
TEST(OutputErrors, AFullFileSystem) {
  Collection c;
  std::vector<std::string> names;
  std::string report;
  for (int i = 0; i < 400; ++i) {
    names.push_back(i == 399 ? "missing" : "good1");
    report += c.lines.at(names.back());
  }
  c.dir.mkdir("small");
  // A private mount namespace (as root, or as a user namespace's root).
  std::vector<std::string> argv = {
      "unshare", "-rm", "sh", "-c",
      "mount -t tmpfs -o size=8k tmpfs small || exit 77; \"$0\" \"$@\" >small/out; s=$?; "
      "wc -c <small/out >&2; exit $s",
      ROMID_BINARY};
  const std::vector<std::string> leading = leadingTestOptions();
  argv.insert(argv.end(), leading.begin(), leading.end());
  argv.insert(argv.end(), names.begin(), names.end());
  const RunResult result = runBinary("/usr/bin/unshare", argv, c.dir.path());
  if (result.exitStatus == 77 || result.exitStatus == 127 ||
      result.standardError.find("unshare: ") != std::string::npos)
    GTEST_SKIP() << "no private mount of a small file system here: " << result.standardError;
  EXPECT_EQ(result.exitStatus, 1);
  // The complaint for the last name, the write error, then the size kept.
  const std::string full = std::string("romid: write error: ") + std::strerror(ENOSPC) + "\n";
  EXPECT_EQ(result.standardError.substr(0, c.lines.at("missing").size() + full.size()),
            c.lines.at("missing") + full);
  EXPECT_LT(std::stoul(result.standardError.substr(c.lines.at("missing").size() + full.size())),
            report.size());
}

// What a terminal shows: romid's streams on the slave side of a pseudo-
// terminal in raw mode (no line-end translation), read from the master; with
// errorFile, the error stream goes to that file instead.
struct TerminalRun {
  std::string shown;
  int status = -1;
};

TerminalRun runOnTerminal(const std::vector<std::string>& args, const std::string& directory,
                          const std::string& errorFile = "") {
  std::vector<std::string> words = {ROMID_BINARY};
  const std::vector<std::string> leading = leadingTestOptions();
  words.insert(words.end(), leading.begin(), leading.end());
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  struct termios raw {};
  ::cfmakeraw(&raw);
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, &raw, nullptr);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    if (::chdir(directory.c_str()) != 0) ::_exit(126);
    if (!errorFile.empty()) {
      const int fd = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  TerminalRun run;
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      run.shown.append(buffer, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO: the last slave descriptor is closed
    }
  }
  ::close(master);
  int signal = 0;
  awaitChild(pid, run.status, signal);
  return run;
}

// The usage lines as a stream other than the Windows console gets them.
std::string usageLines() {
  std::string usage;
  for (const char* const* line = usageText; *line != nullptr; ++line) usage.append(*line) += '\n';
  return usage;
}

TEST(OutputTerminal, ControlBytesAreEscapedOnATerminalOnly) {
  TempDir dir;
  const std::string escName = "esc\x1b[2J.ngp";
  const std::string crName = "cr\rdel\x7f.ngp";
  const std::string plainName = "back\\slash \xc3\xa9 \x83\x51.ngp";
  dir.writeFile(escName, romImage({"A\x1b[31mB\x7f\x01", 1}));
  dir.writeFile(crName, std::string(64, '\x1b'));
  dir.writeFile(plainName, romImage({"\\\xe9\xff", 2}));
  const std::vector<std::string> names = {escName, crName, plainName, "tab\t\n.ngp"};

  const std::string escLine = "romid: esc\\x1b[2J.ngp: \"A\\x1b[31mB\\x7f\\x01\" (#1) Colour 0 Mbit, Ver 1\n";
  const std::string crLine = "romid: cr\\x0ddel\\x7f.ngp: is NOT a valid NGP rom\n";
  const std::string plainLine = summaryLine(plainName, "\\\xe9\xff", 2);
  const std::string tabLine = "romid: unable to open input file: tab\\x09\\x0a.ngp\n\n";
  TerminalRun shown = runOnTerminal(names, dir.path());
  EXPECT_EQ(shown.shown, escLine + crLine + plainLine + tabLine);
  EXPECT_EQ(shown.status, 0);

  // Standard output on the terminal, the error stream into a file: each
  // stream is judged on its own.
  shown = runOnTerminal(names, dir.path(), dir.path() + "/err");
  EXPECT_EQ(shown.shown, escLine + plainLine);
  EXPECT_EQ(readFileBytes(dir.path() + "/err"), "romid: " + crName + ": is NOT a valid NGP rom\n"
                                "romid: unable to open input file: tab\t\n.ngp\n\n");

  // The gathering's complaint about a name is shown the same way.
  dir.writeFile("loop\x1b", "@loop\x1b");
  shown = runOnTerminal({"@loop\x1b"}, dir.path());
  EXPECT_EQ(shown.shown, "romid: loop\\x1b: response file includes itself\n" + usageLines());

  // So is a DAT's, the words it quotes included.
  dir.writeFile("esc\x1b.dat", "game ( name g )\n\x1b]2;x name");
  shown = runOnTerminal({"--dat", "esc\x1b.dat", escName}, dir.path());
  EXPECT_EQ(shown.shown, "romid: esc\\x1b.dat: line 2: expected '(' after \\x1b]2;x\n");

  // Through pipes every byte is as it is.
  const RunResult piped = runRomid(names, dir.path());
  EXPECT_EQ(piped.standardOutput, summaryLine(escName, "A\x1b[31mB\x7f\x01", 1) + plainLine);
  EXPECT_EQ(piped.standardError, "romid: " + crName + ": is NOT a valid NGP rom\n"
                                 "romid: unable to open input file: tab\t\n.ngp\n\n");
}

// What a terminal leaves on the screen of raw bytes: a carriage return goes
// back to the line's start, later bytes overwrite earlier ones, and blanks
// at a line's end are not seen.
std::string screenOf(const std::string& raw) {
  std::string screen, line;
  std::size_t column = 0;
  const auto endLine = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    screen += line;
    line.clear();
    column = 0;
  };
  for (const char c : raw) {
    if (c == '\r') {
      column = 0;
    } else if (c == '\n') {
      endLine();
      screen += '\n';
    } else {
      if (column < line.size()) line[column] = c;
      else line.push_back(c);
      ++column;
    }
  }
  endLine();
  return screen;
}

TEST(OutputTerminal, ProgressOfWholeReadsOnATerminalErrorStreamOnly) {
  TempDir dir;
  const std::string fifo = dir.path() + "/slow\x1b.ngp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The dump comes through a FIFO in two halves a third of a second apart,
  // so the display is due while romid waits for the second.
  const auto runWithSlowDump = [&](const std::string& errorFile) {
    const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    if (writer < 0) throw std::runtime_error("cannot open the FIFO");
    std::thread feed([writer] {
      const std::string half = romImage({"SLOW", 7}, 1 << 20);
      for (int i = 0; i < 2; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(350));
        for (std::size_t done = 0; done < half.size();) {
          const ssize_t n = ::write(writer, half.data() + done, half.size() - done);
          if (n <= 0) break;
          done += static_cast<std::size_t>(n);
        }
      }
      ::close(writer);
    });
    TerminalRun run = runOnTerminal({"--hash", "slow\x1b.ngp"}, dir.path(), errorFile);
    feed.join();
    return run;
  };

  // The error stream into a file: no display there, and standard output on
  // the terminal gets the report alone.
  const TerminalRun quiet = runWithSlowDump(dir.path() + "/err");
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(readFileBytes(dir.path() + "/err"), "");
  ASSERT_EQ(std::count(quiet.shown.begin(), quiet.shown.end(), '\n'), 2) << quiet.shown;
  EXPECT_EQ(quiet.shown.find('\r'), std::string::npos);
  // Read to its end, the FIFO's size is known: 2 MiB.
  EXPECT_EQ(quiet.shown.rfind("romid: slow\\x1b.ngp: \"SLOW\" (#7) Colour 16 Mbit, Ver 1\n    crc32=", 0), 0u)
      << quiet.shown;

  // Both streams on the terminal: the display was drawn, with the name
  // escaped, and erased, so the screen shows the same report.
  const TerminalRun shown = runWithSlowDump("");
  EXPECT_EQ(shown.status, 0);
  EXPECT_NE(shown.shown.find("\r0 of 1 name, 1."), std::string::npos) << shown.shown;
  EXPECT_NE(shown.shown.find(" MiB/s: slow\\x1b.ngp"), std::string::npos) << shown.shown;
  EXPECT_EQ(shown.shown.find('\x1b'), std::string::npos);
  EXPECT_EQ(screenOf(shown.shown), quiet.shown);
}

TEST(OutputJson, OneRecordPerNameInOrderAndNothingOnTheErrorStream) {
  TempDir dir;
  dir.writeFile("colour.ngp", romImage({"COLOUR GAME", 258, 3}, 2 * mbit));
  dir.writeFile("mono.ngp", romImage({"MONO", 7, 0, 0x00, 0xFFFFFFFF}));
  dir.writeFile("type.ngp", romImage({"TYPE", 9, 2, 0xAB, 0x200000}));
  dir.writeFile("invalid.ngp", romImage({"LOW", 1, 1, 0x10, 0x1FFFFF}));
  dir.writeFile("short1", std::string(27, 'a'));
  dir.writeFile("short2", std::string(47, 'a'));
  dir.writeFile("short3", std::string(63, 'a'));
  dir.writeFile("\xe9t\xe9.ngp", romImage({"A\xe9", 5}));
  dir.writeFile("quote\"\x1b.ngp", romImage({"Q\"\\\x1b", 6}));
  dir.mkdir("folder");

  struct Case {
    std::string name;
    Json expected;
  };
  const Case cases[] = {
      {"colour.ngp", {{"name", "colour.ngp"}, {"status", "ok"}, {"title", "COLOUR GAME"}, {"catalogue", 258},
                      {"version", 3}, {"type", 16}, {"start_address", 0x200000}, {"console", "colour"},
                      {"size", 2 * mbit}, {"mbit", 2}}},
      {"mono.ngp", {{"name", "mono.ngp"}, {"status", "ok"}, {"title", "MONO"}, {"catalogue", 7}, {"version", 0},
                    {"type", 0}, {"start_address", 0xFFFFFFFFu}, {"console", "mono"}, {"size", 64}, {"mbit", 0}}},
      {"type.ngp", {{"name", "type.ngp"}, {"status", "bad_type"}, {"title", "TYPE"}, {"catalogue", 9},
                    {"version", 2}, {"type", 0xAB}, {"start_address", 0x200000}}},
      {"invalid.ngp", {{"name", "invalid.ngp"}, {"status", "not_rom"}}},
      {"short1", {{"name", "short1"}, {"status", "short"}, {"header_error", 1}}},
      {"short2", {{"name", "short2"}, {"status", "short"}, {"header_error", 2}}},
      {"short3", {{"name", "short3"}, {"status", "short"}, {"header_error", 3}}},
      {"missing", {{"name", "missing"}, {"status", "unopenable"}}},
      {"folder", {{"name", "folder"}, {"status", "unopenable"}}},
      {"", {{"name", ""}, {"status", "unopenable"}}},
      {"\xe9t\xe9.ngp", {{"name", "\xEF\xBF\xBDt\xEF\xBF\xBD.ngp"}, {"name_hex", "e974e92e6e6770"}, {"status", "ok"},
                         {"title", "A\xEF\xBF\xBD"}, {"title_hex", "41e9"}, {"catalogue", 5},
                         {"version", 1}, {"type", 16}, {"start_address", 0x200000}, {"console", "colour"},
                         {"size", 64}, {"mbit", 0}}},
      {"quote\"\x1b.ngp", {{"name", "quote\"\x1b.ngp"}, {"status", "ok"}, {"title", "Q\"\\\x1b"}, {"catalogue", 6},
                           {"version", 1}, {"type", 16}, {"start_address", 0x200000}, {"console", "colour"},
                           {"size", 64}, {"mbit", 0}}},
      // A pipe has no size.
      {"/dev/stdin", {{"name", "/dev/stdin"}, {"status", "ok"}, {"title", "PIPE"}, {"catalogue", 4},
                      {"version", 1}, {"type", 16}, {"start_address", 0x200000}, {"console", "colour"},
                      {"size", nullptr}, {"mbit", 0}}},
  };
  std::vector<std::string> args = {"--json"};
  for (const Case& c : cases) args.push_back(c.name);
  const RunResult result =
      runRomid(args, dir.path(), {}, romImage({"PIPE", 4}, mbit, 'p'));
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.exitStatus, 0);
  std::vector<std::string> lines;
  for (std::size_t start = 0, end; start < result.standardOutput.size(); start = end + 1) {
    end = result.standardOutput.find('\n', start);
    ASSERT_NE(end, std::string::npos) << "the last record has its line end";
    lines.push_back(result.standardOutput.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const Json parsed = Json::parse(lines[i]);
    EXPECT_EQ(parsed, cases[i].expected);
    EXPECT_EQ(parsed.dump(), cases[i].expected.dump()) << "fields in this order";
  }
}

// Enough names for worker threads, which then make the records too: the
// same lines, in the same order, as one thread makes.
TEST(OutputJson, RecordsMadeAheadOnWorkersComeOutTheSame) {
  Collection c;
  std::vector<std::string> names;
  for (int i = 0; i < 600; ++i) names.push_back(i % 4 == 0 ? "good1" : i % 4 == 1 ? "bad" : i % 4 == 2 ? "missing" : "good2");
  // Run as given, whatever thread count the suite itself runs with.
  const auto run = [&](const char* threads) {
    std::vector<std::string> argv = {ROMID_BINARY, "--threads", threads, "--json"};
    argv.insert(argv.end(), names.begin(), names.end());
    return runBinary(ROMID_BINARY, argv, c.dir.path());
  };
  const RunResult alone = run("1");
  const RunResult workers = run("8");
  EXPECT_EQ(std::count(alone.standardOutput.begin(), alone.standardOutput.end(), '\n'), 600);
  EXPECT_EQ(workers.standardOutput, alone.standardOutput);
  EXPECT_EQ(workers.standardError, "");
  EXPECT_EQ(workers.exitStatus, 0);
}

TEST(OutputOptions, OnlyExactLeadingWordsThatNameNoFile) {
  TempDir dir;
  dir.writeFile("a.ngp", romImage({"A", 1}));
  dir.writeFile("list", "--json a.ngp");
  const std::string aLine = summaryLine("a.ngp", "A", 1);
  const std::string aJson = "{\"name\":\"a.ngp\",\"status\":\"ok\",\"title\":\"A\",\"catalogue\":1,\"version\":1,"
                            "\"type\":16,\"start_address\":2097152,\"console\":\"colour\",\"size\":64,\"mbit\":0}\n";
  const auto unopenable = [](const std::string& name) {
    return "romid: unable to open input file: " + name + "\n\n";
  };
  const std::string usage = usageLines();
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
    const char* why;
  };
  const Case cases[] = {
      {{"--help"}, helpText(), "", 0, "--help"},
      {{"--help", "a.ngp"}, helpText(), "", 0, "--help inspects nothing"},
      {{"--version"}, versionText(), "", 0, "--version"},
      {{"--json", "a.ngp"}, aJson, "", 0, "--json"},
      {{}, usage, "", 0, "no names: the usage text"},
      {{"--hash"}, usage, "", 0, "options but no names: the usage text"},
      {{"--json"}, "", "", 0, "--json over no names: nothing"},
      {{"--", "--json"}, "", unopenable("--json"), 0, "after --, a name"},
      {{"a.ngp", "--json"}, aLine, unopenable("--json"), 0, "after a name, a name"},
      {{"--json", "--", "--", "a.ngp"}, "{\"name\":\"--\",\"status\":\"unopenable\"}\n" + aJson, "", 0,
       "only the first -- ends them"},
      {{"-"}, "", unopenable("-"), 0, "a lone dash"},
      {{"-h"}, "", unopenable("-h"), 0, "no short forms"},
      {{"--foo", "a.ngp"}, aLine, unopenable("--foo"), 0, "an unknown word is a name"},
      {{"--JSON"}, "", unopenable("--JSON"), 0, "case counts"},
      {{"--json=yes"}, "", unopenable("--json=yes"), 0, "no attached values"},
      {{"@list"}, aLine, unopenable("--json"), 0, "a response file never gives options"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RunResult result = runRomid(c.args, dir.path());
    EXPECT_EQ(result.standardOutput, c.out);
    EXPECT_EQ(result.standardError, c.err);
    EXPECT_EQ(result.exitStatus, c.status);
  }
  EXPECT_EQ(versionText().rfind("romid " ROMID_VERSION "\n", 0), 0u);

  // A file named like an option is a name, as the shell's "*" gives it.
  dir.writeFile("--json", romImage({"FILE", 2}));
  dir.writeFile("--", romImage({"DASHES", 3}));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--", "--json", "a.ngp", "list"}, {"*"}}) {
    const RunResult result = runRomid(args, dir.path());
    EXPECT_EQ(result.standardOutput, summaryLine("--", "DASHES", 3) + summaryLine("--json", "FILE", 2) + aLine);
    EXPECT_EQ(result.standardError, "romid: error reading NGP header in file: list (#1)\n");
  }
  const RunResult result = runRomid({"./--json", "--json"}, dir.path());
  EXPECT_EQ(result.standardOutput, summaryLine("./--json", "FILE", 2) + summaryLine("--json", "FILE", 2));
}

}  // namespace
}  // namespace romid
