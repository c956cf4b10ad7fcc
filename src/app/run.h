#pragma once
// The tool from its command line to its exit status, for the entry points
// of every platform: the options read off the leading words, then the
// gathering of the names by the platform's source, then the pipeline.

#include "app/options.h"
#include "cmdline/arguments.h"
#include "platform/environment.h"
#include "platform/file_system.h"

namespace romid {

// Does what parsed asks: --help or --version on standard output (status 0,
// or 1 after a write error); a usage error as "romid: MESSAGE" and a
// pointer to --help on the error stream, status 2, before any name is
// gathered; otherwise gathers the argument list from source (whose words
// must no longer hold the options) and inspects it. Returns the status.
int runRomid(const ParsedOptions& parsed, CommandLineSource& source, FileSystem& fileSystem,
             const Environment& environment);

// POSIX: reads the options off argv's leading words and moves argv and argc
// past them, argv[0] (the program's own word) moved along, so that what
// remains is the command line without its options.
ParsedOptions takeLeadingOptions(int& argc, char**& argv, FileSystem& fileSystem);

}  // namespace romid
