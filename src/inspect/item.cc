/*
 * Gives access to a file's first bytes, size and full contents through one handle. The methods
 * share the file's position: seeked_ tells readAll that it must go back to the end of the start,
 * and kept_ holds what was read early from a pipe, which cannot go back. goPastStart comes before
 * any readPastStart, since it decides whether bytes are kept.
 */
#include "inspect/item.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace romid {

bool FileItem::open(const char* name) {
  close();
  got_ = 0;
  seeked_ = false;
  // A size left from an earlier openIfRegular would otherwise be given for the new file.
  knownSize_.reset();
  return openHeaderFile(name, start_, sizeof start_, got_, file_);
}

RegularOpen FileItem::openIfRegular(const char* name) {
  close();
  got_ = 0;
  seeked_ = false;
  std::int64_t size = -1;
  const RegularOpen result = openRegularHeaderFile(name, start_, sizeof start_, got_, size, file_);
  if (result == RegularOpen::opened) knownSize_ = size;
  else knownSize_.reset();
  return result;
}

void FileItem::close() {
  if (file_.descriptor >= 0) closeHeaderFile(file_);
}

std::optional<std::int64_t> FileItem::size() {
  if (knownSize_) return knownSize_;
  const std::int64_t size = sizeBySeekingToEnd(file_);
  // A failed seek leaves seeked_ as it was, so readAll does not try to seek back on a pipe.
  if (size < 0) return std::nullopt;
  seeked_ = true;
  return size;
}

void FileItem::goPastStart() {
  // A pipe cannot seek, and stands right after the start anyway; what is
  // read from it is kept instead. Whoever reads a file moves it on, so a
  // later readAll seeks back.
  kept_.clear();
  keeping_ = seekHeaderFile(file_, static_cast<std::int64_t>(got_), SEEK_SET) < 0;
  seeked_ = seeks_ = !keeping_;
}

std::int64_t FileItem::readPastStart(unsigned char* buffer, std::size_t size) {
  const std::int64_t n = readHeaderFile(file_, buffer, size);
  if (keeping_ && n > 0) kept_.insert(kept_.end(), buffer, buffer + n);
  return n;
}

std::int64_t FileItem::seekPastStart(std::int64_t offset, int whence) {
  return seekHeaderFile(file_, offset, whence);
}

void FileItem::keepNoMore() {
  keeping_ = false;
  // Assigning a new vector frees the memory, which clear() would hold on to.
  kept_ = std::vector<unsigned char>();
}

bool FileItem::readAll(const Consumer& consume, std::string& reason) {
  if (got_ > 0) consume(start());
  if (got_ < sizeof start_) return true;  // the file ended inside the start
  // The order keeps the bytes in sequence: with a start of 64 bytes and 100 kept, the reads below
  // go on from byte 164.
  if (!kept_.empty()) consume({kept_.data(), kept_.size()});
  keepNoMore();
  if (seeked_ && seekHeaderFile(file_, static_cast<std::int64_t>(got_), SEEK_SET) !=
                     static_cast<std::int64_t>(got_)) {
    reason = std::strerror(errno);
    return false;
  }
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    const std::int64_t n = readHeaderFile(file_, block.data(), block.size());
    // A read may fill only part of the block; only zero means the end.
    if (n == 0) return true;
    if (n < 0) {
      reason = std::strerror(errno);
      return false;
    }
    consume({block.data(), static_cast<std::size_t>(n)});
  }
}

}  // namespace romid
