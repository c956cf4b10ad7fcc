// Large files: off_t and the stream positions are 64-bit on every host.
#define _FILE_OFFSET_BITS 64
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // unshare
#endif

#include "platform/native_io.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace romid {

namespace {

// One read: the count, 0 at the end, -1 on an error. O_NONBLOCK means
// nothing to a regular file, so a dump costs one read; a pipe or terminal
// that has nothing to read yet is switched back to blocking reads and waited
// for.
ssize_t readWaiting(int fd, void* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd, buffer, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags >= 0 && (flags & O_NONBLOCK) && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        continue;
    }
    return -1;
  }
}

}  // namespace

bool openHeaderFile(const char* name, unsigned char* start, std::size_t size, std::size_t& got,
                    HeaderFile& file) {
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  got = 0;
  while (got < size) {
    const ssize_t n = readWaiting(fd, start + got, size - got);
    // End of file, or a read error (EISDIR for a directory): the start comes
    // up short.
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // A directory refuses the read, so only a short start needs a look.
  struct stat info;
  if (got < size && (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode))) {
    ::close(fd);
    return false;
  }
  file.descriptor = fd;
  return true;
}

std::int64_t sizeBySeekingToEnd(HeaderFile& file) {
  return ::lseek(static_cast<int>(file.descriptor), 0, SEEK_END);
}

std::int64_t readHeaderFile(HeaderFile& file, unsigned char* buffer, std::size_t size) {
  return readWaiting(static_cast<int>(file.descriptor), buffer, size);
}

std::int64_t seekHeaderFile(HeaderFile& file, std::int64_t offset, int whence) {
  return ::lseek(static_cast<int>(file.descriptor), offset, whence);
}

bool isTerminal(std::FILE* stream) { return ::isatty(::fileno(stream)) == 1; }

void closeHeaderFile(HeaderFile& file) {
  ::close(static_cast<int>(file.descriptor));
  file.descriptor = -1;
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

RegularOpen openRegularHeaderFile(const char* name, unsigned char* start, std::size_t size,
                                  std::size_t& got, std::int64_t& fileSize, HeaderFile& file) {
  struct stat info;
  if (::stat(name, &info) != 0) {
    // Definite answers of the name's lookup; the open in turn would fail alike.
    if (errno == ENOENT || errno == ENOTDIR) return RegularOpen::unopenable;
    return RegularOpen::leave;
  }
  if (S_ISDIR(info.st_mode)) return RegularOpen::unopenable;
  if (!S_ISREG(info.st_mode)) return RegularOpen::leave;
  // O_NONBLOCK: should the name have become something else since the look,
  // the open still cannot wait, nor can the reads below.
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM || errno == EINTR)
      return RegularOpen::leave;
    return RegularOpen::unopenable;
  }
  for (got = 0; got < size;) {
    const ssize_t n = ::read(fd, start + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of file or a read error: the start comes up short
    got += static_cast<std::size_t>(n);
  }
  fileSize = info.st_size;
  file.descriptor = fd;
  return RegularOpen::opened;
}

void useOwnDescriptorTable() {
  // ThreadSanitizer knows one table per process: the same number open in
  // two tables would look to it like one descriptor shared without care.
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
  ::unshare(CLONE_FILES);  // a failure leaves the shared table, which works as well
#endif
}

}  // namespace romid
