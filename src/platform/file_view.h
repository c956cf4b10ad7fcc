// A regular file's whole contents seen in place, for reading only: mapped
// from the system's file cache, so a big file costs neither a buffer of its
// size nor the copy into it. Each host has its sibling (file_view_posix.cc,
// file_view_win32.cc).
#pragma once

#include <cstddef>
#include <string_view>

namespace romid {

class FileView {
 public:
  FileView() = default;
  FileView(const FileView&) = delete;
  FileView& operator=(const FileView&) = delete;
  ~FileView();

  // The file's bytes as they were when it was mapped; empty when nothing is
  // held. Where another process shortens the file while it is held (POSIX
  // hosts; Windows refuses to shorten a mapped file), the part it lost reads
  // as zero bytes and cut() says so.
  std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

  // True when some of bytes() was read after the file had lost it, so that
  // zero bytes stood in for it: what was read is not the file.
  bool cut() const;

  // Maps the file at path whole, read-only, when it is a regular file
  // holding at least one byte: true, with the view holding it (and what it
  // held before let go). False, with the view left empty, for anything else
  // (missing, a directory, a pipe, a device, an empty file, unreadable,
  // the mapping refused, more views held at once than the fault handler
  // keeps): the caller reads the file its own way, which also tells why it
  // cannot. On POSIX hosts the first view installs a SIGBUS handler that
  // puts zero pages where a held view's file no longer reaches; any other
  // SIGBUS goes to the handler that was there before (by default, the
  // process ends as it would have).
  bool map(const char* path);

 private:
  void release();

  const void* address_ = nullptr;
  std::size_t size_ = 0;
  int slot_ = -1;  // POSIX: where the fault handler finds this view
};

}  // namespace romid
