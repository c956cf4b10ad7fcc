// The process's entry point: gathers the argument list by the tool's own
// rules (response files, wildcards) and hands it to the driver.
#include "cmdline/arguments.h"
#include "inspect/driver.h"
#include "platform/command_line_posix.h"
#include "platform/environment_posix.h"
#include "platform/file_system_posix.h"

int main(int argc, char** argv) {
  romid::PosixFileSystem fileSystem;
  romid::PosixEnvironment environment;
  romid::PosixCommandLineSource source(argc, argv, fileSystem);
  romid::ArgumentList list = romid::gatherArguments(source, fileSystem, environment);
  return romid::inspectFiles(list.count, list.entries);
}
