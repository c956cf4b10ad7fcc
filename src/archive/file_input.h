#pragma once
// An archive read from a file the caller has opened for its header.

#include <cerrno>
#include <cstring>

#include "archive/archive_reader.h"
#include "platform/native_io.h"

namespace romid {

// The ArchiveInput of an open HeaderFile, from its current position; the
// file stays the caller's to close.
class HeaderFileInput final : public ArchiveInput {
 public:
  explicit HeaderFileInput(HeaderFile& file) : file_(file) {}

  std::int64_t read(unsigned char* buffer, std::size_t size) override {
    const std::int64_t n = readHeaderFile(file_, buffer, size);
    if (n < 0) error_ = errno;
    return n;
  }
  std::int64_t seek(std::int64_t offset, int whence) override {
    const std::int64_t position = seekHeaderFile(file_, offset, whence);
    if (position < 0) error_ = errno;
    return position;
  }
  std::string error() const override { return std::strerror(error_); }

 private:
  HeaderFile& file_;
  int error_ = 0;
};

}  // namespace romid
