#include "platform/native_io.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdlib>

namespace romid {

std::FILE* openForReading(const char* name) {
  // Binary: a ROM's carriage returns and Ctrl-Z bytes are data.
  const int fd = ::_open(name, _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  if (fd < 0) return nullptr;
  struct _stat64 info;
  if (::_fstat64(fd, &info) != 0 || (info.st_mode & _S_IFMT) == _S_IFDIR) {
    ::_close(fd);
    return nullptr;
  }
  std::FILE* stream = ::_fdopen(fd, "rb");
  if (stream == nullptr) {
    ::_close(fd);
    return nullptr;
  }
  std::setvbuf(stream, nullptr, _IONBF, 0);
  return stream;
}

std::int64_t sizeBySeekingToEnd(std::FILE* stream) {
  // A pipe or a console has no size; the runtime would give a position.
  const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
  if (handle == INVALID_HANDLE_VALUE || ::GetFileType(handle) != FILE_TYPE_DISK) return -1;
  if (::_fseeki64(stream, 0, SEEK_END) != 0) return -1;
  return ::_ftelli64(stream);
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

}  // namespace romid
