#pragma once
// An archive read from a file the caller has opened for its header.

#include <cerrno>
#include <cstring>

#include "archive/archive_reader.h"
#include "inspect/item.h"

namespace romid {

// The ArchiveInput of an open file item, from right after its start; the
// file stays the item's.
class FileItemInput final : public ArchiveInput {
 public:
  explicit FileItemInput(FileItem& file) : file_(file) { file_.goPastStart(); }

  std::int64_t read(unsigned char* buffer, std::size_t size) override {
    const std::int64_t n = file_.readPastStart(buffer, size);
    if (n < 0) error_ = errno;
    return n;
  }
  std::int64_t seek(std::int64_t offset, int whence) override {
    const std::int64_t position = file_.seekPastStart(offset, whence);
    if (position < 0) error_ = errno;
    return position;
  }
  std::string error() const override { return std::strerror(error_); }

 private:
  FileItem& file_;
  int error_ = 0;
};

}  // namespace romid
