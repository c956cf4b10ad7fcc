#include "platform/file_system_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#if __has_include(<linux/openat2.h>)
#include <linux/openat2.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/read_to_end.h"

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

namespace {

// Fills entry's kind from a listing's d_type, asking lstat (relative to the
// open directory) only when the listing does not say.
void classify(int dirFd, const char* name, unsigned char type, DirectoryEntry& entry) {
  entry.isDirectory = false;
  entry.isLink = false;
  switch (type) {
    case DT_DIR:
      entry.isDirectory = true;
      break;
    case DT_LNK:
      // Not looked through: a link is never a directory to the
      // "directories" selection, and the other selection does not ask.
      entry.isLink = true;
      break;
    case DT_UNKNOWN: {
      struct stat info;
      if (::fstatat(dirFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isDirectory = S_ISDIR(info.st_mode);
        entry.isLink = S_ISLNK(info.st_mode);
      }
      break;
    }
    default:
      break;
  }
}

// Appends the entry if selection admits it. No attributes on POSIX: a
// leading "." is what hides an entry, and nothing is a system entry.
void offer(int dirFd, const char* name, unsigned char type, std::uint64_t serial,
           ListSelection selection, DirectoryEntry& candidate, std::vector<DirectoryEntry>& entries) {
  candidate.isHidden = name[0] == '.';
  candidate.isSystem = false;
  classify(dirFd, name, type, candidate);
  if (!admits(selection, candidate)) return;
  entries.emplace_back();
  DirectoryEntry& entry = entries.back();
  entry.name.assign(name);
  entry.isDirectory = candidate.isDirectory;
  entry.isHidden = candidate.isHidden;
  entry.isSystem = candidate.isSystem;
  entry.isLink = candidate.isLink;
  entry.serial = serial;
}

}  // namespace

namespace {

#if defined(__linux__) && defined(__GLIBC__) && \
    (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 30))
#define ROMID_LISTS_WITH_GETDENTS 1

// Appends fd's entries that selection admits, leaving fd open; self, when
// given, receives the serial number the listing gives "." (0 where it gives
// none). Running out of memory propagates.
void readListing(int fd, ListSelection selection, std::vector<DirectoryEntry>& entries,
                 std::uint64_t* self) {
  // getdents64 straight into one buffer: opendir would cost an fstat as
  // well. The buffer is the listing's own, on the heap: one kept per thread
  // would need the C library to note its destruction at the thread's end, a
  // note that fails, fatally, when memory is short.
  constexpr std::size_t bufferSize = 32768;
  const std::unique_ptr<char[]> listingBuffer(new char[bufferSize]);
  char* const buffer = listingBuffer.get();
  DirectoryEntry candidate;
  if (self != nullptr) *self = 0;
  for (;;) {
    ssize_t got = ::getdents64(fd, buffer, bufferSize);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // end, or a directory that cannot be read further
    for (ssize_t at = 0; at < got;) {
      const auto* found = reinterpret_cast<const struct dirent64*>(buffer + at);
      if (self != nullptr && found->d_name[0] == '.' && found->d_name[1] == '\0') {
        *self = found->d_ino;
      }
      offer(fd, found->d_name, found->d_type, found->d_ino, selection, candidate, entries);
      at += found->d_reclen;
    }
  }
}
#endif

// Lists the directory open as fd into entries and closes it, also when
// memory runs out (which propagates).
void listOpenDirectory(int fd, ListSelection selection, std::vector<DirectoryEntry>& entries) {
#ifdef ROMID_LISTS_WITH_GETDENTS
  try {
    readListing(fd, selection, entries, nullptr);
  } catch (...) {
    ::close(fd);  // out of memory: the directory is not left open (the caller decides)
    throw;
  }
  ::close(fd);
#else
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return;
  }
  try {
    DirectoryEntry candidate;
    while (const struct dirent* found = ::readdir(dir)) {
      offer(::dirfd(dir), found->d_name, found->d_type, found->d_ino, selection, candidate,
            entries);
    }
  } catch (...) {
    ::closedir(dir);
    throw;
  }
  ::closedir(dir);
#endif
}

