// The program name a command-line source puts first in the argument list.
#pragma once

#include <string>

namespace romid {

// The program name made from the running program's path: the directory part
// and at most 16 bytes of the name part, backslashes turned to "/" and A-Z to
// a-z. Throws std::bad_alloc on no memory.
std::string buildProgramName(const std::string& programPath);

}  // namespace romid
