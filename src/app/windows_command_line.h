#pragma once
// Windows: the options are read off the process's command line, one string,
// before the gathering cuts it into words (by the same word rules).

#include <string>

#include "app/options.h"
#include "cmdline/arguments.h"
#include "platform/file_system.h"

namespace romid {

// Reads the options off the leading words of commandLine (the program's own
// word first, as GetCommandLineA gives it; the words cut by the word rules,
// quotes removed) and removes them from it: what remains is the program's
// own word and then the text from the first word that is not an option on,
// byte for byte as it stood.
ParsedOptions takeLeadingOptions(std::string& commandLine, FileSystem& fileSystem);

}  // namespace romid