int openDirectory(const std::string& dirPath, int flags) {
  int fd;
  do {
    fd = ::open(dirPath.empty() ? "." : dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | flags);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

FileIdentity identityOf(const struct stat& info) {
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

// Whether the directory open as fd (its own status in info) is the entry
// origin describes: the same file on the parent's device, or, for the root
// of a file system mounted there, one whose ".." is that parent.
bool comesFrom(int fd, const struct stat& info, const DirectoryOrigin& origin) {
  const FileIdentity self = identityOf(info);
  if (self.device == origin.parent.device && self.inode == origin.serial) return true;
  struct stat up;
  return ::fstatat(fd, "..", &up, AT_SYMLINK_NOFOLLOW) == 0 && identityOf(up) == origin.parent;
}

#if defined(ROMID_LISTS_WITH_GETDENTS) && defined(SYS_openat2) && __has_include(<linux/openat2.h>)
#define ROMID_OPENS_WITHOUT_LINKS 1

// Cleared for good when the system turns down a resolution without links
// (a kernel without it, or a filter that forbids it).
std::atomic<bool> resolutionWithoutLinks{true};

// Opens dirPath as a directory through no symbolic link in any component:
// the descriptor, or -1 with errno (ELOOP where a link is met).
int openDirectoryWithoutLinks(const std::string& dirPath) {
  struct open_how how {};
  how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  how.resolve = RESOLVE_NO_SYMLINKS;
  long fd;
  do {
    fd = ::syscall(SYS_openat2, AT_FDCWD, dirPath.empty() ? "." : dirPath.c_str(), &how,
                   sizeof how);
  } while (fd < 0 && errno == EINTR);
  return static_cast<int>(fd);
}

// listDirectoryWithin where no link can be on the way: the directory is the
// one the parent's listing showed when its own listing gives "." that
// serial number (it then has the parent's device: only a mount point can
// change it, and a mount point's root differs by its serial number), or
// else, by fstat, when it has that serial number or has that parent for
// its own (a mount point's root). Device numbers need no comparing: with no
// link on the way the path stays inside the tree. False, with errno, when
// the directory is not opened.
bool listReachedWithoutLinks(const std::string& dirPath, const DirectoryOrigin& origin,
                             ListSelection selection, std::vector<DirectoryEntry>& entries,
                             FileIdentity* identity) {
  const int fd = openDirectoryWithoutLinks(dirPath);
  if (fd < 0) return false;
  const std::size_t before = entries.size();
  std::uint64_t self = 0;
  try {
    readListing(fd, selection, entries, &self);
  } catch (...) {
    ::close(fd);
    throw;
  }
  FileIdentity found{origin.parent.device, self};
  bool same = self != 0 && self == origin.serial;
  if (!same) {
    struct stat info;
    struct stat up;
    same = ::fstat(fd, &info) == 0 &&
           (static_cast<std::uint64_t>(info.st_ino) == origin.serial ||
            (::fstatat(fd, "..", &up, AT_SYMLINK_NOFOLLOW) == 0 &&
             static_cast<std::uint64_t>(up.st_ino) == origin.parent.inode));
    if (same) found = identityOf(info);
  }
  ::close(fd);
  if (!same) {
    entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(before), entries.end());
  } else if (identity != nullptr) {
    *identity = found;
  }
  return true;
}
#endif

}  // namespace

void PosixFileSystem::listDirectory(const std::string& dirPath, ListSelection selection,
                                    std::vector<DirectoryEntry>& entries) {
  const int fd = openDirectory(dirPath, 0);
  if (fd >= 0) listOpenDirectory(fd, selection, entries);
}

Listing PosixFileSystem::listDirectoryWithin(const std::string& dirPath,
                                             const DirectoryOrigin* origin,
                                             ListSelection selection,
                                             std::vector<DirectoryEntry>& entries,
                                             FileIdentity* identity) {
#ifdef ROMID_OPENS_WITHOUT_LINKS
  // The usual way, with no status asked; a link on the way (the user's own
  // path may hold one, or one was swapped in) falls to the checks below.
  if (origin != nullptr && resolutionWithoutLinks.load(std::memory_order_relaxed)) {
    if (listReachedWithoutLinks(dirPath, *origin, selection, entries, identity)) {
      return Listing::done;
    }
    if (errno == EMFILE || errno == ENFILE || errno == ENOMEM) return Listing::refused;
    if (errno == ENOSYS || errno == EPERM || errno == EINVAL || errno == E2BIG) {
      resolutionWithoutLinks.store(false, std::memory_order_relaxed);
    } else if (errno != ELOOP) {
      return Listing::done;  // missing, not a directory, not to be read
    }
  }
#endif
  // Without following a link in the last component; the checks below catch
  // one swapped in for a directory higher up.
  const int fd = openDirectory(dirPath, origin != nullptr ? O_NOFOLLOW : 0);
  if (fd < 0) {
    const bool shortage = errno == EMFILE || errno == ENFILE || errno == ENOMEM;
    return shortage ? Listing::refused : Listing::done;
  }
  if (origin != nullptr || identity != nullptr) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || (origin != nullptr && !comesFrom(fd, info, *origin))) {
      ::close(fd);
      return Listing::done;
    }
    if (identity != nullptr) *identity = identityOf(info);
  }
  listOpenDirectory(fd, selection, entries);
  return Listing::done;
}

std::optional<bool> PosixFileSystem::volumeSupportsLongNames(const std::string&) {
  return true;
}

bool PosixFileSystem::namesIgnoreCase() const { return false; }

bool PosixFileSystem::hasShortNames() const { return false; }

bool PosixFileSystem::readFile(const std::string& path, std::string& contents,
                               FileIdentity& identity) {
  std::string reason;
  return readFileWithReason(path, contents, identity, reason);
}

bool PosixFileSystem::readFileWithReason(const std::string& path, std::string& contents,
                                         FileIdentity& identity, std::string& reason) {
  contents.clear();
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info;
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    reason = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
    ::close(fd);
    return false;
  }
  // The size is only a hint: pipes and terminals have none, and a file may
  // grow while it is read, so reading goes on to end of file. A device that
  // is not a terminal (/dev/zero, /dev/urandom, a disk) may never reach end
  // of file, so it is read only as far as a seek to its end says it reaches:
  // /dev/zero and /dev/urandom say 0 and hold no words.
  std::uint64_t limit = UINT64_MAX;
  if ((S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) && !::isatty(fd)) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    limit = end > 0 ? static_cast<std::uint64_t>(end) : 0;
    if (::lseek(fd, 0, SEEK_SET) != 0) limit = 0;
  }
  auto readSome = [fd](char* into, std::size_t most) -> long long {
    for (;;) {
      const ssize_t got = ::read(fd, into, std::min<std::size_t>(most, std::size_t{1} << 30));
      if (got >= 0 || errno != EINTR) return got;
    }
  };
  const std::uint64_t sizeHint =
      S_ISREG(info.st_mode) && info.st_size > 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
  bool complete;
  try {
    complete = readToEnd(readSome, sizeHint, limit, contents);
  } catch (...) {
    ::close(fd);  // out of memory: the caller decides, but the file is not left open
    contents.clear();
    throw;
  }
  if (!complete) {
    reason = std::strerror(errno);
    ::close(fd);
    return false;
  }
  ::close(fd);
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  return true;
}

}  // namespace romid
