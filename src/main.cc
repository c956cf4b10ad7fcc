// The process's entry point: the options off the leading words, then the
// argument list gathered by the tool's own rules (response files,
// wildcards) and inspected.
#include "app/run.h"
#include "cmdline/arguments.h"
#include "cmdline/command_line_posix.h"
#include "cmdline/memory_reserve.h"
#include "platform/environment_posix.h"
#include "platform/file_system_posix.h"
#include "platform/time_zone_posix.h"

int main(int argc, char** argv) {
  romid::nameDefaultTimeZone();
  const romid::MemoryReserve reserve;  // so that running out of memory is reported from the start
  romid::PosixFileSystem fileSystem;
  romid::PosixEnvironment environment;
  const romid::ParsedOptions options = romid::takeLeadingOptions(argc, argv, fileSystem);
  romid::PosixCommandLineSource source(argc, argv, fileSystem);
  return romid::runRomid(options, source, fileSystem, environment);
}
