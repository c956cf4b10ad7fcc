#pragma once
// Helpers for end-to-end tests: a scratch directory and a runner for the
// built romid binary that captures both output streams as raw bytes.

#include <string>
#include <utility>
#include <vector>

#include "support/test_options.h"

namespace romid {

// A fresh directory under the system temporary directory, removed with all
// its contents when the object is destroyed. Relative paths given to the
// members are taken below path(); failures throw std::runtime_error.
class TempDir {
 public:
  // Creates the directory; throws std::runtime_error when it cannot.
  TempDir();
  // Removes the directory tree, making unreadable subdirectories accessible
  // first; errors are ignored.
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The absolute path of the directory, without a trailing slash.
  const std::string& path() const { return path_; }

  // Writes bytes (exactly, no translation) to relativePath below path(),
  // creating missing parent directories and replacing an existing file;
  // returns the absolute path. Throws std::runtime_error on failure.
  std::string writeFile(const std::string& relativePath, const std::string& bytes) const;

  // Creates relativePath below path() with any missing parents; returns the
  // absolute path. Throws std::runtime_error on failure.
  std::string mkdir(const std::string& relativePath) const;

 private:
  std::string path_;
};

// What a finished child process left behind.
struct RunResult {
  std::string standardOutput;  // every byte written to file descriptor 1
  std::string standardError;   // every byte written to file descriptor 2
  int exitStatus = -1;         // the exit status, or -1 when killed by a signal
  int signal = 0;              // the terminating signal, or 0 when it exited
  bool timedOut = false;       // killed after RunOptions::seconds
};

// Where the child's standard output goes.
enum class ChildOutput {
  captured,    // a pipe read into standardOutput
  closed,      // file descriptor 1 closed
  deviceFull,  // /dev/full: every write fails with ENOSPC
  head,        // a pipe into head -n 1, whose output is standardOutput
  append,      // RunOptions::outputPath, opened to append (made when missing)
};

// How the child runs, beyond its words and environment. The limits and the
// output other than captured are POSIX only.
struct RunOptions {
  ChildOutput output = ChildOutput::captured;
  bool ignoreSigpipe = false;  // SIGPIPE ignored in the child (else its default action)
  int seconds = 0;             // then the child is killed, timedOut set; 0: no deadline
  long stackKiB = 0;           // the child's stack limit (RLIMIT_STACK); 0: as inherited
  long memoryKiB = 0;          // the child's address-space limit (RLIMIT_AS); 0: as inherited
  long descriptors = 0;        // the child's descriptor limit (RLIMIT_NOFILE), with only 0-2 open; 0: as inherited
  std::string outputPath = {};  // for ChildOutput::append
};

// Runs program with argv exactly as given (argv[0] included) in
// workingDirectory. The environment is this process's minus FNCASE and LFN,
// plus extraEnvironment (which replaces same-named entries); standardInput is
// fed to the child's standard input, which then sees end-of-file. Both output
// streams are read concurrently, so the child never blocks on a full pipe.
// Throws std::runtime_error when the pipes or the fork fail; a program that
// cannot be started, a directory that cannot be entered or a limit that
// cannot be set gives exit status 127 with a line on standardError.
RunResult runBinary(const std::string& program, const std::vector<std::string>& argv,
                    const std::string& workingDirectory,
                    const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {},
                    const std::string& standardInput = "", const RunOptions& options = {});

// POSIX only: waits for the child process pid, retrying when a signal
// interrupts the wait, and stores its exit status or terminating signal as
// RunResult does (the other one is left as it was).
void awaitChild(int pid, int& exitStatus, int& signal);

// Runs the built romid (ROMID_BINARY) with argv[0] set to its path and args
// as the following words, as runBinary does.
RunResult runRomid(const std::vector<std::string>& args, const std::string& workingDirectory,
                   const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {},
                   const std::string& standardInput = "", const RunOptions& options = {});

}  // namespace romid
