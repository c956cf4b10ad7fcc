// Provides the host services through calls that take a folder's descriptor and one name, so that a
// path is resolved only when the root is opened. A handle's value is the descriptor itself, and
// the class keeps no state of its own. A failed call's errno becomes a TargetStatus before another
// call can overwrite it. New content is created under a random temporary name, and a rename then
// gives it its final one. The macros must come before the first system header to have effect.
#define _FILE_OFFSET_BITS 64
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // renameat2, O_DIRECTORY
#endif

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "rebuild/target_system.h"

namespace romid {

namespace {

constexpr const char* temporaryPrefix = ".romid-tmp-";

// Only two errors get a code of their own. A link refused by O_NOFOLLOW in openFile gives ELOOP,
// for example, and so comes out as failed with the system's text.
TargetStatus fromErrno(int error) {
  if (error == ENOENT) return {TargetStatus::missing, std::strerror(error)};
  if (error == EEXIST) return {TargetStatus::exists, std::strerror(error)};
  return {TargetStatus::failed, std::strerror(error)};
}

TargetStatus lastError() { return fromErrno(errno); }

int fd(TargetHandle handle) { return static_cast<int>(handle.value); }

// mkdir -p for the rebuild folder's own path, links followed.
TargetStatus makeFolders(const std::string& path) {
  std::string prefix;
  std::size_t at = 0;
  // For "/a/b" the prefixes are "" (skipped), "/a" and "/a/b"; then at is 5, past the size of 4,
  // and the loop ends.
  while (at <= path.size()) {
    std::size_t slash = path.find('/', at);
    if (slash == std::string::npos) slash = path.size();
    prefix = path.substr(0, slash);
    at = slash + 1;
    if (prefix.empty()) continue;
    // EEXIST is the normal case for the upper folders. If the name belongs to a file instead, the
    // next mkdir below it or openRoot's O_DIRECTORY reports that.
    if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return lastError();
  }
  return {};
}

std::string randomPart() {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[12];
  std::size_t got = 0;
  // getrandom may be interrupted by a signal, hence the loop and the retry on EINTR.
  while (got < sizeof random) {
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
    else if (errno != EINTR) break;
  }
  std::string part;
  // Byte 40 gives index 4, the letter e; the part is twelve such letters.
  for (unsigned char byte : random) part += letters[byte % 36];
  return part;
}

class PosixTargetSystem final : public TargetSystem {
 public:
  TargetStatus openRoot(const std::string& path, bool create, TargetHandle& folder) override {
    int opened = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (opened < 0 && errno == ENOENT && create) {
      if (TargetStatus made = makeFolders(path); !made.isOk()) return made;
      opened = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (opened < 0) return lastError();
    folder.value = opened;
    return {};
  }

  TargetStatus openFolder(TargetHandle parent, const std::string& name, bool create,
                          TargetHandle& folder) override {
    // O_NOFOLLOW guards only the last component, so name must be a single component without a
    // slash.
    constexpr int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int opened = ::openat(fd(parent), name.c_str(), flags);
    if (opened < 0 && errno == ENOENT && create) {
      // Another thread or process may have made the folder since the first open. EEXIST is
      // therefore accepted, and the second open decides whether it really is a folder.
      if (::mkdirat(fd(parent), name.c_str(), 0777) != 0 && errno != EEXIST) return lastError();
      opened = ::openat(fd(parent), name.c_str(), flags);
    }
    if (opened < 0) return errno == EEXIST ? fromErrno(ENOTDIR) : lastError();
    folder.value = opened;
    return {};
  }

  TargetStatus createTemporary(TargetHandle folder, std::string& name,
                               TargetHandle& file) override {
    // O_EXCL refuses any name already present, a dangling link included. O_RDWR lets the content
    // be read back through the same handle.
    constexpr int flags = O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 100; ++attempt) {
      name = temporaryPrefix + randomPart();
      const int opened = ::openat(fd(folder), name.c_str(), flags, 0666);
      if (opened >= 0) {
        file.value = opened;
        return {};
      }
      // Only a taken name is worth another random part; any other error would just repeat.
      if (errno != EEXIST) return lastError();
    }
    return fromErrno(EEXIST);
  }

