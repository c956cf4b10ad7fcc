// The process's entry point on Windows: the command line comes as one
// string; the options are read off its leading words, then the tool cuts
// the rest into words and expands them by its own rules (response files,
// wildcards) before they are inspected.
#include "app/run.h"
#include "cmdline/arguments.h"
#include "app/windows_command_line.h"
#include "cmdline/command_line_win32.h"
#include "cmdline/memory_reserve.h"
#include "platform/environment_win32.h"
#include "platform/file_system_win32.h"

int main() {
  const romid::MemoryReserve reserve;  // so that running out of memory is reported from the start
  romid::Win32FileSystem fileSystem;
  romid::Win32Environment environment;
  std::string commandLine = romid::processCommandLine();
  const romid::ParsedOptions options = romid::takeLeadingOptions(commandLine, fileSystem);
  romid::Win32CommandLineSource source(std::move(commandLine));
  return romid::runRomid(options, source, fileSystem, environment);
}
