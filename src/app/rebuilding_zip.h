#pragma once
// Rebuilding as zips (--rebuild DIR --zip): one zip per game,
// DIR/SYSTEM/GAME.zip, holding every ROM of the game that can be had under
// its ROM name, in the DAT's order. The items that match are noted in the
// names' order as the run goes (the first item for each entry is its
// source); after the last name each game complete in the run is zipped, its
// ROMs read again from their names (a file, or a member of an archive file).
// Zips are written through the rebuild folder (rebuild/rebuild_folder.h), so
// they are as safe as plain files; an existing zip is compared member by
// member.

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "inspect/inspection.h"
#include "rebuild/rebuild_folder.h"
#include "rebuild/rebuild_record.h"
#include "verify/catalogue.h"

namespace romid {

// Where a ROM's bytes can be read again: a file, or a member of an archive.
struct ZipSource {
  std::string name;
  std::optional<std::string> member;
  Digests digests;  // of the bytes read the first time
  std::shared_ptr<const std::string> kept;  // for a source that cannot be read again
};

class ZipRebuild {
 public:
  // What may be kept in memory of inputs that cannot be read again, for the
  // whole run.
  static constexpr std::size_t keepBound = 256u * 1024 * 1024;

  ZipRebuild(RebuildFolder& folder, const Catalogues& catalogues, bool dryRun);

  // In the names' order: each entry a record's verdicts match gets the
  // record's item as its source, unless it has one.
  void note(const Inspection& inspection);

  // After the last name: for each DAT, in the DAT's order, the record of
  // each game of which some ROM matched: zipped, found there, incomplete,
  // or why not. The zips are made on up to threads threads at once.
  std::vector<std::vector<ZipGameRecord>> run(int threads);

 private:
  ZipGameRecord zipGame(std::size_t catalogue, std::uint32_t game, const GameAudit& audit);
  RebuildRecord::Result zipComplete(std::size_t catalogue, std::uint32_t game,
                                 const RebuildPath& destination, std::string& reason);

  RebuildFolder& folder_;
  const Catalogues& catalogues_;
  bool dryRun_;
  std::vector<std::unordered_map<std::uint32_t, ZipSource>> sources_;  // per DAT, by ROM
  std::size_t keptSize_ = 0;
  std::vector<std::vector<std::vector<std::uint32_t>>> roms_;  // per DAT and game: its ROMs that can be had
};

}  // namespace romid
