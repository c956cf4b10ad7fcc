// Allocation failures during gathering, for real: the global operator new is
// replaced so that, once armed, it fails after a given number of successful
// allocations. Each case runs in a child process, since a failure ends it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "cmdline/arguments.h"
#include "support/fake_environment.h"
#include "support/memory_file_system.h"
#include "support/word_lists.h"

namespace {

// -1: not armed. Otherwise the number of allocations that still succeed;
// after them every allocation fails, or only the next one when failOnce.
long allowance = -1;
bool failOnce = false;
long allocations = 0;

void* allocate(std::size_t size) {
  if (allowance == 0) {
    if (failOnce) allowance = -1;
    return nullptr;
  }
  if (allowance > 0) --allowance;
  ++allocations;
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// A request that cannot be met must come back as a null pointer here, as it
// does without the sanitizer, rather than end the test.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }
#endif

void* operator new(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
// Out of line: inlined into a new-expression's clean-up, the free() inside
// is taken by the compiler for a free() of memory from operator new and
// reported as a mismatch (-Wmismatched-new-delete at -O2).
[[gnu::noinline]] void operator delete(void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
[[gnu::noinline]] void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

namespace romid {
namespace {

const std::string kMessage = "No memory to gather arguments\r\n";

struct Outcome {
  int status = -1;
  std::string output;
  std::string errors;
};

std::string readAll(int fd) {
  std::string bytes;
  char block[4096];
  ssize_t got;
  while ((got = ::read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(got));
  ::close(fd);
  return bytes;
}

// Gathers in a child with the allocator armed to fail after `allowed`
// allocations (-1: never), from then on or only once. A child that gathers prints the entries one per
// line. Something is put in the stdout buffer first, to show that the memory
// message's exit flushes nothing.
Outcome gatherInChild(long allowed, bool once = false) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  std::fflush(stdout);
  pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    MemoryFileSystem fileSystem;
    fileSystem.addFile("a.ngp");
    fileSystem.addFile("b.ngp");
    fileSystem.addFile("outer", "one \"two words\" @inner *.ngp");
    fileSystem.addFile("inner", std::string("x\0y\0", 4));
    FakeEnvironment environment;
    TextSource source("first @outer last");
    std::fputs("unflushed ", stdout);
    allocations = 0;
    failOnce = once;
    allowance = allowed;
    ArgumentList list = gatherArguments(source, fileSystem, environment);
    long used = allocations;
    allowance = -1;
    for (int i = 0; i < list.count; ++i) std::printf("%s\n", list.entries[i]);
    std::printf("allocations %ld\n", used);
    std::fflush(stdout);
    ::_exit(0);
  }
  ::close(out[1]);
  ::close(err[1]);
  Outcome outcome;
  outcome.errors = readAll(err[0]);
  outcome.output = readAll(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

const std::string kGathered =
    "unflushed c:/romid.exe\nfirst\none\ntwo words\nx\ny\na.ngp\nb.ngp\nlast\n";
const std::string kPatternKept = "unflushed c:/romid.exe\nfirst\none\ntwo words\nx\ny\n*.ngp\nlast\n";

// The allocation points of one full gathering: every one when there are few,
// else a spread; total is the number of allocations it makes.
std::set<long> allocationPoints(long& total) {
  Outcome full = gatherInChild(-1);
  EXPECT_EQ(full.status, 0);
  EXPECT_EQ(full.errors, "");
  EXPECT_EQ(full.output.rfind(kGathered, 0), 0u) << full.output;
  total = std::stol(full.output.substr(full.output.rfind(' ') + 1));
  EXPECT_GT(total, 10);
  std::set<long> points;
  for (long n = 0; n < total; n += total <= 400 ? 1 : total / 200) points.insert(n);
  points.insert(total - 1);
  return points;
}

TEST(GatherMemory, MemoryRunningOutEndsWithTheMessageAndStatus1) {
  long total = 0;
  for (long n : allocationPoints(total)) {
    SCOPED_TRACE("allocations fail from number " + std::to_string(n) + " of " + std::to_string(total));
    Outcome outcome = gatherInChild(n);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.errors, kMessage);
    EXPECT_EQ(outcome.output, "");
  }
}

TEST(GatherMemory, OneFailureEndsWithTheMessageOrLeavesOnlyThePatternUnexpanded) {
  long total = 0;
  int messages = 0;
  int keptPatterns = 0;
  for (long n : allocationPoints(total)) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(total) + " fails");
    Outcome outcome = gatherInChild(n, true);
    if (outcome.status == 1) {
      ++messages;
      EXPECT_EQ(outcome.errors, kMessage);
      EXPECT_EQ(outcome.output, "");
    } else {
      // Only a failure inside the wildcard expansion lets the run go on,
      // with that word unchanged; a request that has a fallback (a sort's
      // scratch buffer) changes nothing at all.
      EXPECT_EQ(outcome.status, 0);
      EXPECT_EQ(outcome.errors, "");
      if (outcome.output.rfind(kPatternKept, 0) == 0) {
        ++keptPatterns;
      } else {
        EXPECT_EQ(outcome.output.rfind(kGathered, 0), 0u) << outcome.output;
      }
    }
  }
  EXPECT_GT(messages, 0);
  EXPECT_GT(keptPatterns, 0);
}

}  // namespace
}  // namespace romid
