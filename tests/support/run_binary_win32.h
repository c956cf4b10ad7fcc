#pragma once
// Windows-only additions to run_binary.h: a child started with an exact
// command-line string, and where the built romid.exe lies.

#include <string>
#include <utility>
#include <vector>

#include "support/run_binary.h"

namespace romid {

// Runs program with commandLine as its command line, byte for byte (the
// program's own word included, as the child's GetCommandLineA gives it),
// in workingDirectory, with the environment runBinary gives. Throws
// std::runtime_error when the pipes cannot be made; a program that cannot
// be started gives exit status 127 with a line on standardError.
RunResult runCommandLine(const std::string& program, const std::string& commandLine,
                         const std::string& workingDirectory,
                         const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {},
                         const std::string& standardInput = "");

// The built romid.exe: the file of that name beside the running test.
std::string romidExecutable();

// Runs romid.exe with commandLine after its own (quoted) path and one blank.
RunResult runRomidCommandLine(
    const std::string& commandLine, const std::string& workingDirectory,
    const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {},
    const std::string& standardInput = "");

// Sets the given attribute bits (hidden, system) on path; a test failure
// when the file system does not keep them (wine stores them in the host
// file's extended attribute user.DOSATTRIB).
void markAttributes(const std::string& path, unsigned long attributes);

// The system's short name of the last component of path, or "" when it
// gives none.
std::string systemShortName(const std::string& path);

}  // namespace romid
