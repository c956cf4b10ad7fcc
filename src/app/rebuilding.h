#pragma once
// Rebuilding as a step of the run (--rebuild DIR): each item that matches a
// DAT entry is written to DIR/SYSTEM/ROMNAME for every entry it matches,
// from the bytes the verification reads (held in a bounded buffer, past it
// in a temporary in DIR), on the thread that reads them. In the names'
// order each record is then settled: when two items give one destination,
// the first in that order is the one written.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "inspect/inspection.h"
#include "app/rebuilding_zip.h"
#include "rebuild/rebuild_folder.h"
#include "rebuild/rebuild_record.h"
#include "verify/catalogue.h"

namespace romid {

// An item's bytes as they are read: kept in memory up to a bound, past it
// in a temporary in the rebuild folder; replayed for each destination, or
// the temporary moved to the last one.
class Spool final : public ByteSource {
 public:
  static constexpr std::size_t memoryBound = 4 * 1024 * 1024;
  explicit Spool(RebuildFolder& folder) : folder_(folder) {}
  ~Spool() override;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;

  // Room for an item of size bytes (when it is known), so that the bytes
  // kept in memory stay where add() put them.
  void reserve(std::optional<std::int64_t> size);
  // Keeps the bytes; gives where they are kept (bytes itself when they went
  // to the temporary), the very bytes replay hands out or writes there.
  const unsigned char* add(const unsigned char* bytes, std::size_t size);
  // The CRC-32 and SHA-1 of every byte added, taken of the buffers add()
  // gave, once the item has been read whole.
  void setDigests(const Digests& digests) { digests_ = digests; }
  // The temporary may be given up (to the item's last destination).
  void mayGiveUp() { mayGiveUp_ = true; }

  bool replay(const Chunk& chunk, std::string& reason) override;
  const Digests* digestsOfReplay() const override;
  bool giveUpFile(std::string& name, TargetHandle& file, std::uint64_t& size) override;

 private:
  RebuildFolder& folder_;
  std::vector<unsigned char> memory_;
  bool moved_ = false;  // memory_ grew past its room: the bytes kept are a copy
  std::string spillName_;
  TargetHandle spill_;
  std::uint64_t spilled_ = 0;
  std::string failure_;  // why the spill could not be written
  std::optional<Digests> digests_;
  bool mayGiveUp_ = false;
  bool givenUp_ = false;
};

class Rebuilder {
 public:
  // zip: one zip per game, written by finishZips() (app/rebuilding_zip.h).
  Rebuilder(RebuildFolder& folder, const Catalogues& catalogues, bool dryRun, bool zip = false)
      : folder_(folder), catalogues_(catalogues), dryRun_(dryRun) {
    counts_.dryRun = dryRun;
    if (zip) zip_ = std::make_unique<ZipRebuild>(folder, catalogues, dryRun);
  }

  // A spool for one item's bytes; null in a dry run, which writes nothing.
  std::unique_ptr<Spool> newSpool();

  // After the verdicts: writes (or, in a dry run, judges) each destination
  // of each matching verdict, filling inspection.rebuilds. Thread-safe.
  // kept: for zips, the bytes of an item that cannot be read again (else
  // empty), kept in the record for its turn.
  void rebuild(Inspection& inspection, Spool* spool, std::string& kept);

  // Whether items that cannot be read again should be kept (zips).
  bool keepsUnrereadable() const { return zip_ != nullptr && !dryRun_; }

  // In the names' order: of the items that give a destination this run
  // wrote (or, in a dry run, would write), the first is the one that writes
  // it and the others find it there; counts every record.
  void settle(Inspection& inspection);

  // After the last name, for zips: each DAT's game records, counted, the
  // zips made on up to threads threads.
  std::vector<std::vector<ZipGameRecord>> finishZips(int threads);

  const RebuildCounts& counts() const { return counts_; }

  // After the last name: flushes every folder written to. False, with
  // "romid: DIR: cannot rebuild: REASON" on the error stream, when one fails.
  bool finish();
  RebuildFolder& folder() { return folder_; }

 private:
  RebuildRecord rebuildOne(const Catalogue& catalogue, const DatRom& rom, const Digests& digests,
                           Spool* spool);

  RebuildFolder& folder_;
  const Catalogues& catalogues_;
  bool dryRun_;
  RebuildCounts counts_;
  std::set<RebuildPath> settled_;  // destinations written this run, already reported
  std::unique_ptr<ZipRebuild> zip_;
};

// The folders below DIR that hold a game's files: SYSTEM, or for a software
// list LIST/SHORT (the list's name and the software's short name).
std::vector<std::string> gameFolders(const Catalogue& catalogue, std::uint32_t game);

// The first of names that is not safe as a path's component, or null.
const std::string* firstUnsafe(const std::vector<const std::string*>& names);

// What a write's outcome is as a record's result (written is dryRun in a
// dry run).
RebuildRecord::Result recordResult(WriteResult::Outcome outcome, bool dryRun);

// The DAT entries a verdict says the item matches, in the DAT's order:
// those of a good, verified or bad-dump match; none for a mismatch or none.
std::vector<std::uint32_t> matchedRoms(const Verdict& verdict);

}  // namespace romid