  TargetStatus openFile(TargetHandle folder, const std::string& name,
                        TargetHandle& file) override {
    // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO. The type is
    // then checked on the descriptor, so the file checked is the file opened.
    const int opened =
        ::openat(fd(folder), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (opened < 0) return lastError();
    struct stat info;
    int error = 0;
    if (::fstat(opened, &info) != 0) error = errno;
    else if (!S_ISREG(info.st_mode)) error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
    if (error != 0) {
      ::close(opened);
      return fromErrno(error);
    }
    file.value = opened;
    return {};
  }

  TargetStatus write(TargetHandle file, const unsigned char* bytes, std::size_t size) override {
    while (size > 0) {
      // A write may take only part of the bytes; the loop goes on from where it stopped.
      const ssize_t n = ::write(fd(file), bytes, size);
      if (n < 0 && errno == EINTR) continue;
      // A write of zero bytes is turned into an I/O error, as retrying it could loop forever.
      if (n <= 0) return n < 0 ? lastError() : fromErrno(EIO);
      bytes += n;
      size -= static_cast<std::size_t>(n);
    }
    return {};
  }

  std::int64_t readAt(TargetHandle file, std::uint64_t offset, unsigned char* bytes,
                      std::size_t size) override {
    for (;;) {
      // pread leaves the descriptor's position alone, so reading back does not disturb a later
      // write.
      const ssize_t n = ::pread(fd(file), bytes, size, static_cast<off_t>(offset));
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  std::int64_t sizeOf(TargetHandle file) override {
    struct stat info;
    return ::fstat(fd(file), &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
  }

  TargetStatus sync(TargetHandle handle) override {
    // On a folder this saves its entries, such as a new name after a rename, which syncing the
    // file alone need not do.
    return ::fsync(fd(handle)) == 0 ? TargetStatus{} : lastError();
  }

  TargetStatus renameNoReplace(TargetHandle fromFolder, const std::string& from,
                               TargetHandle toFolder, const std::string& to) override;

  TargetStatus renameReplacing(TargetHandle fromFolder, const std::string& from,
                               TargetHandle toFolder, const std::string& to) override {
    return ::renameat(fd(fromFolder), from.c_str(), fd(toFolder), to.c_str()) == 0 ? TargetStatus{}
                                                                                  : lastError();
  }

  TargetStatus remove(TargetHandle folder, const std::string& name) override {
    return ::unlinkat(fd(folder), name.c_str(), 0) == 0 ? TargetStatus{} : lastError();
  }

  std::vector<std::string> temporaries(TargetHandle folder) override;

  TargetStatus lock(TargetHandle folder, const std::string& name, bool create,
                    TargetHandle& lock) override {
    const int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
    const int opened = ::openat(fd(folder), name.c_str(), flags, 0666);
    if (opened < 0) return lastError();
    // The lock belongs to this open of the file, so a second open conflicts even within one
    // process.
    if (::flock(opened, LOCK_EX | LOCK_NB) != 0) {
      // Saved first, because close may change errno.
      const int error = errno;
      ::close(opened);
      return error == EWOULDBLOCK ? TargetStatus{TargetStatus::busy, std::strerror(error)}
                                  : fromErrno(error);
    }
    lock.value = opened;
    return {};
  }

  void close(TargetHandle& handle) override {
    if (handle.isOpen()) ::close(fd(handle));
    // With -1 stored, closing the same variable again does nothing.
    handle.value = -1;
  }
};

TargetStatus PosixTargetSystem::renameNoReplace(TargetHandle fromFolder, const std::string& from,
                                                TargetHandle toFolder, const std::string& to) {
  if (::renameat2(fd(fromFolder), from.c_str(), fd(toFolder), to.c_str(), RENAME_NOREPLACE) == 0)
    return {};
  // These errors mean that the kernel or the file system lacks the flag, and lead to the fallback.
  // All others are final, EEXIST among them, which becomes exists.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return lastError();
  // No such rename here: a second name, then the first one dropped.
  if (::linkat(fd(fromFolder), from.c_str(), fd(toFolder), to.c_str(), 0) != 0) {
    // Hard links are not available either. A taken target gives EEXIST from linkat and is reported
    // as exists below.
    if (errno == EPERM || errno == ENOTSUP || errno == EOPNOTSUPP || errno == ENOSYS)
      return {TargetStatus::noSafeRename, "the file system cannot rename without replacing"};
    return lastError();
  }
  ::unlinkat(fd(fromFolder), from.c_str(), 0);
  return {};
}

std::vector<std::string> PosixTargetSystem::temporaries(TargetHandle folder) {
  std::vector<std::string> names;
  // Opening "." anew gives the listing a read position of its own. fdopendir takes the new
  // descriptor over and closedir closes it, while the caller's handle stays open.
  const int listing = ::openat(fd(folder), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return names;
  DIR* directory = ::fdopendir(listing);
  if (directory == nullptr) {
    ::close(listing);
    return names;
  }
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strncmp(entry->d_name, temporaryPrefix, std::strlen(temporaryPrefix)) != 0) continue;
    struct stat info;
    // The entry itself is examined, so a link with a matching name is left out even when it leads
    // to a regular file.
    if (::fstatat(fd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(info.st_mode))
      names.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  return names;
}

}  // namespace

std::unique_ptr<TargetSystem> hostTargetSystem() { return std::make_unique<PosixTargetSystem>(); }

}  // namespace romid
