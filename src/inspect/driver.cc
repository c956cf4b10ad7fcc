// Large files: off_t and the stream positions are 64-bit on every host.
#define _FILE_OFFSET_BITS 64

#include "inspect/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "inspect/rom_header.h"
#include "inspect/summary.h"

namespace romid {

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

// Opens name for reading byte for byte; nullptr when it does not exist, is a
// directory or cannot be read. The open does not wait for a FIFO's writer.
// The stream is unbuffered, so reading the header asks the system for
// exactly the bytes consumed and seeking to the end reads nothing.
std::FILE* openForReading(const char* name) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    ::close(fd);
    return nullptr;
  }
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

void inspectFile(const char* name) {
  std::FILE* stream = openForReading(name);
  if (stream == nullptr) {
    warn("unable to open input file: %s\n", name);
    return;
  }
  RomHeader header{};
  const HeaderStatus status = readHeader(header, stream);
  if (status != 0) {
    std::fclose(stream);
    warn("error reading NGP header in file: %s (#%d)", name, status);
    return;
  }
  ::fseeko(stream, 0, SEEK_END);
  const std::int64_t size = ::ftello(stream);
  std::fclose(stream);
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
