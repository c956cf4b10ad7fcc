#include "app/windows_command_line.h"

#include <vector>

#include "cmdline/command_line_win32.h"
#include "cmdline/word_rules.h"

namespace romid {

ParsedOptions takeLeadingOptions(std::string& commandLine, FileSystem& fileSystem) {
  const std::size_t programEnd = skipProgramWord(commandLine);
  // The words are cut from a copy (the cut overwrites); stops[i] is where
  // the i-th word after the program's ends in the line.
  std::string work = commandLine;
  char* const end = work.data() + work.size();
  std::size_t position = programEnd;
  std::vector<std::size_t> stops;
  ParsedOptions parsed = parseOptions(
      [&]() -> std::optional<std::string_view> {
        while (position < work.size() && isBlank(work[position])) ++position;
        if (position >= work.size()) return std::nullopt;
        char* const start = work.data() + position;
        const ScanResult word = scanWord(start, end, QuoteMode::remove);
        position = static_cast<std::size_t>(word.stop - work.data());
        stops.push_back(position);
        return std::string_view(start, word.length);
      },
      fileSystem);
  if (parsed.consumed > 0) {
    const std::size_t rest = stops[parsed.consumed - 1];
    // A blank keeps the program's word apart from the rest.
    commandLine = commandLine.substr(0, programEnd) + " " + commandLine.substr(rest);
  }
  return parsed;
}

}  // namespace romid
