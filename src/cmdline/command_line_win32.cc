/*
 * Turns the raw Windows command string into a CommandLine. skipProgramWord finds where the
 * program's own word ends and splitWords cuts the rest, while the name is built from the program
 * path and not from that first word. readCommandLine joins these, using the stored string when one
 * was given and the process's own otherwise.
 */
#include "cmdline/command_line_win32.h"

#include <windows.h>

#include <utility>

#include "cmdline/program_name.h"
#include "cmdline/word_rules.h"

namespace romid {

std::size_t skipProgramWord(const std::string& commandLine) {
  if (!commandLine.empty() && commandLine[0] == '"') {
    const std::size_t close = commandLine.find('"', 1);
    return close == std::string::npos ? commandLine.size() : close + 1;
  }
  std::size_t end = 0;
  while (end < commandLine.size() && !isBlank(commandLine[end])) ++end;
  return end;
}

CommandLine windowsCommandLine(const std::string& commandLine, const std::string& programPath) {
  CommandLine line;
  line.programName = buildProgramName(programPath);
  line.prependName = true;
  line.offerWildcards = true;
  std::string rest = commandLine.substr(skipProgramWord(commandLine));
  line.words = splitWords(rest.data(), rest.size(), QuoteMode::remove);
  return line;
}

std::string runningProgramPath() {
  std::string path(MAX_PATH, '\0');
  for (;;) {
    const DWORD length = ::GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::string();
    // A path that fills the buffer may have been cut: try a larger one.
    if (length < path.size()) {
      // On success length leaves out the terminating zero, so this drops the zero filler behind
      // the path.
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string processCommandLine() {
  const char* raw = ::GetCommandLineA();
  return raw != nullptr ? std::string(raw) : std::string();
}

CommandLine Win32CommandLineSource::readCommandLine() {
  return windowsCommandLine(commandLine_ ? *commandLine_ : processCommandLine(),
                            runningProgramPath());
}

}  // namespace romid
