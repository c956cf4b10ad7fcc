// romid with several threads reading headers ahead: the same bytes in the
// same order as with one, whatever the names are and whatever the system
// runs short of. Standard output and the error stream go through one pipe
// here, so the order of lines across the two streams is seen too.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/archive_builder.h"
#include "support/rom_image.h"
#include "support/run_binary.h"

namespace romid {
namespace {

// romid's two streams through one pipe, with threadOption ("" for none) as
// the leading words, run in directory.
RunResult runMerged(const std::vector<std::string>& threadOption, const std::vector<std::string>& names,
                    const std::string& directory, const std::string& limits = "") {
  // (The streams are joined before any limit: the shell needs descriptors
  // of its own for a redirection.)
  std::vector<std::string> argv{"sh", "-c", "exec 2>&1; " + limits + "exec \"$0\" \"$@\"", ROMID_BINARY};
  argv.insert(argv.end(), threadOption.begin(), threadOption.end());
  argv.insert(argv.end(), names.begin(), names.end());
  return runBinary("/bin/sh", argv, directory);
}

// Writes one file for each kind of record and returns the names of a run
// that goes through them in the given order of kinds.
struct Fixture {
  TempDir dir;
  Fixture() {
    dir.writeFile("good.ngp", romImage({.title = "GOOD", .catalogue = 7}));
    dir.writeFile("short.ngp", "0123456789");
    std::string invalid = romImage({.title = "INVALID", .catalogue = 1});
    invalid[49] = 1;
    dir.writeFile("invalid.ngp", invalid);
    dir.writeFile("type.ngp", romImage({.title = "TYPE", .catalogue = 1, .type = 0xAB}));
    dir.writeFile("empty.ngp", "");
    dir.mkdir("folder");
    for (int i = 0; i < 300; ++i)
      dir.writeFile("many/g" + std::to_string(i) + ".ngp",
                    romImage({.title = "G" + std::to_string(i), .catalogue = static_cast<unsigned>(i)}));
    // More members than a name may hold ahead, and one member.
    std::vector<std::pair<std::string, std::string>> members;
    for (int i = 0; i < 150; ++i)
      members.push_back({"m" + std::to_string(i) + ".ngp",
                         romImage({.title = "M" + std::to_string(i), .catalogue = 3}, 64 + i)});
    dir.writeFile("big.zip", makeZip(members));
    dir.writeFile("one.zip", makeZip({{"alone.ngp", romImage({.title = "ALONE"})}}));
  }
};

// Every line names the name it is about, in the names' order.
void expectNamesInOrder(const std::string& output, const std::vector<std::string>& names) {
  std::size_t at = 0;
  for (const std::string& name : names) {
    const std::size_t found = output.find(name, at);
    ASSERT_NE(found, std::string::npos) << name << " missing or out of order";
    at = found + name.size();
  }
}

TEST(ThreadsEndToEnd, SameBytesInTheSameOrderWithAnyThreadCount) {
  Fixture fixture;
  const std::vector<std::string> kinds = {"good.ngp", "missing.ngp", "short.ngp", "invalid.ngp",
                                          "type.ngp", "empty.ngp",   "folder",    "/dev/null"};
  struct Case {
    std::vector<std::string> names;
    const char* why;
  };
  std::vector<Case> cases(5);
  cases[0].why = "complaints of every kind among good lines";
  for (int i = 0; i < 400; ++i) {
    cases[0].names.push_back(i % 3 == 0 ? kinds[(i / 3) % kinds.size()]
                                        : "many/g" + std::to_string(i % 300) + ".ngp");
  }
  cases[1].why = "the same name twice, and again and again";
  for (int i = 0; i < 200; ++i) cases[1].names.push_back(i % 5 == 4 ? "short.ngp" : "good.ngp");
  cases[2].why = "a long run of good lines, one of complaints, good lines again";
  for (int i = 0; i < 300; ++i) cases[2].names.push_back("many/g" + std::to_string(i) + ".ngp");
  for (int i = 0; i < 100; ++i) cases[2].names.push_back("missing" + std::to_string(i));
  for (int i = 0; i < 100; ++i) cases[2].names.push_back("many/g" + std::to_string(i) + ".ngp");
  cases[3].why = "too few names for any thread";
  cases[3].names = {"many/g1.ngp", "missing.ngp", "good.ngp"};
  cases[4].why = "archives of many members among small ones: more records than are held ahead";
  for (int i = 0; i < 200; ++i)
    cases[4].names.push_back(i % 4 == 0 ? "big.zip" : i % 4 == 1 ? "one.zip" : "many/g" + std::to_string(i) + ".ngp");

  // With --hash every file is also read whole and digested on the thread
  // that inspects it.
  for (const bool hash : {false, true}) {
    SCOPED_TRACE(hash ? "--hash" : "headers only");
    const std::vector<std::string> extra = hash ? std::vector<std::string>{"--hash"}
                                                : std::vector<std::string>{};
    for (const Case& c : cases) {
      SCOPED_TRACE(c.why);
      std::vector<std::string> names = extra;
      names.insert(names.end(), c.names.begin(), c.names.end());
      const RunResult one = runMerged({"--threads", "1"}, names, fixture.dir.path());
      EXPECT_EQ(one.exitStatus, 0);
      expectNamesInOrder(one.standardOutput, c.names);
      for (const std::vector<std::string>& option :
           {std::vector<std::string>{"--threads", "8"}, std::vector<std::string>{"--threads", "1024"},
            std::vector<std::string>{}}) {
        SCOPED_TRACE(option.empty() ? "the default" : option[1]);
        const RunResult many = runMerged(option, names, fixture.dir.path());
        EXPECT_EQ(many.exitStatus, 0);
        EXPECT_TRUE(many.standardOutput == one.standardOutput) << many.standardOutput.substr(0, 2000);
      }
    }
  }
}

// Walks big enough for the walk's workers to start (a word's descents meet
// 128 directories or more): the same names in the same order as one thread
// gives, dumps and complaints alike.
TEST(ThreadsEndToEnd, AWalkOverManyDirectoriesGivesWhatOneThreadGives) {
  TempDir dir;
  for (int top = 0; top < 6; ++top) {
    for (int sub = 0; sub < 40; ++sub) {
      const std::string at = "tree/t" + std::to_string(top) + "/s" + std::to_string(sub) + "/";
      dir.writeFile(at + "g.ngp", romImage({.title = "G" + std::to_string(sub), .catalogue = 1}));
      if (sub % 7 == 0) dir.writeFile(at + "short.ngp", "short");
      if (sub % 5 == 0) dir.mkdir(at + "deeper/still");
    }
  }
  for (const char* word : {"tree/.../*.ngp", "tree/*/.../g.ngp", "tree/...", "tree/.../s1*"}) {
    SCOPED_TRACE(word);
    const RunResult one = runMerged({"--threads", "1"}, {word}, dir.path());
    EXPECT_EQ(one.exitStatus, 0);
    EXPECT_GT(one.standardOutput.size(), 1000u);
    for (const char* threads : {"2", "8"}) {
      SCOPED_TRACE(threads);
      const RunResult many = runMerged({"--threads", threads}, {word}, dir.path());
      EXPECT_EQ(many.exitStatus, 0);
      EXPECT_TRUE(many.standardOutput == one.standardOutput) << many.standardOutput.substr(0, 2000);
    }
  }
}

// A bad count stops the run before any name, with status 2.
TEST(ThreadsEndToEnd, ABadCountIsAUsageError) {
  Fixture fixture;
  for (const char* count : {"0", "1025", "x"}) {
    SCOPED_TRACE(count);
    const RunResult result = runRomid({"--threads", count, "good.ngp"}, fixture.dir.path());
    EXPECT_EQ(result.exitStatus, 2);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(result.standardError, "romid: --threads takes a number from 1 to 1024, not '" +
                                        std::string(count) + "'\nTry 'romid --help' for the options.\n");
  }
}

// A limit on descriptors never turns into a complaint: a worker that cannot
// open a file leaves it to its turn.
TEST(ThreadsEndToEnd, FewDescriptorsGiveTheSameOutput) {
#if defined(__SANITIZE_THREAD__)
  // There the workers keep the writing thread's descriptor table (the
  // sanitizer cannot follow a table of their own), so a worker's open file
  // can take the last descriptor the writing thread needs: not how romid runs.
  GTEST_SKIP() << "the workers share the writing thread's descriptors under this sanitizer";
#endif
  Fixture fixture;
  std::vector<std::string> names;
  std::string expected;
  for (int i = 0; i < 1000; ++i) {
    const std::string name = "many/g" + std::to_string(i % 300) + ".ngp";
    names.push_back(name);
    expected += summaryLine(name, "G" + std::to_string(i % 300), i % 300);
  }
  for (const char* threads : {"1", "8"}) {
    SCOPED_TRACE(threads);
    const RunResult result = runMerged({"--threads", threads}, names, fixture.dir.path(), "ulimit -n 8; ");
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_TRUE(result.standardOutput == expected) << result.standardOutput.substr(0, 2000);
  }
}

// Under any descriptor limit a walk gives what one thread gives: a walk
// worker that cannot open a directory (its own table a copy of one that
// was full) hands it back rather than losing the subtree. With four
// descriptors the process has one to spare. Each count runs several times,
// as the table's state when a worker takes its copy depends on timing.
TEST(ThreadsEndToEnd, AWalkUnderADescriptorLimitLosesNothing) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
#endif
  TempDir dir;
  for (int i = 0; i < 400; ++i) {
    const std::string at = "t/d" + std::to_string(i) + "/";
    dir.writeFile(at + "g.ngp", romImage({.title = "G", .catalogue = static_cast<unsigned>(i)}));
  }
  const RunResult one = runRomid({"--threads", "1", "t/.../*.ngp"}, dir.path());
  ASSERT_EQ(one.exitStatus, 0);
  ASSERT_EQ(std::count(one.standardOutput.begin(), one.standardOutput.end(), '\n'), 400);
  for (const char* threads : {"1", "2", "8"}) {
    for (int run = 0; run < 10; ++run) {
      SCOPED_TRACE(std::string(threads) + " threads, run " + std::to_string(run));
      RunOptions options;
      options.descriptors = 4;
      options.seconds = 120;
      const RunResult limited = runRomid({"--threads", threads, "t/.../*.ngp"}, dir.path(), {}, "", options);
      EXPECT_EQ(limited.exitStatus, 0) << limited.standardError;
      EXPECT_EQ(limited.standardError, "");
      ASSERT_TRUE(limited.standardOutput == one.standardOutput)
          << std::count(limited.standardOutput.begin(), limited.standardOutput.end(), '\n') << " lines";
    }
  }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// Under a limit on the address space no run ends by a signal, and more
// threads never do less than one: they start only where there is room for
// them, so a limit one thread works under gives eight threads' run the same
// bytes. Each run either does the work or gives the memory message.
TEST(ThreadsEndToEnd, LessMemoryMeansFewerThreadsNotLessWork) {
  TempDir dir;
  for (int top = 0; top < 12; ++top) {
    for (int sub = 0; sub < 100; ++sub) {
      dir.writeFile("tree/t" + std::to_string(top) + "/s" + std::to_string(sub) + "/g.ngp",
                    romImage({.title = "G", .catalogue = static_cast<unsigned>(sub)}));
    }
  }
  std::string list;
  for (int i = 0; i < 200000; ++i) list += "tree/t" + std::to_string(i % 12) + "/s" + std::to_string(i % 100) + "/g.ngp\n";
  dir.writeFile("names.txt", list);
  for (const char* word : {"tree/.../*", "@names.txt"}) {
    SCOPED_TRACE(word);
    const RunResult reference = runRomid({"--threads", "1", word}, dir.path());
    ASSERT_EQ(reference.exitStatus, 0);
    for (long mib : {8, 16, 24, 32, 40, 56, 80}) {
      SCOPED_TRACE(std::to_string(mib) + " MiB of address space");
      RunOptions options;
      options.memoryKiB = mib * 1024;
      options.seconds = 120;
      bool oneDid = false;
      for (const char* threads : {"1", "8"}) {
        SCOPED_TRACE(std::string(threads) + " threads");
        const RunResult run = runRomid({"--threads", threads, word}, dir.path(), {}, "", options);
        ASSERT_EQ(run.signal, 0) << run.standardError.substr(0, 500);
        const bool did = run.exitStatus == 0 && run.standardOutput == reference.standardOutput &&
                         run.standardError == reference.standardError;
        if (threads[0] == '1') oneDid = did;
        if (did) continue;
        EXPECT_FALSE(oneDid) << "one thread did the work, eight did not";
        if (run.exitStatus == 127) continue;  // too little room to load the program
        if (std::string(word) == "tree/.../*" && run.exitStatus == 0) {
          // The expansion gave up on the pattern for want of memory.
          EXPECT_EQ(run.standardError, "romid: unable to open input file: tree/.../*\n\n");
          continue;
        }
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_EQ(run.standardError.substr(run.standardError.size() > 31 ? run.standardError.size() - 31 : 0),
                  "No memory to gather arguments\r\n");
      }
    }
  }
}
#endif

// The descriptors open in one thread of process pid, as the paths they
// name.
[[maybe_unused]] std::vector<std::string> openPaths(pid_t pid, const std::string& thread) {
  std::vector<std::string> paths;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task/" + thread + "/fd";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    paths.push_back(std::filesystem::read_symlink(entry.path(), ignored).string());
  }
  return paths;
}

// While process pid's writing thread holds fifo open, each reading thread's
// descriptor table is its own (taken before the first name was delivered):
// the FIFO is in the writing thread's table and in no other.
void expectTablesOfTheirOwn(pid_t pid, const std::string& fifo) {
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
  // The lines before the FIFO are out a little before its open: wait for
  // that (for a minute at most).
  const auto holds = [&](const std::string& thread) {
    const std::vector<std::string> paths = openPaths(pid, thread);
    return std::find(paths.begin(), paths.end(), fifo) != paths.end();
  };
  for (int i = 0; i < 6000 && !holds(std::to_string(pid)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  int workers = 0;
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    const std::string thread = task.path().filename().string();
    const bool holdsFifo = holds(thread);
    if (thread == std::to_string(pid)) {
      EXPECT_TRUE(holdsFifo) << "the writing thread does not hold the FIFO";
    } else {
      ++workers;
      EXPECT_FALSE(holdsFifo) << "thread " << thread << " shares the writing thread's table";
    }
  }
  EXPECT_GT(workers, 0) << "no reading thread";
#else
  (void)pid;
  (void)fifo;
#endif
}

// A FIFO among the names is read in its turn, not ahead: the lines before it
// are out (and seen here) while nothing has been written to it yet, and the
// header written only then is what its line shows. Meanwhile each reading
// thread is seen to keep a descriptor table of its own.
TEST(ThreadsEndToEnd, AFifoIsReadInItsTurn) {
  Fixture fixture;
  const std::string fifo = fixture.dir.path() + "/fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Held open for reading and writing: romid's open finds a writer, so its
  // read waits for the header rather than meeting the end.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);

  std::vector<std::string> names;
  for (int i = 0; i < 100; ++i) names.push_back("many/g" + std::to_string(i) + ".ngp");
  names.push_back("missing.ngp");  // its complaint flushes the lines before it
  names.push_back("fifo");
  // More names after it than the window holds: the workers are still
  // there, waiting for room, while the writing thread waits for the FIFO.
  for (int i = 100; i < 2300; ++i) names.push_back("many/g" + std::to_string(i % 300) + ".ngp");
  std::string before;
  for (int i = 0; i < 100; ++i) before += summaryLine(names[i], "G" + std::to_string(i), i);
  before += "romid: unable to open input file: missing.ngp\n\n";
  std::string after = summaryLine("fifo", "FIFO", 99);
  for (int i = 100; i < 2300; ++i)
    after += summaryLine(names[i + 2], "G" + std::to_string(i % 300), i % 300);

  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  std::vector<std::string> argvStrings{ROMID_BINARY, "--threads", "8"};
  argvStrings.insert(argvStrings.end(), names.begin(), names.end());
  std::vector<char*> argv;
  for (std::string& s : argvStrings) argv.push_back(s.data());
  argv.push_back(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::chdir(fixture.dir.path().c_str()) != 0 || ::dup2(out[1], 1) < 0 || ::dup2(out[1], 2) < 0)
      ::_exit(127);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);

  // Reads what romid writes until want bytes have come, the end, or ten
  // seconds without a byte.
  std::string seen;
  const auto readUntil = [&](std::size_t want) {
    while (seen.size() < want) {
      pollfd ready{out[0], POLLIN, 0};
      if (::poll(&ready, 1, 10000) <= 0) return;
      char buffer[4096];
      const ssize_t n = ::read(out[0], buffer, sizeof buffer);
      if (n <= 0) return;
      seen.append(buffer, static_cast<std::size_t>(n));
    }
  };
  readUntil(before.size());
  EXPECT_TRUE(seen == before) << seen.substr(0, 2000);
  expectTablesOfTheirOwn(child, fifo);
  const std::string header = romImage({.title = "FIFO", .catalogue = 99});
  ASSERT_EQ(::write(writer, header.data(), header.size()), static_cast<ssize_t>(header.size()));
  readUntil(before.size() + after.size() + 1);
  if (seen.size() < before.size() + after.size()) ::kill(child, SIGKILL);  // stuck
  ::close(writer);
  ::close(out[0]);
  int status = -1, signal = 0;
  awaitChild(child, status, signal);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(seen == before + after) << seen.substr(before.size(), 2000);
}

}  // namespace
}  // namespace romid
