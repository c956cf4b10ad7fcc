/*
 * Carries an item's bytes from the reading to the destinations of the DAT entries it matched. A
 * Spool takes the bytes through add(); rebuild() then gives it the digests and has rebuildOne()
 * write each destination from it. settle() afterwards corrects and counts the records, since
 * writes may finish in another order than the names. With zips no spool is made: rebuild() only
 * sets bytes aside, settle() notes the sources and finishZips() has the zips written.
 */
#include "app/rebuilding.h"

#include <algorithm>

#include "diagnostics/warn.h"
#include "rebuild/safe_name.h"

namespace romid {

namespace {

constexpr std::size_t replayChunk = 1024 * 1024;

ExpectedFile expectedOf(const DatRom& rom, const Digests& digests) {
  // The item matched the entry: its own size, CRC-32 and SHA-1 are the
  // entry's (an entry may give no SHA-1; the bytes read then decide).
  return {rom.size, rom.hasCrc32 ? rom.crc32 : digests.crc32,
          rom.hasSha1 ? rom.sha1 : digests.sha1};
}

}  // namespace

Spool::~Spool() { folder_.dropSpill(spillName_, spill_); }

void Spool::reserve(std::optional<std::int64_t> size) {
  // An unknown, zero or negative size reserves nothing; a 10 MiB item reserves only the 4 MiB that
  // memory may hold.
  if (size && *size > 0) memory_.reserve(std::min(static_cast<std::size_t>(*size), memoryBound));
}

// The first failure is kept and later bytes are dropped, so reading can go on and replay() reports
// the reason. With 3 MiB held, 2 MiB more would pass the 4 MiB bound: the 3 MiB go to the spill
// first, then the 2, and later bytes follow there.
const unsigned char* Spool::add(const unsigned char* bytes, std::size_t size) {
  if (!failure_.empty()) return bytes;
  if (!spill_.isOpen() && memory_.size() + size <= memoryBound) {
    const std::size_t at = memory_.size();
    // Tested before the insert, which changes the capacity: growing copies the bytes elsewhere,
    // and pointers given earlier no longer hold. With nothing kept yet, nothing moves.
    if (at + size > memory_.capacity() && at > 0) moved_ = true;
    memory_.insert(memory_.end(), bytes, bytes + size);
    return memory_.data() + at;
  }
  TargetSystem& system = folder_.system();
  if (!spill_.isOpen()) {
    TargetStatus status = folder_.createSpill(spillName_, spill_);
    if (status.isOk()) status = system.write(spill_, memory_.data(), memory_.size());
    if (!status.isOk()) {
      failure_ = status.reason;
      return bytes;
    }
    spilled_ = memory_.size();
    // Swapping with an empty vector frees the buffer, which clear() would keep.
    std::vector<unsigned char>().swap(memory_);
  }
  const TargetStatus status = system.write(spill_, bytes, size);
  if (!status.isOk()) failure_ = status.reason;
  spilled_ += size;
  return bytes;
}

const Digests* Spool::digestsOfReplay() const {
  // The bytes in memory, or the spill given up whole, are what was
  // digested; a spill read back, or memory that moved, is not.
  const bool digested = givenUp_ || (!spill_.isOpen() && spilled_ == 0 && !moved_);
  return digests_ && digested ? &*digests_ : nullptr;
}

// On true the caller has the open file and its name, and nothing is left here to replay, so only
// the last destination may ask. A refusal leaves the spill as it was, for replay().
bool Spool::giveUpFile(std::string& name, TargetHandle& file, std::uint64_t& size) {
  if (!mayGiveUp_ || !spill_.isOpen() || !failure_.empty() || !digests_ || moved_) return false;
  name = std::move(spillName_);
  // A moved-from string has no promised value; clearing it and resetting the handle keeps the
  // destructor from dropping the file given away.
  spillName_.clear();
  file = spill_;
  spill_ = TargetHandle{};
  size = spilled_;
  givenUp_ = true;
  return true;
}

bool Spool::replay(const Chunk& chunk, std::string& reason) {
  if (!failure_.empty()) {
    reason = failure_;
    return false;
  }
  if (!spill_.isOpen()) {
    // An item of no bytes still gives one chunk, of size 0.
    chunk(memory_.data(), memory_.size());
    return true;
  }
  std::vector<unsigned char> buffer(replayChunk);
  for (std::uint64_t at = 0; at < spilled_;) {
    const std::int64_t n = folder_.system().readAt(spill_, at, buffer.data(), buffer.size());
    if (n <= 0) {
      reason = "the bytes kept in the rebuild folder cannot be read back";
      return false;
    }
    // A receiver that wants no more is not a failed read, hence true.
    if (!chunk(buffer.data(), static_cast<std::size_t>(n))) return true;
    at += static_cast<std::uint64_t>(n);
  }
  return true;
}

std::vector<std::uint32_t> matchedRoms(const Verdict& verdict) {
  if (verdict.kind == MatchKind::verified || verdict.kind == MatchKind::good ||
      verdict.kind == MatchKind::badDump)
    return verdict.matches;
  return {};
}

std::unique_ptr<Spool> Rebuilder::newSpool() {
  return dryRun_ || zip_ ? nullptr : std::make_unique<Spool>(folder_);
}

// Call after the last settle(), which notes the sources run() reads. Zip records are counted here
// because settle() returns before counting them.
std::vector<std::vector<ZipGameRecord>> Rebuilder::finishZips(int threads) {
  if (!zip_) return {};
  std::vector<std::vector<ZipGameRecord>> records = zip_->run(threads);
  for (const std::vector<ZipGameRecord>& games : records)
    for (const ZipGameRecord& game : games) counts_.count(game.record);
  return records;
}

std::vector<std::string> gameFolders(const Catalogue& catalogue, std::uint32_t game) {
  const Dat& dat = catalogue.dat;
  if (dat.listName.empty() || game >= dat.shortNames.size()) return {catalogue.system};
  return {dat.listName, dat.shortNames[game]};
}

const std::string* firstUnsafe(const std::vector<const std::string*>& names) {
  for (const std::string* name : names)
    if (!isSafeName(*name, hostNameRules())) return name;
  return nullptr;
}

RebuildRecord Rebuilder::rebuildOne(const Catalogue& catalogue, const DatRom& rom,
                                    const Digests& digests, Spool* spool) {
  RebuildRecord record;
  std::vector<std::string> folders = gameFolders(catalogue, rom.game);
  std::vector<const std::string*> names{&rom.name};
  // These pointers lead into folders, which may be moved from only after the check below.
  for (const std::string& folder : folders) names.push_back(&folder);
  if (const std::string* unsafe = firstUnsafe(names)) {
    record.result = RebuildRecord::unsafeName;
    record.reason = shownUnsafeName(*unsafe);
    return record;
  }
  record.destination = {std::move(folders), rom.name};
  record.path = shownPath(folder_.root(), record.destination);
  // A dry run writes nothing, so it needs no bytes.
  struct Nothing final : ByteSource {
    bool replay(const Chunk&, std::string&) override { return true; }
  } nothing;
  ByteSource& source = spool != nullptr ? static_cast<ByteSource&>(*spool) : nothing;
  const ExpectedFile expected = expectedOf(rom, digests);
  const WriteResult result = folder_.write(record.destination, expected, sameBytes(expected), source);
  record.reason = result.reason;
  record.result = recordResult(result.outcome, dryRun_);
  return record;
}

RebuildRecord::Result recordResult(WriteResult::Outcome outcome, bool dryRun) {
  switch (outcome) {
    case WriteResult::written: return dryRun ? RebuildRecord::dryRun : RebuildRecord::written;
    case WriteResult::alreadyThere: return RebuildRecord::alreadyThere;
    case WriteResult::differs: return RebuildRecord::existsDiffers;
    case WriteResult::failed: break;
  }
  return RebuildRecord::failed;
}

void Rebuilder::rebuild(Inspection& inspection, Spool* spool, std::string& kept) {
  if (!inspection.digests) return;
  if (zip_) {
    bool matched = false;
    for (const Verdict& verdict : inspection.verdicts) matched = matched || !matchedRoms(verdict).empty();
    if (matched && !kept.empty())
      inspection.keptBytes = std::make_shared<const std::string>(std::move(kept));
    return;
  }
  // Set before any write: without digests giveUpFile() refuses and digestsOfReplay() gives null.
  if (spool != nullptr) spool->setDigests(*inspection.digests);
  const std::size_t dats = std::min(inspection.verdicts.size(), catalogues_.size());
  std::vector<std::vector<std::uint32_t>> matched(dats);
  std::size_t left = 0;
  // The total over all DATs is needed before the first write: with 2 and 1 matches, left starts at
  // 3 and reaches 0 at the third, the last destination.
  for (std::size_t i = 0; i < dats; ++i) left += (matched[i] = matchedRoms(inspection.verdicts[i])).size();
  for (std::size_t i = 0; i < dats; ++i) {
    const Catalogue& catalogue = *catalogues_[i];
    std::vector<RebuildRecord> records;
    for (const std::uint32_t rom : matched[i]) {
      // The last destination may take the item's temporary as it is.
      if (--left == 0 && spool != nullptr) spool->mayGiveUp();
      records.push_back(rebuildOne(catalogue, catalogue.dat.roms[rom], *inspection.digests, spool));
    }
    // A DAT without a match adds an empty list too, keeping the lists in step with catalogues_.
    inspection.rebuilds.push_back(std::move(records));
  }
}

bool Rebuilder::finish() {
  std::string reason;
  if (folder_.finish(reason)) return true;
  complain(folder_.root() + ": cannot rebuild: " + reason);
  return false;
}

// Has to be called in the names' order, one item at a time. If a later item B wrote a file before
// A came to it, A's record says alreadyThere and B's written; A settles first and becomes written,
// then B becomes alreadyThere. A file from before the run is not ours and stays alreadyThere.
void Rebuilder::settle(Inspection& inspection) {
  if (zip_) {
    zip_->note(inspection);
    return;
  }
  for (std::vector<RebuildRecord>& records : inspection.rebuilds)
    for (RebuildRecord& record : records) {
      const bool ours =
          record.result == RebuildRecord::dryRun ||
          ((record.result == RebuildRecord::written ||
            record.result == RebuildRecord::alreadyThere) &&
           folder_.writtenThisRun(record.destination));
      if (ours && !settled_.insert(record.destination).second)
        record.result = RebuildRecord::alreadyThere;
      else if (ours && !dryRun_)
        record.result = RebuildRecord::written;
      counts_.count(record);
    }
}

}  // namespace romid
