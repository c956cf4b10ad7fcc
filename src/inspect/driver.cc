/*
 * Runs the tool over the names on the command line, one after another, or prints the usage when
 * there are none. For each name the header is read and checked, the size taken and both passed to
 * reportHeader; a name that fails is reported through warn and the loop goes on to the next.
 */
#include "inspect/driver.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "inspect/rom_header.h"
#include "inspect/summary.h"
#include "platform/native_io.h"

namespace romid {

// The null entry ends the loop in inspectFiles, which keeps no count of the lines.
const char* const usageText[7] = {
    "romid, ver 1.10 -- NeoGeo Pocket ROM header inspector",
    "",
    "Usage: romid <filename(s)>",
    "",
    "Displays header information from a NeoGeo Pocket rom dump",
    "Wildcards in the filename are allowed.",
    nullptr,
};

namespace {

// The header is read from the file's first bytes, taken in one read; the
// size comes from seeking to the end.
void inspectFile(const char* name) {
  unsigned char start[headerSize];
  std::size_t got = 0;
  HeaderFile file;
  if (!openHeaderFile(name, start, sizeof start, got, file)) {
    warn("unable to open input file: %s\n", name);
    return;
  }
  RomHeader header{};
  // A file shorter than the header still opens, with got below headerSize; the shortfall shows
  // here.
  const HeaderStatus status = readHeader(header, start, got);
  if (status != 0) {
    closeHeaderFile(file);
    warn("error reading NGP header in file: %s (#%d)", name, status);
    return;
  }
  // The seek needs the open file, so it comes before the close.
  const std::int64_t size = sizeBySeekingToEnd(file);
  closeHeaderFile(file);
  reportHeader(name, header, size);
}

}  // namespace

int inspectFiles(int count, char** list) {
  if (count < 2) {
    for (const char* const* line = usageText; *line != nullptr; ++line) {
      std::fputs(*line, stdout);
      std::fputc('\n', stdout);
    }
    return 0;
  }
  for (int i = 1; i < count; ++i) inspectFile(list[i]);
  return 0;
}

void warn(const char* format, ...) {
  std::fputs("romid: ", stderr);
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stderr, format, arguments);
  va_end(arguments);
  std::fputc('\n', stderr);
}

}  // namespace romid
