// Large files: off_t and the stream positions are 64-bit on every host.
#define _FILE_OFFSET_BITS 64

#include "platform/native_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace romid {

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

std::int64_t sizeBySeekingToEnd(std::FILE* stream) {
  if (::fseeko(stream, 0, SEEK_END) != 0) return -1;
  return ::ftello(stream);
}

void writeErrorAndExit(const char* bytes, std::size_t length, int status) {
  while (length > 0) {
    ssize_t written = ::write(2, bytes, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  ::_exit(status);
}

}  // namespace romid
