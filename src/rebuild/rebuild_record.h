#pragma once
// What a rebuild did with one destination of an item (or, for --zip, of a
// game): the record the reports show.

#include <cstdint>
#include <string>
#include <vector>

#include "rebuild/rebuild_folder.h"

namespace romid {

struct RebuildRecord {
  enum Result { written, alreadyThere, dryRun, existsDiffers, unsafeName, incomplete, failed };
  Result result = failed;
  RebuildPath destination;  // below the rebuild folder (empty for unsafeName)
  std::string path;         // the destination as shown: DIR/.../NAME (empty for unsafeName)
  std::string reason;       // failed: why; unsafeName: the name, shown escaped;
                            // incomplete: "K of T ROMs"
};

// What a rebuild with zips did with one game (an index into its DAT's games).
struct ZipGameRecord {
  std::uint32_t game = 0;
  RebuildRecord record;
};

// For each DAT, in order, the records of its games, in the DAT's order.
using ZipRecords = std::vector<std::vector<ZipGameRecord>>;

// The JSON word for a result: "written", "already_there", "dry_run",
// "exists_differs", "unsafe_name", "incomplete" or "failed".
inline const char* rebuildResultName(RebuildRecord::Result result) {
  switch (result) {
    case RebuildRecord::written: return "written";
    case RebuildRecord::alreadyThere: return "already_there";
    case RebuildRecord::dryRun: return "dry_run";
    case RebuildRecord::existsDiffers: return "exists_differs";
    case RebuildRecord::unsafeName: return "unsafe_name";
    case RebuildRecord::incomplete: return "incomplete";
    case RebuildRecord::failed: return "failed";
  }
  return "failed";
}

// Whether the result is one a matched item is complained of for.
inline bool isComplaint(RebuildRecord::Result result) {
  return result == RebuildRecord::existsDiffers || result == RebuildRecord::unsafeName ||
         result == RebuildRecord::failed;
}

// The counts of a run's final "rebuilt:" line.
struct RebuildCounts {
  std::uint64_t written = 0, alreadyThere = 0, differ = 0, unsafeNames = 0, failed = 0;
  bool dryRun = false;
  void count(const RebuildRecord& record) {
    switch (record.result) {
      case RebuildRecord::written: case RebuildRecord::dryRun: ++written; break;
      case RebuildRecord::alreadyThere: ++alreadyThere; break;
      case RebuildRecord::existsDiffers: ++differ; break;
      case RebuildRecord::unsafeName: ++unsafeNames; break;
      case RebuildRecord::failed: ++failed; break;
      case RebuildRecord::incomplete: break;
    }
  }
  // Whether some matched item was neither written nor already there.
  bool anyLost() const { return differ + unsafeNames + failed > 0; }
};

// "rebuilt: W written, A already there, D differ, S unsafe names, F failed",
// or for a dry run "rebuild (dry run): W to write, A already there, D
// differ, S unsafe names"; no line end.
inline std::string rebuiltText(const RebuildCounts& c) {
  const auto n = [](std::uint64_t v) { return std::to_string(v); };
  if (c.dryRun)
    return "rebuild (dry run): " + n(c.written) + " to write, " + n(c.alreadyThere) +
           " already there, " + n(c.differ) + " differ, " + n(c.unsafeNames) + " unsafe names";
  return "rebuilt: " + n(c.written) + " written, " + n(c.alreadyThere) + " already there, " +
         n(c.differ) + " differ, " + n(c.unsafeNames) + " unsafe names, " + n(c.failed) + " failed";
}

}  // namespace romid
