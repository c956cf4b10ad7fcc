/*
 * Makes a CommandLine from argv: the name comes from the running program's path, and each later
 * argument becomes one word, marked by whether that path exists.
 */
#include "cmdline/command_line_posix.h"

#include <unistd.h>

#include <vector>

#include "cmdline/program_name.h"

namespace romid {

std::string runningProgramPath(const char* argv0) {
  std::vector<char> buffer(4096);
  for (;;) {
    ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) break;
    // readlink cuts a long target without an error, so a result that fills the buffer may be
    // incomplete: a length of 4096 leads to another try with 8192.
    if (static_cast<std::size_t>(length) < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(buffer.size() * 2);
  }
  return argv0 != nullptr ? std::string(argv0) : std::string();
}

CommandLine PosixCommandLineSource::readCommandLine() {
  CommandLine line;
  line.programName = buildProgramName(runningProgramPath(argc_ > 0 ? argv_[0] : nullptr));
  line.prependName = true;
  line.offerWildcards = true;
  line.words.reserve(argc_ > 1 ? static_cast<std::size_t>(argc_ - 1) : 0);
  std::string text;
  for (int i = 1; i < argc_; ++i) {
    text.assign(argv_[i]);
    line.words.add(text, fileSystem_.pathExists(text));
  }
  return line;
}

}  // namespace romid
