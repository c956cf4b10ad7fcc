/*
 * Matches a file's size and digests against the ROMs of a DAT, words the result, and tallies the
 * results per game. The index groups ROMs by size and CRC-32 and chains those that share a key;
 * lookup() walks the chains and lets a stronger digest confirm or reject each candidate. The
 * resulting Verdict goes to verdictText() for display and to DatTally::record(), which marks the
 * matched ROMs as had. games() turns those marks into a state per game, which countGames(),
 * summaryText() and missingText() then report.
 */
#include "verify/dat_index.h"

#include <algorithm>

namespace romid {

namespace {

bool hasStrongDigest(const DatRom& rom) { return rom.hasSha1 || rom.hasMd5 || rom.hasSha256; }

// Whether the strongest digest rom gives agrees with digests, and which one
// that was; a ROM with only a CRC-32 (already compared) agrees.
bool strongestAgrees(const DatRom& rom, const Digests& digests, DecidingDigest& decided) {
  // The first digest present decides alone, in the order SHA-1, MD5, SHA-256; those after it are
  // not compared. decided is left as it was when the ROM has none of them.
  if (rom.hasSha1) {
    decided = DecidingDigest::sha1;
    return rom.sha1 == digests.sha1;
  }
  if (rom.hasMd5) {
    decided = DecidingDigest::md5;
    return rom.md5 == digests.md5;
  }
  if (rom.hasSha256) {
    decided = DecidingDigest::sha256;
    return rom.sha256 == digests.sha256;
  }
  return true;
}

MatchKind kindOf(DumpStatus status) {
  switch (status) {
    case DumpStatus::verified:
      return MatchKind::verified;
    case DumpStatus::badDump:
      return MatchKind::badDump;
    // Besides good, this takes noDump, which does not occur among matches because canBeHad() keeps
    // such ROMs out of the index.
    default:
      return MatchKind::good;
  }
}

}  // namespace

// Both the index and DatTally::games() ask this, so a game is never held incomplete for a ROM that
// no file could match: one without a dump or without any digest.
bool canBeHad(const DatRom& rom) {
  return rom.status != DumpStatus::noDump && (rom.hasCrc32 || hasStrongDigest(rom));
}

DatIndex::DatIndex(const Dat& dat) : dat_(dat), next_(dat.roms.size(), endOfChain) {
  first_.reserve(dat.roms.size());
  // Built from the end, so each chain runs in the DAT's order.
  for (std::size_t i = dat.roms.size(); i-- > 0;) {
    const DatRom& rom = dat.roms[i];
    if (!canBeHad(rom)) continue;
    // The last member separates a ROM that gives no CRC-32 from one whose CRC-32 really is 0.
    const Key key{rom.size, rom.hasCrc32 ? rom.crc32 : 0, rom.hasCrc32};
    const auto index = static_cast<std::uint32_t>(i);
    auto [slot, inserted] = first_.try_emplace(key, index);
    if (!inserted) {
      // The newcomer goes in front. If ROMs 2, 5 and 9 share a key, 9 is entered first, 5 then
      // points to 9 and 2 to 5, so the chain reads 2, 5, 9.
      next_[i] = slot->second;
      slot->second = index;
    }
  }
}

void DatIndex::collect(const Key& key, const Digests& digests,
                       std::vector<std::uint32_t>& out) const {
  const auto chain = first_.find(key);
  if (chain == first_.end()) return;
  for (std::uint32_t i = chain->second; i != endOfChain; i = next_[i]) {
    DecidingDigest decided{};
    if (strongestAgrees(dat_.roms[i], digests, decided)) out.push_back(i);
  }
}

Verdict DatIndex::lookup(std::uint64_t size, const Digests& digests) const {
  Verdict verdict;
  collect(Key{size, digests.crc32, true}, digests, verdict.matches);
  const std::size_t withCrc = verdict.matches.size();
  // ROMs listed without a CRC-32 sit under a key of their own and need a second search; withCrc
  // remembers where their matches begin. Matches 3, 8 from the first and 5 from the second are
  // merged to 3, 5, 8.
  collect(Key{size, 0, false}, digests, verdict.matches);
  // Both chains run in the DAT's order; so does their merge.
  std::inplace_merge(verdict.matches.begin(), verdict.matches.begin() + withCrc,
                     verdict.matches.end());
  int bestRank = -1;
  for (const std::uint32_t i : verdict.matches) {
    const MatchKind kind = kindOf(dat_.roms[i].status);
    const int rank = kind == MatchKind::verified ? 2 : kind == MatchKind::good ? 1 : 0;
    // Strictly greater, so among equals the earliest in the DAT wins. With ROM 4 good and ROMs 7
    // and 9 verified, the verdict names 7, while matches keeps all three.
    if (rank > bestRank) {
      bestRank = rank;
      verdict.kind = kind;
      verdict.rom = i;
    }
  }
  if (bestRank >= 0) return verdict;
  // None agrees: the first entry of this size and CRC-32, if any, is
  // contradicted by its strongest digest (an entry with a CRC-32 alone would
  // have agreed).
  const auto withCrcChain = first_.find(Key{size, digests.crc32, true});
  if (withCrcChain != first_.end()) {
    verdict.kind = MatchKind::mismatch;
    verdict.rom = withCrcChain->second;
    // Called only for the digest it stores in differs; its result is known to be false, since no
    // entry in this chain agreed. matches stays empty for a mismatch.
    strongestAgrees(dat_.roms[verdict.rom], digests, verdict.differs);
  }
  return verdict;
}

std::string verdictText(const Dat& dat, const Verdict& verdict, const std::string& system) {
  const std::string tail = " [" + system + "]";
  // This must come before the lookup below, because without a match verdict.rom refers to no ROM.
  if (verdict.kind == MatchKind::none) return "not in DAT" + tail;
  const std::string& game = dat.games[dat.roms[verdict.rom].game];
  switch (verdict.kind) {
    case MatchKind::verified:
      return "= " + game + " (verified)" + tail;
    case MatchKind::badDump:
      return "= " + game + " (bad dump)" + tail;
    case MatchKind::good:
      return "= " + game + tail;
    // Only a mismatch gets this far, and its text is made after the switch.
    default:
      break;
  }
  const char* digest = verdict.differs == DecidingDigest::sha1  ? "SHA-1"
                       : verdict.differs == DecidingDigest::md5 ? "MD5"
                                                                : "SHA-256";
  return "!= " + game + ": size and CRC-32 match, " + digest + " differs" + tail;
}

const char* matchName(MatchKind kind) {
  switch (kind) {
    case MatchKind::verified:
      return "verified";
    case MatchKind::good:
      return "good";
    case MatchKind::badDump:
      return "bad_dump";
    case MatchKind::mismatch:
      return "mismatch";
    case MatchKind::none:
      break;
  }
  return "none";
}

void DatTally::record(const Verdict& verdict) {
  switch (verdict.kind) {
    case MatchKind::verified:
      ++verified;
      // A verified match counts in matched too, which is why the summary shows the verified number
      // in brackets after it.
      [[fallthrough]];
    case MatchKind::good:
      ++matched;
      break;
    case MatchKind::badDump:
      ++badDumps;
      break;
    case MatchKind::mismatch:
      ++mismatched;
      return;
    case MatchKind::none:
      ++notInDat;
      return;
  }
  // Reached by good, verified and bad dumps alike. One file can stand for ROMs in several games,
  // so every match is marked, not just verdict.rom. Marks are flags rather than counts: a second
  // copy of a file changes nothing here, and have cannot exceed of.
  for (const std::uint32_t rom : verdict.matches) had_[rom] = true;
}

std::vector<GameAudit> DatTally::games() const {
  std::vector<GameAudit> games(dat_.games.size());
  for (std::size_t i = 0; i < dat_.roms.size(); ++i) {
    if (!canBeHad(dat_.roms[i])) continue;
    GameAudit& game = games[dat_.roms[i].game];
    ++game.of;
    if (had_[i]) ++game.have;
  }
  // The test for zero comes first: a game with no ROM to be had has 0 of 0 and would otherwise
  // pass as complete.
  for (GameAudit& game : games)
    game.state = game.of == 0            ? GameState::cannotBeHad
                 : game.have == game.of  ? GameState::complete
                 : game.have > 0         ? GameState::incomplete
                                         : GameState::missing;
  return games;
}

GameCounts countGames(const std::vector<GameAudit>& games) {
  GameCounts counts;
  for (const GameAudit& game : games) {
    switch (game.state) {
      case GameState::complete: ++counts.complete; break;
      case GameState::incomplete: ++counts.incomplete; break;
      case GameState::missing: ++counts.missing; break;
      case GameState::cannotBeHad: ++counts.cannotBeHad; break;
    }
  }
  return counts;
}

std::string summaryText(const DatTally& tally, const GameCounts& games, const std::string& system) {
  const auto n = [](std::uint64_t value) { return std::to_string(value); };
  return system + ": " + n(games.complete) + " of " + n(games.games()) + " games complete, " +
         n(games.incomplete) + " incomplete, " + n(games.missing) + " missing; " +
         n(tally.matched) + " matched (" + n(tally.verified) + " verified), " + n(tally.badDumps) +
         " bad dumps, " + n(tally.mismatched) + " mismatched, " + n(tally.notInDat) +
         " not in DAT, " + n(tally.unreadable) + " unreadable";
}

// Complete games and those that cannot be had give an empty string, which the caller must skip. A
// game with 2 of its 3 ROMs ends in "(2 of 3 ROMs)".
std::string missingText(const std::string& game, const GameAudit& audit) {
  if (audit.state == GameState::missing) return "missing: " + game;
  if (audit.state != GameState::incomplete) return {};
  return "incomplete: " + game + " (" + std::to_string(audit.have) + " of " +
         std::to_string(audit.of) + " ROMs)";
}

}  // namespace romid
