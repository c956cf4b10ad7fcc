// The process's entry point on Windows: the command line comes as one
// string, which the tool cuts into words and expands by its own rules
// (response files, wildcards) before the driver runs.
#include "cmdline/arguments.h"
#include "inspect/driver.h"
#include "platform/command_line_win32.h"
#include "platform/environment_win32.h"
#include "platform/file_system_win32.h"

int main() {
  romid::Win32FileSystem fileSystem;
  romid::Win32Environment environment;
  romid::Win32CommandLineSource source;
  romid::ArgumentList list = romid::gatherArguments(source, fileSystem, environment);
  return romid::inspectFiles(list.count, list.entries);
}
