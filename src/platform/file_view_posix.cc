// Large files: off_t is 64-bit on every host.
#define _FILE_OFFSET_BITS 64

#include "platform/file_view.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace romid {

FileView::~FileView() { release(); }

void FileView::release() {
  if (address_ != nullptr) ::munmap(const_cast<void*>(address_), size_);
  address_ = nullptr;
  size_ = 0;
}

bool FileView::map(const char* path) {
  release();
  // Only a regular file is opened: opening a FIFO would meet its writer,
  // and a device's open may act. The look at the name comes first; the
  // descriptor's own look settles it (O_NONBLOCK: should the name have
  // become a FIFO in between, its open does not wait).
  struct stat info;
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
                       static_cast<std::uint64_t>(info.st_size) <= SIZE_MAX;
  // Its pages are mapped as they are first read, on whichever thread reads
  // them (mapping them all at once, ahead, was slower).
  void* const address =
      regular ? ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
              : MAP_FAILED;
  ::close(fd);
  if (address == MAP_FAILED) return false;
  address_ = address;
  size_ = static_cast<std::size_t>(info.st_size);
  return true;
}

}  // namespace romid
