#include "verify/dat_index.h"

#include <algorithm>

namespace romid {

namespace {

bool hasStrongDigest(const DatRom& rom) { return rom.hasSha1 || rom.hasMd5 || rom.hasSha256; }

// Whether the strongest digest rom gives agrees with digests, and which one
// that was; a ROM with only a CRC-32 (already compared) agrees.
bool strongestAgrees(const DatRom& rom, const Digests& digests, DecidingDigest& decided) {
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
    default:
      return MatchKind::good;
  }
}

}  // namespace

DatIndex::DatIndex(const Dat& dat) : dat_(dat), next_(dat.roms.size(), endOfChain) {
  first_.reserve(dat.roms.size());
  // Built from the end, so each chain runs in the DAT's order.
  for (std::size_t i = dat.roms.size(); i-- > 0;) {
    const DatRom& rom = dat.roms[i];
    if (rom.status == DumpStatus::noDump) continue;
    if (!rom.hasCrc32 && !hasStrongDigest(rom)) continue;
    const Key key{rom.size, rom.hasCrc32 ? rom.crc32 : 0, rom.hasCrc32};
    const auto index = static_cast<std::uint32_t>(i);
    auto [slot, inserted] = first_.try_emplace(key, index);
    if (!inserted) {
      next_[i] = slot->second;
      slot->second = index;
    }
  }
}

Verdict DatIndex::lookup(std::uint64_t size, const Digests& digests) const {
  Verdict contradicted{MatchKind::none};
  const auto withCrc = first_.find(Key{size, digests.crc32, true});
  if (withCrc != first_.end()) {
    for (std::uint32_t i = withCrc->second; i != endOfChain; i = next_[i]) {
      DecidingDigest decided{};
      if (strongestAgrees(dat_.roms[i], digests, decided))
        return Verdict{kindOf(dat_.roms[i].status), i};
      if (contradicted.kind == MatchKind::none) contradicted = Verdict{MatchKind::mismatch, i, decided};
    }
  }
  const auto withoutCrc = first_.find(Key{size, 0, false});
  if (withoutCrc != first_.end()) {
    for (std::uint32_t i = withoutCrc->second; i != endOfChain; i = next_[i]) {
      DecidingDigest decided{};
      if (strongestAgrees(dat_.roms[i], digests, decided))
        return Verdict{kindOf(dat_.roms[i].status), i};
    }
  }
  return contradicted;
}

std::string verdictText(const Dat& dat, const Verdict& verdict, const std::string& system) {
  const std::string tail = " [" + system + "]";
  if (verdict.kind == MatchKind::none) return "not in DAT" + tail;
  const std::string& game = dat.games[dat.roms[verdict.rom].game];
  switch (verdict.kind) {
    case MatchKind::verified:
      return "= " + game + " (verified)" + tail;
    case MatchKind::badDump:
      return "= " + game + " (bad dump)" + tail;
    case MatchKind::good:
      return "= " + game + tail;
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
  seen_[dat_.roms[verdict.rom].game] = true;
}

std::vector<std::uint32_t> DatTally::gamesNotSeen() const {
  std::vector<std::uint32_t> games;
  for (std::size_t i = 0; i < seen_.size(); ++i)
    if (!seen_[i]) games.push_back(static_cast<std::uint32_t>(i));
  return games;
}

std::string summaryText(const DatTally& tally, const std::string& system) {
  return system + ": " + std::to_string(tally.matched) + " matched (" +
         std::to_string(tally.verified) + " verified), " + std::to_string(tally.badDumps) +
         " bad dumps, " + std::to_string(tally.mismatched) + " mismatched, " +
         std::to_string(tally.notInDat) + " not in DAT, " +
         std::to_string(tally.gamesNotSeen().size()) + " games not seen";
}

}  // namespace romid
