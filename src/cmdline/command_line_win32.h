// The command-line source on Windows, where a program receives its command
// line as one string and the shell expands no pattern: the words are cut by
// the tool's own word rules, so quoting, "@" response files and wildcards
// work as they do under DOS.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "cmdline/arguments.h"

namespace romid {

// Where the words begin in a Windows command line, whose first word is the
// program's own path: a word that begins with a double quote ends at the
// next double quote (that quote consumed; no closing quote: the whole
// text), any other ends at the first blank. The index returned is just past
// that word; what follows is left to splitWords. Never fails.
std::size_t skipProgramWord(const std::string& commandLine);

// The CommandLine of the given raw command line and program path: the words
// after the program's own, split in removing mode; programName is
// buildProgramName(programPath); prependName and offerWildcards set. Throws
// std::bad_alloc when memory runs out.
CommandLine windowsCommandLine(const std::string& commandLine, const std::string& programPath);

// The running program's path from GetModuleFileNameA, however long; empty
// when the system gives none. Throws std::bad_alloc.
std::string runningProgramPath();

// The process's own command line (GetCommandLineA), empty when none.
// Throws std::bad_alloc.
std::string processCommandLine();

// Reads the process's own command line (GetCommandLineA), or the one it is
// given (the process's with its leading options taken off); the C
// runtime's argv, split by other rules, is not used.
class Win32CommandLineSource : public CommandLineSource {
 public:
  Win32CommandLineSource() = default;
  explicit Win32CommandLineSource(std::string commandLine) : commandLine_(std::move(commandLine)) {}
  // Throws std::bad_alloc when memory runs out.
  CommandLine readCommandLine() override;

 private:
  std::optional<std::string> commandLine_;
};

}  // namespace romid
