#include "rebuild/rebuild_folder.h"

#include <optional>
#include <tuple>

#include "verify/digest.h"

namespace romid {

namespace {

constexpr const char* lockName = ".romid-lock";
constexpr std::size_t compareChunk = 256 * 1024;

// Closes a handle when it goes out of scope.
struct Closing {
  TargetSystem& system;
  TargetHandle& handle;
  ~Closing() { system.close(handle); }
};

bool matches(const Digests& digests, std::uint64_t size, const ExpectedFile& expected) {
  return size == expected.size && digests.crc32 == expected.crc32 &&
         digests.sha1 == expected.sha1;
}

}  // namespace

bool RebuildPath::operator<(const RebuildPath& other) const {
  return std::tie(folders, file) < std::tie(other.folders, other.file);
}

std::string shownPath(const std::string& root, const RebuildPath& path) {
  std::string shown = root;
  for (const std::string& folder : path.folders) shown += "/" + folder;
  return shown + "/" + path.file;
}

SameFile sameBytes(const ExpectedFile& expected) {
  return [expected](TargetSystem& system, TargetHandle file) {
    Digester digester(DigestSet::crc32AndSha1);
    std::vector<unsigned char> buffer(compareChunk);
    std::uint64_t size = 0;
    for (;;) {
      const std::int64_t n = system.readAt(file, size, buffer.data(), buffer.size());
      if (n < 0) return false;
      if (n == 0) break;
      digester.update(buffer.data(), static_cast<std::size_t>(n));
      size += static_cast<std::uint64_t>(n);
      if (size > expected.size) return false;
    }
    return matches(digester.finish(), size, expected);
  };
}

RebuildFolder::RebuildFolder(TargetSystem& system, std::string root, bool dryRun)
    : system_(system), root_(std::move(root)), dryRun_(dryRun) {}

RebuildFolder::~RebuildFolder() {
  system_.close(lock_);
  system_.close(folder_);
}

TargetStatus RebuildFolder::open(TargetSystem& system, const std::string& root, bool dryRun,
                                 std::unique_ptr<RebuildFolder>& folder) {
  std::unique_ptr<RebuildFolder> opened(new RebuildFolder(system, root, dryRun));
  TargetStatus status = system.openRoot(root, !dryRun, opened->folder_);
  if (dryRun && status.code == TargetStatus::missing) {
    folder = std::move(opened);
    return {};
  }
  if (!status.isOk()) return status;
  status = system.lock(opened->folder_, lockName, !dryRun, opened->lock_);
  if (status.code == TargetStatus::busy) return status;
  // A lock that cannot be made (a read-only folder): each write fails with its reason.
  if (!status.isOk() && !(dryRun && status.code == TargetStatus::missing))
    opened->lockFailure_ = status.reason.empty() ? "cannot be locked" : status.reason;
  if (!dryRun && opened->lockFailure_.empty()) opened->visit({}, opened->folder_);
  folder = std::move(opened);
  return {};
}

// Removes a killed run's temporaries from a folder met for the first time,
// and remembers it for finish().
void RebuildFolder::visit(const std::vector<std::string>& folders, TargetHandle folder) {
  const std::lock_guard<std::mutex> hold(mutex_);
  if (!visited_.insert(folders).second) return;
  for (const std::string& name : system_.temporaries(folder)) system_.remove(folder, name);
}

// Opens the destination's folder, one name at a time from the root, each
// created as needed (never in a dry run, where a missing one gives missing).
TargetStatus RebuildFolder::openFolders(const std::vector<std::string>& folders,
                                        TargetHandle& folder) {
  if (!folder_.isOpen()) return {TargetStatus::missing, ""};
  TargetHandle current = folder_;
  std::vector<std::string> prefix;
  for (const std::string& name : folders) {
    TargetHandle next;
    TargetStatus status = system_.openFolder(current, name, !dryRun_, next);
    if (current.value != folder_.value) system_.close(current);
    if (!status.isOk()) return status;
    current = next;
    prefix.push_back(name);
    if (!dryRun_) visit(prefix, current);
  }
  if (current.value == folder_.value) {
    // The root itself: a handle of its own, closed as the others are.
    return system_.openFolder(folder_, ".", false, folder);
  }
  folder = current;
  return {};
}

WriteResult RebuildFolder::compareExisting(TargetHandle folder, const RebuildPath& path,
                                           const SameFile& same) {
  TargetHandle file;
  const TargetStatus status = system_.openFile(folder, path.file, file);
  if (status.code == TargetStatus::missing) return {WriteResult::written, ""};
  if (!status.isOk()) return {WriteResult::failed, status.reason};
  Closing closing{system_, file};
  return {same(system_, file) ? WriteResult::alreadyThere : WriteResult::differs, ""};
}

WriteResult RebuildFolder::write(const RebuildPath& path,
                                 const std::optional<ExpectedFile>& expected,
                                 const SameFile& same, ByteSource& source) {
  if (!lockFailure_.empty()) return {WriteResult::failed, lockFailure_};
  TargetHandle folder;
  const TargetStatus opened = openFolders(path.folders, folder);
  if (dryRun_ && opened.code == TargetStatus::missing) return {WriteResult::written, ""};
  if (!opened.isOk()) return {WriteResult::failed, opened.reason};
  Closing closing{system_, folder};
  WriteResult existing = compareExisting(folder, path, same);
  if (existing.outcome != WriteResult::written || dryRun_) return existing;
  std::string temporary;
  WriteResult result = writeNew(folder, path, expected, same, source, temporary);
  if (result.outcome == WriteResult::written) return result;
  if (!temporary.empty()) system_.remove(folder, temporary);
  // Taken meanwhile (another thread, another process): compared as any file found there.
  if (result.outcome == WriteResult::alreadyThere) return compareExisting(folder, path, same);
  return result;
}

// The temporary, its bytes, the check, the flush and the rename. On any
// outcome but written, temporary names the file left for the caller to
// remove; alreadyThere means the final name was taken meanwhile.
WriteResult RebuildFolder::writeNew(TargetHandle folder, const RebuildPath& path,
                                    const std::optional<ExpectedFile>& expected,
                                    const SameFile& same, ByteSource& source,
                                    std::string& temporary) {
  TargetHandle file;
  TargetStatus status = system_.createTemporary(folder, temporary, file);
  if (!status.isOk()) {
    temporary.clear();
    return {WriteResult::failed, status.reason};
  }
  Closing closing{system_, file};
  Digests digests;
  std::uint64_t size = 0;
  std::string reason;
  status = fill(folder, temporary, file, source, expected.has_value(), digests, size, reason);
  if (!status.isOk()) return {WriteResult::failed, status.reason.empty() ? reason : status.reason};
  const Digests* known = source.digestsOfReplay();
  const bool right = expected ? matches(known != nullptr ? *known : digests, size, *expected)
                              : same(system_, file);
  if (!right) return {WriteResult::failed, "the bytes written are not the catalogue's"};
  if (status = system_.sync(file); !status.isOk()) return {WriteResult::failed, status.reason};
  {
    // The final name and the note that this run wrote it, together: a
    // thread that finds the file there, and the settling in turn after it,
    // then always see it as this run's.
    const std::lock_guard<std::mutex> hold(mutex_);
    status = system_.renameNoReplace(folder, temporary, folder, path.file);
    if (status.isOk()) written_.insert(path);
  }
  if (status.code == TargetStatus::exists) return {WriteResult::alreadyThere, ""};
  if (!status.isOk()) return {WriteResult::failed, status.reason};
  temporary.clear();
  return {WriteResult::written, ""};
}

// Puts the source's bytes in the temporary: the file it gives up moved over
// the temporary (file then the one moved), else its bytes written, their
// CRC-32 and SHA-1 taken of each buffer as it is written when digest says
// so and the source has not. size: the bytes the temporary holds.
TargetStatus RebuildFolder::fill(TargetHandle folder, const std::string& temporary,
                                 TargetHandle& file, ByteSource& source, bool digest,
                                 Digests& digests, std::uint64_t& size, std::string& reason) {
  std::string spill;
  TargetHandle spilled;
  if (source.giveUpFile(spill, spilled, size)) {
    system_.close(file);
    file = spilled;
    const TargetStatus moved = system_.renameReplacing(folder_, spill, folder, temporary);
    if (!moved.isOk()) system_.remove(folder_, spill);
    if (moved.isOk() && system_.sizeOf(file) != static_cast<std::int64_t>(size))
      return {TargetStatus::failed, "the bytes kept in the rebuild folder are not all there"};
    return moved;
  }
  std::optional<Digester> digester;
  if (digest && source.digestsOfReplay() == nullptr) digester.emplace(DigestSet::crc32AndSha1);
  TargetStatus status;
  const bool replayed = source.replay(
      [&](const unsigned char* bytes, std::size_t count) {
        if (digester) digester->update(bytes, count);
        size += count;
        status = system_.write(file, bytes, count);
        return status.isOk();
      },
      reason);
  if (status.isOk() && !replayed) return {TargetStatus::failed, ""};
  if (digester) digests = digester->finish();
  return status;
}

TargetStatus RebuildFolder::createSpill(std::string& name, TargetHandle& file) {
  if (!lockFailure_.empty()) return {TargetStatus::failed, lockFailure_};
  return system_.createTemporary(folder_, name, file);
}

void RebuildFolder::dropSpill(const std::string& name, TargetHandle& file) {
  system_.close(file);
  if (!name.empty()) system_.remove(folder_, name);
}

bool RebuildFolder::writtenThisRun(const RebuildPath& path) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  return written_.count(path) != 0;
}

bool RebuildFolder::finish(std::string& reason) {
  if (dryRun_ || !folder_.isOpen() || !lockFailure_.empty()) return true;
  for (const std::vector<std::string>& folders : visited_) {
    TargetHandle folder;
    TargetStatus status = openFolders(folders, folder);
    if (status.isOk()) {
      status = system_.sync(folder);
      system_.close(folder);
    }
    if (!status.isOk()) {
      reason = status.reason;
      return false;
    }
  }
  return true;
}

}  // namespace romid
