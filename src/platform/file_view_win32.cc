#include "platform/file_view.h"

#include <windows.h>

#include <cstdint>

namespace romid {

FileView::~FileView() { release(); }

bool FileView::cut() const { return false; }  // a mapped file cannot be shortened

void FileView::release() {
  if (address_ != nullptr) ::UnmapViewOfFile(address_);
  address_ = nullptr;
  size_ = 0;
}

bool FileView::map(const char* path) {
  release();
  // Shared as the file system's own reads share it; a file mapped cannot be
  // shortened until the view is let go.
  HANDLE file = ::CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER size;
  const bool disk = ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) &&
                    size.QuadPart > 0 && static_cast<std::uint64_t>(size.QuadPart) <= SIZE_MAX;
  HANDLE mapping = disk ? ::CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr) : nullptr;
  ::CloseHandle(file);
  if (mapping == nullptr) return false;
  const void* address = ::MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
  ::CloseHandle(mapping);  // the view keeps the mapping
  if (address == nullptr) return false;
  address_ = address;
  size_ = static_cast<std::size_t>(size.QuadPart);
  return true;
}

}  // namespace romid
