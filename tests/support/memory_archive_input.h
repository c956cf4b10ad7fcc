#pragma once
// An archive's bytes in memory as an ArchiveInput, for tests and fuzzing.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "archive/archive_reader.h"

namespace romid {

// An archive in memory, seekable like a file or not like a pipe.
class MemoryInput final : public ArchiveInput {
 public:
  // position: where the input stands (after the bytes the caller read).
  MemoryInput(std::string bytes, std::size_t position, bool seekable)
      : bytes_(std::move(bytes)), position_(position), seekable_(seekable) {}
  std::int64_t read(unsigned char* buffer, std::size_t size) override {
    const std::size_t n = std::min(size, bytes_.size() - std::min(position_, bytes_.size()));
    if (n > 0) std::memcpy(buffer, bytes_.data() + position_, n);
    position_ += n;
    bytesRead_ += n;
    return static_cast<std::int64_t>(n);
  }
  std::int64_t seek(std::int64_t offset, int whence) override {
    if (!seekable_) return -1;
    const std::int64_t base = whence == SEEK_SET   ? 0
                              : whence == SEEK_CUR ? static_cast<std::int64_t>(position_)
                                                   : static_cast<std::int64_t>(bytes_.size());
    if (base + offset < 0) return -1;
    position_ = static_cast<std::size_t>(base + offset);
    return static_cast<std::int64_t>(position_);
  }
  std::string error() const override { return "memory input error"; }
  std::size_t bytesRead() const { return bytesRead_; }

 private:
  std::string bytes_;
  std::size_t position_;
  bool seekable_;
  std::size_t bytesRead_ = 0;
};

}  // namespace romid
