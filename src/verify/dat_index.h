#pragma once
// Looking a dump up in a DAT: an index keyed by size and CRC-32, built once
// before any dump is inspected, and the verdict on one dump.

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
  std::uint32_t rom = 0;  // the ROM matched or contradicted (not for none)
  DecidingDigest differs = DecidingDigest::sha1;  // for mismatch
};

// An index of one DAT's ROMs, which it borrows: dat must outlive it. Entries
// marked nodump, and entries with no digest at all, are left out (they can
// never match). Lookups are const and may run on many threads at once.
class DatIndex {
 public:
  explicit DatIndex(const Dat& dat);

  // The verdict on a dump of size bytes with these digests. Candidates are
  // the entries of the same size and CRC-32, in the DAT's order (and, as a
  // fallback, entries of the same size that give no CRC-32). A candidate
  // matches when the strongest digest it gives agrees: SHA-1, else MD5, else
  // SHA-256, else the CRC-32 alone. The first candidate that matches gives
  // verified, good or badDump by its status; when none does but an entry of
  // the same size and CRC-32 exists, the first such gives mismatch (with the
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

  // The first ROM of each key's chain; next_ links the rest in DAT order.
  const Dat& dat_;
  std::unordered_map<Key, std::uint32_t, KeyHash> first_;
  std::vector<std::uint32_t> next_;
};

// The verdict line for standard output, without the four leading spaces
// and the line end:
//   = GAME (verified) [SYSTEM]     = GAME (bad dump) [SYSTEM]     = GAME [SYSTEM]
//   != GAME: size and CRC-32 match, SHA-1 differs [SYSTEM]   (or MD5, SHA-256)
//   not in DAT [SYSTEM]
// GAME and SYSTEM are copied as they are.
std::string verdictText(const Dat& dat, const Verdict& verdict, const std::string& system);

// The JSON word for a verdict's kind: "verified", "good", "bad_dump",
// "mismatch" or "none".
const char* matchName(MatchKind kind);

// What a DAT audit counts over a run: the verdicts given and the games of
// which some ROM matched.
class DatTally {
 public:
  explicit DatTally(const Dat& dat) : dat_(dat), seen_(dat.games.size(), false) {}

  void record(const Verdict& verdict);

  std::uint64_t matched = 0;     // verified or good
  std::uint64_t verified = 0;
  std::uint64_t badDumps = 0;
  std::uint64_t mismatched = 0;
  std::uint64_t notInDat = 0;

  // The games none of whose ROMs matched (nodump-only games included), in
  // the DAT's order.
  std::vector<std::uint32_t> gamesNotSeen() const;

 private:
  const Dat& dat_;
  std::vector<bool> seen_;
};

// "SYSTEM: M matched (V verified), B bad dumps, X mismatched, U not in DAT,
// G games not seen", no line end.
std::string summaryText(const DatTally& tally, const std::string& system);

}  // namespace romid
