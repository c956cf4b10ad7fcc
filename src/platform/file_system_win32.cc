#include "platform/file_system_win32.h"

#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <utility>

#include "platform/ascii.h"
#include "platform/read_to_end.h"

namespace romid {

namespace {

bool isDriveLetter(char c) { return isUpperAscii(c) || isLowerAscii(c); }

bool hasDrivePrefix(const std::string& path) {
  return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == ':';
}

// An identity for a handle the system gives none for (a pipe, a device):
// one of its own for each open, so two of them are never taken for one.
FileIdentity uniqueIdentity() {
  static std::uint64_t next = 0;
  return FileIdentity{~std::uint64_t{0}, ++next};
}

}  // namespace

bool isUpperCaseShortName(const std::string& name) {
  std::size_t base = 0;
  std::size_t extension = 0;
  bool seenPeriod = false;
  for (char c : name) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '.') {
      if (seenPeriod) return false;
      seenPeriod = true;
      continue;
    }
    if (u < 0x20 || isLowerAscii(c)) return false;
    switch (c) {
      case ' ': case '"': case '*': case '+': case ',': case '/': case ':': case ';':
      case '<': case '=': case '>': case '?': case '[': case '\\': case ']': case '|':
        return false;
      default:
        break;
    }
    ++(seenPeriod ? extension : base);
  }
  if (base < 1 || base > 8 || extension > 3) return false;
  return !seenPeriod || extension >= 1;
}

std::string shortNameOf(const std::string& name, const std::string& alternateName) {
  if (!alternateName.empty()) return alternateName;
  // The system keeps no second name for a name that already fits 8.3 in
  // any case; its short form is that name in upper case.
  std::string upper = name;
  for (char& c : upper) c = upperAscii(c);
  if (isUpperCaseShortName(upper)) return upper;
  return std::string();
}

DirectoryEntry entryOf(const std::string& name, const std::string& alternateName,
                       std::uint32_t attributes) {
  DirectoryEntry entry;
  entry.name = name;
  entry.shortName = shortNameOf(name, alternateName);
  // Not told apart by their tags: a search result's tag is not dependable
  // (wine leaves it unset), and following any link could lead back up.
  entry.isLink = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  entry.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && !entry.isLink;
  entry.isHidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  entry.isSystem = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
  return entry;
}

std::string volumeRootOf(const std::string& path) {
  if (hasDrivePrefix(path)) return path.substr(0, 2) + "\\";
  if (path.size() >= 2 && isPathSeparator(path[0]) && isPathSeparator(path[1])) {
    // \\server\share\: the system wants the share's root with its final
    // backslash. A path that names no share gives a root the query rejects.
    std::size_t serverEnd = path.find_first_of("/\\", 2);
    if (serverEnd == std::string::npos) serverEnd = path.size();
    std::size_t shareEnd = serverEnd < path.size() ? path.find_first_of("/\\", serverEnd + 1)
                                                   : path.size();
    if (shareEnd == std::string::npos) shareEnd = path.size();
    std::string root = "\\\\" + path.substr(2, serverEnd - 2) + "\\";
    if (serverEnd < path.size()) root += path.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    return root + "\\";
  }
  return std::string();
}

bool Win32FileSystem::pathExists(const std::string& path) {
  if (path.empty()) return false;
  std::string tested = path;
  // "file\" names no file to the system where the walk means the file
  // itself, so one trailing separator goes; it stays in "\" alone and in
  // "X:\" (the root, not the drive's current directory).
  if (tested.size() > 1 && isPathSeparator(tested.back()) && tested[tested.size() - 2] != ':') {
    tested.pop_back();
  }
  return ::GetFileAttributesA(tested.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void Win32FileSystem::listDirectory(const std::string& dirPath, ListSelection selection,
                                    std::vector<DirectoryEntry>& entries) {
  std::string searched = dirPath;
  if (!searched.empty() && !isPathSeparator(searched.back()) && searched.back() != ':') {
    searched += '\\';
  }
  searched += '*';
  WIN32_FIND_DATAA found;
  // FindExInfoStandard, not FindExInfoBasic: the short names are wanted.
  HANDLE search = ::FindFirstFileExA(searched.c_str(), FindExInfoStandard, &found,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (search == INVALID_HANDLE_VALUE) return;
  try {
    do {
      DirectoryEntry entry = entryOf(found.cFileName, found.cAlternateFileName,
                                     found.dwFileAttributes);
      if (admits(selection, entry)) entries.push_back(std::move(entry));
    } while (::FindNextFileA(search, &found));
  } catch (...) {
    ::FindClose(search);  // out of memory: the caller decides, the search is not left open
    throw;
  }
  ::FindClose(search);
}

std::optional<bool> Win32FileSystem::volumeSupportsLongNames(const std::string& path) {
  std::string root = volumeRootOf(path);
  auto known = volumes_.find(root);
  if (known != volumes_.end()) return known->second;
  DWORD maximumComponentLength = 0;
  std::optional<bool> answer;
  if (::GetVolumeInformationA(root.empty() ? nullptr : root.c_str(), nullptr, 0, nullptr,
                              &maximumComponentLength, nullptr, nullptr, 0)) {
    answer = maximumComponentLength > 12;
  }
  volumes_.emplace(std::move(root), answer);
  return answer;
}

bool Win32FileSystem::namesIgnoreCase() const { return true; }

bool Win32FileSystem::hasShortNames() const { return true; }

namespace {

// The C library's words for the system's error codes a file read meets.
std::string reasonFor(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return std::strerror(EACCES);
    default:
      return std::strerror(EIO);
  }
}

}  // namespace

bool Win32FileSystem::readFile(const std::string& path, std::string& contents,
                               FileIdentity& identity) {
  std::string reason;
  return readFileWithReason(path, contents, identity, reason);
}

bool Win32FileSystem::readFileWithReason(const std::string& path, std::string& contents,
                                         FileIdentity& identity, std::string& reason) {
  contents.clear();
  HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    reason = reasonFor(::GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  FileIdentity found;
  if (::GetFileInformationByHandle(file, &information)) {
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      reason = std::strerror(EISDIR);
      ::CloseHandle(file);
      return false;
    }
    found.device = information.dwVolumeSerialNumber;
    found.inode = (std::uint64_t{information.nFileIndexHigh} << 32) | information.nFileIndexLow;
  } else {
    found = uniqueIdentity();
  }
  // The size is only a hint: a file may grow while it is read, and pipes
  // have none, so reading goes on to end of file.
  auto readSome = [file](char* into, std::size_t most) -> long long {
    DWORD got = 0;
    const DWORD asked = static_cast<DWORD>(std::min<std::size_t>(most, std::size_t{1} << 30));
    if (::ReadFile(file, into, asked, &got, nullptr)) return got;
    return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;  // a pipe's writer has finished
  };
  LARGE_INTEGER size;
  const std::uint64_t sizeHint =
      ::GetFileType(file) == FILE_TYPE_DISK && ::GetFileSizeEx(file, &size) && size.QuadPart > 0
          ? static_cast<std::uint64_t>(size.QuadPart)
          : 0;
  bool complete;
  try {
    complete = readToEnd(readSome, sizeHint, UINT64_MAX, contents);
  } catch (...) {
    ::CloseHandle(file);  // out of memory: the caller decides, the file is not left open
    contents.clear();
    throw;
  }
  if (!complete) {
    reason = reasonFor(::GetLastError());
    ::CloseHandle(file);
    return false;
  }
  ::CloseHandle(file);
  identity = found;
  return true;
}

}  // namespace romid
