/*
 * Runs a program in a forked child for end-to-end tests on POSIX and gives each test a scratch
 * directory. runBinary builds the argument and environment arrays, makes the pipes and forks;
 * startChild then sets up the child while the parent closes the ends it doesn't need, lets
 * pumpStreams move the bytes and finally reaps the child. Those closes must come before the
 * pumping, because a pipe reports end-of-file only once its last write end is gone. Throughout, a
 * descriptor of -1 stands for a stream that is closed or not in use.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>


extern char** environ;

namespace romid {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(errno));
}

// Closes a descriptor once; -1 means already closed.
void closeOnce(int& fd) {
  if (fd >= 0) {
    ::close(fd);
    fd = -1;
  }
}

// The "=" is part of the match and only position 0 is tested, so "LFN=n" is dropped while "LFNX=1"
// stays.
bool isDropped(const std::string& entry) {
  return entry.rfind("FNCASE=", 0) == 0 || entry.rfind("LFN=", 0) == 0;
}

std::vector<std::string> childEnvironment(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::string> result;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    std::string text = *entry;
    if (isDropped(text)) continue;
    bool replaced = false;
    // Matching on name plus "=" keeps longer names apart: an extra PATH replaces "PATH=/bin" but
    // leaves "PATHEXT=x" alone.
    for (const auto& [name, value] : extra)
      if (text.rfind(name + "=", 0) == 0) replaced = true;
    if (!replaced) result.push_back(std::move(text));
  }
  // Extras are added after the filter, so a test can still pass its own FNCASE or LFN although
  // inherited ones are dropped.
  for (const auto& [name, value] : extra) result.push_back(name + "=" + value);
  return result;
}

// The result points into strings, which must outlive it and stay unchanged until execve; the
// closing null marks the end of the array for execve.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (std::string& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Writes a message to the child's stderr; async-signal-safe.
void childComplain(const char* what) {
  // Fetched before the first write, since a failing write would overwrite errno.
  const char* reason = std::strerror(errno);
  [[maybe_unused]] ssize_t ignored = ::write(2, "run_binary: ", 12);
  ignored = ::write(2, what, std::strlen(what));
  ignored = ::write(2, ": ", 2);
  ignored = ::write(2, reason, std::strlen(reason));
  ignored = ::write(2, "\n", 1);
}

}  // namespace

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "romid-test-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real directory name
  // afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) fail("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code error;
  if (fs::remove_all(path_, error) != static_cast<std::uintmax_t>(-1) && !error) return;
  // A test may have taken permissions away; give them back and try again.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, error);
  // Each directory is opened up in the loop body, before increment descends into it. Symbolic
  // links are skipped because fs::permissions follows them and would change a target outside the
  // tree.
  for (auto it = fs::recursive_directory_iterator(path_, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // Kept apart from error, which the loop condition tests, so one entry that refuses the change
    // doesn't end the walk.
    std::error_code ignored;
    if (it->is_directory(ignored) && !it->is_symlink(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, error);
}

std::string TempDir::writeFile(const std::string& relativePath, const std::string& bytes) const {
  fs::path target = fs::path(path_) / relativePath;
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) throw std::runtime_error("cannot create " + target.parent_path().string());
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so the single check after it covers a failed open, write or flush.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + target.string());
  return target.string();
}

std::string TempDir::mkdir(const std::string& relativePath) const {
  fs::path target = fs::path(path_) / relativePath;
  std::error_code error;
  fs::create_directories(target, error);
  if (error || !fs::is_directory(target))
    throw std::runtime_error("cannot create directory " + target.string());
  return target.string();
}

void awaitChild(int pid, int& exitStatus, int& signal) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // An exit with status 3 sets exitStatus to 3; a death by SIGKILL sets signal to 9 and leaves the
  // caller's exitStatus, -1 in a fresh RunResult, as it was.
  if (WIFEXITED(status)) {
    exitStatus = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    signal = WTERMSIG(status);
  }
}

namespace {

// The pipe ends of one run: [0] read, [1] write; -1 when not made or closed.
struct Pipes {
  int in[2] = {-1, -1};
  int out[2] = {-1, -1};
  int err[2] = {-1, -1};
  int fromHead[2] = {-1, -1};  // head's output, with ChildOutput::head
  void closeAll() {
    for (int* pipe : {in, out, err, fromHead}) closeOnce(pipe[0]), closeOnce(pipe[1]);
  }
};

// In the forked child: the standard streams, the directory, the limits and
// SIGPIPE as options say, then the program. Never returns.
[[noreturn]] void startChild(const std::string& program, char* const* argv, char* const* environment,
                             const std::string& workingDirectory, const RunOptions& options,
                             const Pipes& pipes) {
  // The copies made by dup2 survive execve, while the original pipe ends are close-on-exec. _exit
  // skips exit handlers and doesn't flush stdio buffers copied from the parent.
  if (::dup2(pipes.in[0], 0) < 0 || ::dup2(pipes.err[1], 2) < 0) ::_exit(127);
  switch (options.output) {
    case ChildOutput::captured:
    case ChildOutput::head:
      if (::dup2(pipes.out[1], 1) < 0) ::_exit(127);
      break;
    case ChildOutput::closed:
      ::close(1);
      break;
    case ChildOutput::deviceFull:
    case ChildOutput::append: {
      const bool full = options.output == ChildOutput::deviceFull;
      const char* path = full ? "/dev/full" : options.outputPath.c_str();
      // Opened before the chdir below, so a relative outputPath is taken from the test process's
      // directory, not from workingDirectory.
      const int fd = ::open(path, full ? O_WRONLY : O_WRONLY | O_APPEND | O_CREAT, 0644);
      if (fd < 0 || ::dup2(fd, 1) < 0) {
        childComplain(path);
        ::_exit(127);
      }
      // If descriptor 1 was free, open may have returned 1 itself; closing it then would lose the
      // output just set up.
      if (fd != 1) ::close(fd);
      break;
    }
  }
  // execve runs after this change and searches no PATH, so a relative program is looked up from
  // workingDirectory.
  if (::chdir(workingDirectory.c_str()) != 0) {
    childComplain("chdir");
    ::_exit(127);
  }
  // The limits come after the streams are in place, because a low RLIMIT_NOFILE would make the
  // open above fail. The KiB values become bytes: 8192 gives 8388608.
  for (auto [resource, amount] : {std::pair{RLIMIT_STACK, options.stackKiB * 1024},
                                  std::pair{RLIMIT_AS, options.memoryKiB * 1024},
                                  std::pair{RLIMIT_NOFILE, options.descriptors}}) {
    if (amount <= 0) continue;
    // The hard limit is lowered along with the soft one, so an unprivileged child cannot raise it
    // again.
    const rlimit limit{static_cast<rlim_t>(amount), static_cast<rlim_t>(amount)};
    if (::setrlimit(resource, &limit) != 0) {
      childComplain("setrlimit");
      ::_exit(127);
    }
  }
  // Under a descriptor limit the child starts with the standard three
  // alone, whatever this process holds open without close-on-exec.
  if (options.descriptors > 0) {
    for (int fd = 3; fd < 1024; ++fd) ::close(fd);
  }
  ::signal(SIGPIPE, options.ignoreSigpipe ? SIG_IGN : SIG_DFL);
  ::execve(program.c_str(), argv, environment);
  childComplain("execve");
  ::_exit(127);
}

// head -n 1 reading the child's output; its pid, or -1.
pid_t startHead(const Pipes& pipes) {
  const pid_t head = ::fork();
  if (head == 0) {
    // head's standard error stays that of the test process. Its inherited copy of the child's
    // write end goes away at exec; if it stayed open, head would never see end-of-file.
    if (::dup2(pipes.out[0], 0) < 0 || ::dup2(pipes.fromHead[1], 1) < 0) ::_exit(127);
    ::signal(SIGPIPE, SIG_DFL);
    ::execlp("head", "head", "-n", "1", static_cast<char*>(nullptr));
    childComplain("head");
    ::_exit(127);
  }
  return head;
}

// Feeds input to writeEnd and reads outEnd and errEnd into the result until
// all three are closed, or until the deadline (seconds; 0: none) has passed,
// which sets timedOut. Closes what it was given.
void pumpStreams(int writeEnd, int outEnd, int errEnd, const std::string& input, int seconds,
                 RunResult& result) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  std::size_t written = 0;
  if (input.empty()) closeOnce(writeEnd);
  std::vector<char> buffer(65536);
  while (writeEnd >= 0 || outEnd >= 0 || errEnd >= 0) {
    // -1 makes poll wait without a limit, which applies when no deadline is set.
    int wait = -1;
    if (seconds > 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        result.timedOut = true;
        break;
      }
      // The remaining time is worked out anew each round: with 2500 ms left and no traffic, the
      // waits are about 1000, 1000 and 500 ms.
      wait = static_cast<int>(std::min<long long>(left.count(), 1000));
    }
    // poll ignores negative descriptors and reports no events for them, so closed streams can keep
    // their slots.
    pollfd fds[3] = {{writeEnd, POLLOUT, 0}, {outEnd, POLLIN, 0}, {errEnd, POLLIN, 0}};
    if (::poll(fds, 3, wait) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      ssize_t n = ::write(writeEnd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      // Closing after the last byte gives the child its end-of-file. An error such as EPIPE, when
      // the child has stopped reading, ends the feeding too, while EINTR and EAGAIN lead to
      // another try.
      if ((n < 0 && errno != EINTR && errno != EAGAIN) || written == input.size())
        closeOnce(writeEnd);
    }
    for (int i : {1, 2}) {
      // Any event counts, not just POLLIN: after a hang-up, reading goes on until read returns 0,
      // so bytes still in the pipe are kept.
      if (fds[i].revents == 0) continue;
      // A reference, so that closeOnce sets outEnd or errEnd itself to -1 and the loop can end.
      int& fd = i == 1 ? outEnd : errEnd;
      std::string& sink = i == 1 ? result.standardOutput : result.standardError;
      ssize_t n = ::read(fd, buffer.data(), buffer.size());
      if (n > 0)
        sink.append(buffer.data(), static_cast<std::size_t>(n));
      else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        closeOnce(fd);
    }
  }
  // Ends may still be open after a timeout or a poll error. The parameters are copies, so the
  // caller's Pipes keeps the old numbers and must not close them again.
  closeOnce(writeEnd);
  closeOnce(outEnd);
  closeOnce(errEnd);
}

}  // namespace

RunResult runBinary(const std::string& program, const std::vector<std::string>& argv,
                    const std::string& workingDirectory,
                    const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                    const std::string& standardInput, const RunOptions& options) {
  // Everything the child needs is built before the fork.
  std::vector<std::string> argvCopy = argv;
  // Allocating between fork and exec could hang if another thread held the heap lock at the fork.
  std::vector<char*> argvPointers = pointers(argvCopy);
  std::vector<std::string> environment = childEnvironment(extraEnvironment);
  std::vector<char*> environmentPointers = pointers(environment);

  Pipes pipes;
  const bool head = options.output == ChildOutput::head;
  // The out pipe exists only for captured and head; otherwise its ends stay -1 and pumpStreams
  // treats output as already closed.
  if (::pipe2(pipes.in, O_CLOEXEC) != 0 ||
      ((head || options.output == ChildOutput::captured) && ::pipe2(pipes.out, O_CLOEXEC) != 0) ||
      ::pipe2(pipes.err, O_CLOEXEC) != 0 || (head && ::pipe2(pipes.fromHead, O_CLOEXEC) != 0)) {
    pipes.closeAll();
    fail("pipe");
  }
  const pid_t child = ::fork();
  if (child < 0) {
    pipes.closeAll();
    fail("fork");
  }
  if (child == 0) {
    startChild(program, argvPointers.data(), environmentPointers.data(), workingDirectory, options,
               pipes);
  }
  const pid_t headChild = head ? startHead(pipes) : -1;
  // With a reader left open here, the child would get no SIGPIPE or EPIPE once head has quit.
  if (head) closeOnce(pipes.out[0]);
  for (int* end : {&pipes.in[0], &pipes.out[1], &pipes.err[1], &pipes.fromHead[1]}) closeOnce(*end);

  // A child that exits without reading its input must not kill us by SIGPIPE.
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  ::sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, &previous);
  RunResult result;
  pumpStreams(pipes.in[1], head ? pipes.fromHead[0] : pipes.out[0], pipes.err[0], standardInput,
              options.seconds, result);
  ::sigaction(SIGPIPE, &previous, nullptr);

  // Killing comes before the waits, which could otherwise block for good. Neither process has been
  // reaped yet, so their pids cannot have been reused.
  if (result.timedOut) {
    ::kill(child, SIGKILL);
    if (headChild > 0) ::kill(headChild, SIGKILL);
  }
  awaitChild(child, result.exitStatus, result.signal);
  if (headChild > 0) {
    int headStatus = -1, headSignal = 0;  // head's own ending is of no interest
    awaitChild(headChild, headStatus, headSignal);
  }
  return result;
}

RunResult runRomid(const std::vector<std::string>& args, const std::string& workingDirectory,
                   const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                   const std::string& standardInput, const RunOptions& options) {
  // The order is the program path, then the leading test options, then args.
  std::vector<std::string> argv{ROMID_BINARY};
  const std::vector<std::string> leading = leadingTestOptions();
  argv.insert(argv.end(), leading.begin(), leading.end());
  argv.insert(argv.end(), args.begin(), args.end());
  return runBinary(ROMID_BINARY, argv, workingDirectory, extraEnvironment, standardInput, options);
}

}  // namespace romid
