// The command-line source on POSIX, where the shell hands the words over
// already split and already expanded.
#pragma once

#include <string>

#include "cmdline/arguments.h"
#include "platform/file_system.h"

namespace romid {

// Delivers argv[1] onwards as the words, in order. A word that names an
// existing file or directory exactly is marked quoted and so reaches the
// driver unchanged: the shell has already expanded it, and a name such as
// "[x].ngp" or "@notes.ngp" must not be matched again or read as a response
// file. Every other word is left unmarked, so a quoted pattern, an "@file"
// word and "..." still do their work. The program name is built from the
// running program's path; both switches are set.
class PosixCommandLineSource : public CommandLineSource {
 public:
  PosixCommandLineSource(int argc, char** argv, FileSystem& fileSystem)
      : argc_(argc), argv_(argv), fileSystem_(fileSystem) {}

  // Throws std::bad_alloc when memory runs out.
  CommandLine readCommandLine() override;

 private:
  int argc_;
  char** argv_;
  FileSystem& fileSystem_;
};

// The running program's path: the target of /proc/self/exe where it can be
// read, else argv0 (empty when argv0 is null). Throws std::bad_alloc.
std::string runningProgramPath(const char* argv0);

}  // namespace romid
