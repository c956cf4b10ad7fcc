#pragma once
// Looking a dump up in a DAT: an index keyed by size and CRC-32, built once
// before any dump is inspected, the verdict on one dump, and the tally of a
// run's verdicts that tells which games are complete, incomplete or missing.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "verify/dat.h"
#include "verify/digest.h"

namespace romid {

enum class MatchKind { verified, good, badDump, mismatch, none };

// The digest that decided a mismatch.
enum class DecidingDigest { sha1, md5, sha256 };

struct Verdict {
  MatchKind kind = MatchKind::none;
  std::uint32_t rom = 0;  // the best entry matched, or the one contradicted (not for none)
  DecidingDigest differs = DecidingDigest::sha1;  // for mismatch
  // Every entry the item matches, in the DAT's order (empty for mismatch
  // and none); rom is one of them.
  std::vector<std::uint32_t> matches;
};

// Whether a DAT entry can ever be had: its status is not nodump and it
// gives at least one digest. Only such entries match anything.
bool canBeHad(const DatRom& rom);

// An index of one DAT's ROMs, which it borrows: dat must outlive it. Only
// the entries that can be had are in it. Lookups are const and may run on
// many threads at once.
class DatIndex {
 public:
  explicit DatIndex(const Dat& dat);

  // The verdict on an item of size bytes with these digests. The item
  // matches every entry of its size whose CRC-32, where the entry gives
  // one, is the item's, and whose strongest other digest (SHA-1, else MD5,
  // else SHA-256), where it gives one, agrees. The verdict is the best of
  // the entries matched: verified, then good, then bad dump, the DAT's order
  // breaking ties. When none matches but an entry of the size and CRC-32
  // exists, the first such in the DAT's order gives mismatch (with the
  // digest that differed); else none.
  Verdict lookup(std::uint64_t size, const Digests& digests) const;

 private:
  struct Key {
    std::uint64_t size;
    std::uint32_t crc32;
    bool hasCrc32;
    bool operator==(const Key&) const = default;
  };
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::uint64_t>{}(key.size * 0x9E3779B97F4A7C15ull ^ key.crc32 ^
                                        (key.hasCrc32 ? 0 : 0x100000000ull));
    }
  };
  static constexpr std::uint32_t endOfChain = UINT32_MAX;

  // The entries of one key that agree with digests, appended in DAT order.
  void collect(const Key& key, const Digests& digests, std::vector<std::uint32_t>& out) const;

  // The first ROM of each key's chain; next_ links the rest in DAT order.
  const Dat& dat_;
  std::unordered_map<Key, std::uint32_t, KeyHash> first_;
  std::vector<std::uint32_t> next_;
};

// The verdict line, without the four leading spaces and the line end:
//   = GAME (verified) [SYSTEM]     = GAME (bad dump) [SYSTEM]     = GAME [SYSTEM]
//   != GAME: size and CRC-32 match, SHA-1 differs [SYSTEM]   (or MD5, SHA-256)
//   not in DAT [SYSTEM]
// GAME and SYSTEM are copied as they are.
std::string verdictText(const Dat& dat, const Verdict& verdict, const std::string& system);

// The JSON word for a verdict's kind: "verified", "good", "bad_dump",
// "mismatch" or "none".
const char* matchName(MatchKind kind);

// Where a game stands at the end of a run. A game none of whose ROMs can be
// had is cannotBeHad, in no count of games; otherwise it is complete when
// every ROM of it that can be had is had, incomplete when some are, missing
// when none is.
enum class GameState { complete, incomplete, missing, cannotBeHad };

struct GameAudit {
  GameState state = GameState::missing;
  std::uint32_t have = 0;  // its ROMs that can be had and are had
  std::uint32_t of = 0;    // its ROMs that can be had
};

struct GameCounts {
  std::uint64_t complete = 0, incomplete = 0, missing = 0, cannotBeHad = 0;
  std::uint64_t games() const { return complete + incomplete + missing; }
};

// What a DAT audit counts over a run: the verdicts given, the items that got
// none, and every entry some item matched (had, in whichever game lists it).
class DatTally {
 public:
  explicit DatTally(const Dat& dat) : dat_(dat), had_(dat.roms.size(), false) {}

  // An item's verdict: counted by its kind, every entry it matched had.
  void record(const Verdict& verdict);
  // An item that got no verdict (it could not be opened or read).
  void recordUnreadable() { ++unreadable; }

  std::uint64_t matched = 0;     // verified or good
  std::uint64_t verified = 0;
  std::uint64_t badDumps = 0;
  std::uint64_t mismatched = 0;
  std::uint64_t notInDat = 0;
  std::uint64_t unreadable = 0;

  // Whether some item matched the entry dat.roms[rom].
  bool had(std::uint32_t rom) const { return had_[rom]; }

  // Every game's standing, in the DAT's order (one per dat.games).
  std::vector<GameAudit> games() const;

 private:
  const Dat& dat_;
  std::vector<bool> had_;
};

GameCounts countGames(const std::vector<GameAudit>& games);

// "SYSTEM: C of G games complete, P incomplete, Q missing; M matched (V
// verified), B bad dumps, X mismatched, U not in DAT, R unreadable", no
// line end.
std::string summaryText(const DatTally& tally, const GameCounts& games, const std::string& system);

// The --missing line of a missing or incomplete game, without "GAME" being
// changed and without the line end: "missing: GAME" or "incomplete: GAME (K
// of T ROMs)"; empty for a complete game or one that cannot be had.
std::string missingText(const std::string& game, const GameAudit& audit);

}  // namespace romid
