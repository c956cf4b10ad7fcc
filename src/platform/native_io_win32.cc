#include "platform/native_io.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstdlib>

namespace romid {

namespace {

// Reads up to size bytes of fd's start into start; got says how many came
// (fewer at the end of the file or on a read error).
void readStart(int fd, unsigned char* start, std::size_t size, std::size_t& got) {
  got = 0;
  while (got < size) {
    const int n = ::_read(fd, start + got, static_cast<unsigned>(size - got));
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool openHeaderFile(const char* name, unsigned char* start, std::size_t size, std::size_t& got,
                    HeaderFile& file) {
  // Binary: a ROM's carriage returns and Ctrl-Z bytes are data.
  const int fd = ::_open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return false;
  struct _stat64 info;
  if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) == _S_IFDIR) {
    ::_close(fd);
    return false;
  }
  readStart(fd, start, size, got);
  file.descriptor = fd;
  return true;
}

std::int64_t sizeBySeekingToEnd(HeaderFile& file) {
  // A pipe or a console has no size; the runtime would give a position.
  const int fd = static_cast<int>(file.descriptor);
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return -1;
  return ::_lseeki64(fd, 0, SEEK_END);
}

std::int64_t readHeaderFile(HeaderFile& file, unsigned char* buffer, std::size_t size) {
  const unsigned count = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
  return ::_read(static_cast<int>(file.descriptor), buffer, count);
}

std::int64_t seekHeaderFile(HeaderFile& file, std::int64_t offset, int whence) {
  // Only a disk file seeks; the runtime would give a pipe a position.
  const int fd = static_cast<int>(file.descriptor);
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) {
    errno = ESPIPE;
    return -1;
  }
  return ::_lseeki64(fd, offset, whence);
}

bool isTerminal(std::FILE* stream) { return ::_isatty(::_fileno(stream)) != 0; }

void closeHeaderFile(HeaderFile& file) {
  ::_close(static_cast<int>(file.descriptor));
  file.descriptor = -1;
}

void writeErrorAndExit(const char* bytes, std::size_t length, int status) {
  // The handle itself, not the text-mode stream: the bytes (a message with
  // its own CR LF) arrive as they are.
  const HANDLE handle = ::GetStdHandle(STD_ERROR_HANDLE);
  while (length > 0 && handle != nullptr && handle != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    if (!::WriteFile(handle, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0)
      break;
    bytes += written;
    length -= written;
  }
  // exit, _exit and ExitProcess all let the C runtime flush its streams on
  // the way out; ending the process from outside the runtime flushes none.
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::_exit(status);  // not reached
}

RegularOpen openRegularHeaderFile(const char* name, unsigned char* start, std::size_t size,
                                  std::size_t& got, std::int64_t& fileSize, HeaderFile& file) {
  // Device names (NUL, CON, COM1...) and anything the look cannot place are
  // left to the reading in turn.
  struct _stat64 info;
  if (::_stat64(name, &info) != 0) return RegularOpen::leave;
  if ((info.st_mode & _S_IFMT) == _S_IFDIR) return RegularOpen::unopenable;
  if ((info.st_mode & _S_IFMT) != _S_IFREG) return RegularOpen::leave;
  const int fd = ::_open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) return RegularOpen::leave;
    return RegularOpen::unopenable;
  }
  readStart(fd, start, size, got);
  fileSize = info.st_size;
  file.descriptor = fd;
  return RegularOpen::opened;
}

void useOwnDescriptorTable() {}

}  // namespace romid
