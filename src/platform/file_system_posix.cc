#include "platform/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace romid {

bool PosixFileSystem::pathExists(const std::string& path) {
  if (path.empty()) return false;
  struct stat info;
  // "file/" would fail with ENOTDIR where the walk means the file itself, so
  // one trailing slash goes; "/" alone stays. The backslash is a name byte
  // here and is left alone.
  if (path.size() > 1 && path.back() == '/') {
    return ::stat(path.substr(0, path.size() - 1).c_str(), &info) == 0;
  }
  return ::stat(path.c_str(), &info) == 0;
}

void PosixFileSystem::listDirectory(const std::string& dirPath, ListSelection selection,
                                    std::vector<DirectoryEntry>& entries) {
  DIR* dir = ::opendir(dirPath.empty() ? "." : dirPath.c_str());
  if (dir == nullptr) return;
  DirectoryEntry candidate;
  while (const struct dirent* found = ::readdir(dir)) {
    const char* name = found->d_name;
    // No attributes on POSIX: a leading "." is what hides an entry, and
    // nothing is a system entry.
    candidate.isHidden = name[0] == '.';
    candidate.isSystem = false;
    candidate.isDirectory = false;
    candidate.isLink = false;
    switch (found->d_type) {
      case DT_DIR:
        candidate.isDirectory = true;
        break;
      case DT_LNK:
        // Not looked through: a link is never a directory to the
        // "directories" selection, and the other selection does not ask.
        candidate.isLink = true;
        break;
      case DT_UNKNOWN: {
        struct stat info;
        if (::fstatat(::dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
          candidate.isDirectory = S_ISDIR(info.st_mode);
          candidate.isLink = S_ISLNK(info.st_mode);
        }
        break;
      }
      default:
        break;
    }
    if (!admits(selection, candidate)) continue;
    entries.emplace_back();
    DirectoryEntry& entry = entries.back();
    entry.name.assign(name);
    entry.isDirectory = candidate.isDirectory;
    entry.isHidden = candidate.isHidden;
    entry.isSystem = candidate.isSystem;
    entry.isLink = candidate.isLink;
  }
  ::closedir(dir);
}

std::optional<bool> PosixFileSystem::volumeSupportsLongNames(const std::string&) {
  return true;
}

bool PosixFileSystem::namesIgnoreCase() const { return false; }

bool PosixFileSystem::hasShortNames() const { return false; }

bool PosixFileSystem::readFile(const std::string& path, std::string& contents,
                               FileIdentity& identity) {
  contents.clear();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    ::close(fd);
    return false;
  }
  // The size is only a hint: pipes and terminals have none, and a file may
  // grow while it is read, so reading goes on to end of file.
  char block[65536];
  try {
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
      contents.reserve(static_cast<std::size_t>(info.st_size) + 1);
    }
    for (;;) {
      ssize_t got = ::read(fd, block, sizeof block);
      if (got < 0) {
        if (errno == EINTR) continue;
        ::close(fd);
        contents.clear();
        return false;
      }
      if (got == 0) break;
      contents.append(block, static_cast<std::size_t>(got));
    }
  } catch (...) {
    ::close(fd);  // out of memory: the caller decides, but the file is not left open
    contents.clear();
    throw;
  }
  ::close(fd);
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

}  // namespace romid
