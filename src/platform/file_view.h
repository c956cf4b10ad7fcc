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
  // held. On POSIX hosts a file shortened by another process while it is
  // held ends the process (SIGBUS) when the lost part is read; Windows
  // refuses to shorten a mapped file.
  std::string_view bytes() const { return {static_cast<const char*>(address_), size_}; }

  // Maps the file at path whole, read-only, when it is a regular file
  // holding at least one byte: true, with the view holding it (and what it
  // held before let go). False, with the view left empty, for anything else
  // (missing, a directory, a pipe, a device, an empty file, unreadable,
  // the mapping refused): the caller reads the file its own way, which also
  // tells why it cannot.
  bool map(const char* path);

 private:
  void release();

  const void* address_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace romid
