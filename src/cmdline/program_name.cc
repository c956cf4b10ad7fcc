/*
 * Cuts the path after its last slash, backslash or colon, so only the name part is shortened, then
 * folds both parts.
 */
#include "cmdline/program_name.h"

#include "platform/ascii.h"

namespace romid {

std::string buildProgramName(const std::string& programPath) {
  std::size_t nameStart = programPath.find_last_of("/\\:");
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  std::string name = programPath.substr(0, nameStart);
  name.append(programPath, nameStart, 16);
  for (char& c : name) c = c == '\\' ? '/' : lowerAscii(c);
  return name;
}

}  // namespace romid
