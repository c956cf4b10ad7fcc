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
  if (size < 0) return std::nullopt;
  seeked_ = true;
  return size;
}

HeaderFile& FileItem::fileAfterStart() {
  // (A pipe cannot seek, and stands right after the start anyway.) Whoever
  // takes the file moves it on, so a later readAll seeks back too.
  seekHeaderFile(file_, static_cast<std::int64_t>(got_), SEEK_SET);
  seeked_ = true;
  return file_;
}

bool FileItem::readAll(const Consumer& consume, std::string& reason) {
  if (got_ > 0) consume(start());
  if (got_ < sizeof start_) return true;  // the file ended inside the start
  if (seeked_ && seekHeaderFile(file_, static_cast<std::int64_t>(got_), SEEK_SET) !=
                     static_cast<std::int64_t>(got_)) {
    reason = std::strerror(errno);
    return false;
  }
  std::vector<unsigned char> block(1 << 16);
  for (;;) {
    const std::int64_t n = readHeaderFile(file_, block.data(), block.size());
    if (n == 0) return true;
    if (n < 0) {
      reason = std::strerror(errno);
      return false;
    }
    consume({block.data(), static_cast<std::size_t>(n)});
  }
}

}  // namespace romid
