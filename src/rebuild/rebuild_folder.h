#pragma once
// Writing files into the folder a rebuild fills, so that a final name only
// ever holds a complete, correct file, nothing is written outside the
// folder, and nothing already there is replaced.
//
// Each file goes to a fresh temporary in its destination folder, the bytes
// handed to the system are checked as they go (size, CRC-32, SHA-1 of the
// very buffers written), it is flushed, and then it is given its final name
// by a rename that never replaces. Bytes already in a temporary of the
// rebuild folder (a spill) are moved to a temporary of the destination
// folder instead of copied, and checked there the same way. The folders
// below the rebuild folder are reached one name at a time without following
// a link, and created as needed. A run holds the lock on ".romid-lock" in
// the rebuild folder from open() to its end; holding it, it removes the
// temporaries a killed run left in each folder it is about to write to.
// finish() flushes each folder written to, once.
//
// write() is safe from several threads at once; everything else is for the
// thread that opened the folder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rebuild/target_system.h"
#include "verify/digest.h"

namespace romid {

// A destination: the folders below the rebuild folder and the file's name,
// each one safe name (rebuild/safe_name.h).
struct RebuildPath {
  std::vector<std::string> folders;
  std::string file;
  bool operator<(const RebuildPath& other) const;
  bool operator==(const RebuildPath&) const = default;
};

// How PATH is shown in messages: root, then each name after a '/'.
std::string shownPath(const std::string& root, const RebuildPath& path);

// What the bytes written must be.
struct ExpectedFile {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
  std::array<unsigned char, 20> sha1{};
};

// The bytes of one file to write, given in chunks as often as asked.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  using Chunk = std::function<bool(const unsigned char* bytes, std::size_t size)>;
  // Calls chunk with every byte in order until it returns false; false with
  // reason when the bytes could not be had.
  virtual bool replay(const Chunk& chunk, std::string& reason) = 0;
  // The CRC-32 and SHA-1 of the bytes replay hands out, when the source took
  // them of the very buffers it hands out (else null: they are taken as the
  // bytes are written).
  virtual const Digests* digestsOfReplay() const { return nullptr; }
  // A source whose bytes lie whole in a temporary of the rebuild folder
  // itself may give that file up instead of being replayed: name, file (open
  // for writing) and its size pass to the caller, who moves or removes it.
  // False when it has none to give; it gives it up once.
  virtual bool giveUpFile(std::string& name, TargetHandle& file, std::uint64_t& size) {
    (void)name, (void)file, (void)size;
    return false;
  }
};

// Whether a file found at the destination is the one that would be written.
// The file is open for reading (TargetSystem::readAt).
using SameFile = std::function<bool(TargetSystem& system, TargetHandle file)>;

// A SameFile that compares the size, CRC-32 and SHA-1 of the file's bytes.
SameFile sameBytes(const ExpectedFile& expected);

struct WriteResult {
  enum Outcome { written, alreadyThere, differs, failed };
  Outcome outcome = failed;
  std::string reason;  // for failed: the system's reason, or what went wrong
};

class RebuildFolder {
 public:
  // Opens the folder at root (following a link there), creating it unless
  // dryRun, and takes its lock. busy when another run holds it. A dry run
  // on a folder that does not exist opens nothing and succeeds; a lock that
  // cannot be made for another reason (a read-only folder) makes every
  // write fail with that reason.
  static TargetStatus open(TargetSystem& system, const std::string& root, bool dryRun,
                           std::unique_ptr<RebuildFolder>& folder);
  ~RebuildFolder();
  RebuildFolder(const RebuildFolder&) = delete;
  RebuildFolder& operator=(const RebuildFolder&) = delete;

  // Writes the file to path, unless a file is there already: alreadyThere
  // when same says it is the one, else differs. The file written is
  // checked: against expected when given (the bytes as they are written),
  // else by same (the file read back). A dry run writes nothing and gives
  // written for a destination that would be written.
  WriteResult write(const RebuildPath& path, const std::optional<ExpectedFile>& expected,
                    const SameFile& same, ByteSource& source);

  // A temporary in the rebuild folder itself, for bytes that do not yet
  // know their destination; dropSpill removes it. Thread-safe.
  TargetStatus createSpill(std::string& name, TargetHandle& file);
  void dropSpill(const std::string& name, TargetHandle& file);
  TargetSystem& system() { return system_; }

  // Whether path was given its final name by this run's write(); noted with
  // the rename itself, so whoever finds the file there after it sees it.
  bool writtenThisRun(const RebuildPath& path) const;

  // Flushes every folder written to; false with reason on the first failure.
  bool finish(std::string& reason);

  const std::string& root() const { return root_; }

 private:
  RebuildFolder(TargetSystem& system, std::string root, bool dryRun);
  TargetStatus openFolders(const std::vector<std::string>& folders, TargetHandle& folder);
  void visit(const std::vector<std::string>& folders, TargetHandle folder);
  WriteResult compareExisting(TargetHandle folder, const RebuildPath& path, const SameFile& same);
  WriteResult writeNew(TargetHandle folder, const RebuildPath& path,
                       const std::optional<ExpectedFile>& expected, const SameFile& same,
                       ByteSource& source, std::string& temporary);
  TargetStatus fill(TargetHandle folder, const std::string& temporary, TargetHandle& file,
                    ByteSource& source, bool digest, Digests& digests, std::uint64_t& size,
                    std::string& reason);

  TargetSystem& system_;
  std::string root_;
  bool dryRun_;
  TargetHandle folder_;
  TargetHandle lock_;
  std::string lockFailure_;  // why the lock could not be taken, when not for another run
  mutable std::mutex mutex_;
  std::set<std::vector<std::string>> visited_;  // folders cleaned of leftovers and written to
  std::set<RebuildPath> written_;
};

}  // namespace romid
