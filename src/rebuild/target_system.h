#pragma once
// The host services a rebuild writes through. Every file and folder below
// the rebuild folder is reached from a handle of its parent, one name at a
// time, never through a link; only the rebuild folder itself is opened by
// its path (and may be a link). One implementation per host
// (target_system_posix.cc, target_system_win32.cc); tests pass fakes.
//
// Handles are plain values the implementation hands out; each open one is
// given back to close() exactly once. The calls are safe from several
// threads at once on different handles. A handle opened on one thread may be
// used on another only when it was opened before the reading threads started
// (on Linux each of them lists and opens in a descriptor table of its own).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace romid {

struct TargetHandle {
  long long value = -1;
  bool isOpen() const { return value >= 0; }
};

// What a call gave: ok, or why not, with the system's reason for failed.
struct TargetStatus {
  enum Code {
    ok,
    missing,       // no such name
    exists,        // the name is taken (a rename that would replace, a folder that is a file)
    busy,          // the lock is held by another process
    noSafeRename,  // the file system can rename only by replacing
    failed,        // anything else: reason says what
  };
  Code code = ok;
  std::string reason;
  bool isOk() const { return code == ok; }
};

class TargetSystem {
 public:
  virtual ~TargetSystem() = default;

  // Opens the folder at path, following links; create makes it and the
  // folders above it as needed (mode from the umask).
  virtual TargetStatus openRoot(const std::string& path, bool create, TargetHandle& folder) = 0;

  // Opens the folder name in parent without following a link; create makes
  // it when missing. A link, or anything that is not a folder, fails.
  virtual TargetStatus openFolder(TargetHandle parent, const std::string& name, bool create,
                                  TargetHandle& folder) = 0;

  // Creates a new, empty file in folder, exclusively, named ".romid-tmp-" and
  // a random part; name receives its name.
  virtual TargetStatus createTemporary(TargetHandle folder, std::string& name,
                                       TargetHandle& file) = 0;

  // Opens the regular file name in folder for reading, without following a
  // link: missing when there is none; a link or any other kind fails.
  virtual TargetStatus openFile(TargetHandle folder, const std::string& name,
                                TargetHandle& file) = 0;

  // Writes every byte, or fails.
  virtual TargetStatus write(TargetHandle file, const unsigned char* bytes, std::size_t size) = 0;

  // Reads up to size bytes at offset: the count, 0 at the end, -1 on an error.
  virtual std::int64_t readAt(TargetHandle file, std::uint64_t offset, unsigned char* bytes,
                              std::size_t size) = 0;

  // The file's size; -1 on an error.
  virtual std::int64_t sizeOf(TargetHandle file) = 0;

  // Flushes a file's or a folder's contents to the disk.
  virtual TargetStatus sync(TargetHandle handle) = 0;

  // Gives the file from in fromFolder the name to in toFolder, never
  // replacing: exists when to is taken, noSafeRename when the file system
  // cannot do it without replacing.
  virtual TargetStatus renameNoReplace(TargetHandle fromFolder, const std::string& from,
                                       TargetHandle toFolder, const std::string& to) = 0;

  // Gives the file from in fromFolder the name to in toFolder, replacing
  // what to named, at once: a reader of to finds the old file or the new.
  virtual TargetStatus renameReplacing(TargetHandle fromFolder, const std::string& from,
                                       TargetHandle toFolder, const std::string& to) = 0;

  // Removes the file name in folder.
  virtual TargetStatus remove(TargetHandle folder, const std::string& name) = 0;

  // The regular files of folder whose names begin with ".romid-tmp-".
  virtual std::vector<std::string> temporaries(TargetHandle folder) = 0;

  // Takes the exclusive lock on the file name in folder (created as needed
  // when create says so, else missing when there is none) without waiting:
  // busy when another process holds it. The lock lasts until lock is closed.
  virtual TargetStatus lock(TargetHandle folder, const std::string& name, bool create,
                            TargetHandle& lock) = 0;

  virtual void close(TargetHandle& handle) = 0;
};

// The host's implementation.
std::unique_ptr<TargetSystem> hostTargetSystem();

}  // namespace romid
