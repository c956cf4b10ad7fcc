// What the DAT fuzz targets of the three forms check alike: the contract of a parse (a
// whole catalogue or an error with its line, never part of one), that
// printing the catalogue again in the same form and parsing that gives the
// same catalogue, and that the index built over it finds every entry that
// can match by its own digests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "verify/dat.h"
#include "verify/dat_index.h"

namespace romid::fuzz {

inline bool sameRom(const DatRom& a, const DatRom& b) {
  return a.name == b.name && a.size == b.size && a.game == b.game && a.status == b.status &&
         a.hasCrc32 == b.hasCrc32 && a.hasMd5 == b.hasMd5 && a.hasSha1 == b.hasSha1 &&
         a.hasSha256 == b.hasSha256 && (!a.hasCrc32 || a.crc32 == b.crc32) &&
         (!a.hasMd5 || a.md5 == b.md5) && (!a.hasSha1 || a.sha1 == b.sha1) &&
         (!a.hasSha256 || a.sha256 == b.sha256);
}

inline bool sameDat(const Dat& a, const Dat& b) {
  return a.system == b.system && a.games == b.games && a.listName == b.listName &&
         a.shortNames == b.shortNames &&
         std::equal(a.roms.begin(), a.roms.end(), b.roms.begin(), b.roms.end(), sameRom);
}

inline const char* statusWord(DumpStatus status) {
  switch (status) {
    case DumpStatus::verified:
      return "verified";
    case DumpStatus::badDump:
      return "baddump";
    case DumpStatus::noDump:
      return "nodump";
    default:
      return "good";
  }
}

// Parses input with parse, checks the outcome, and when it parsed, prints
// it again with print and checks that the printed form parses the same.
template <typename Parse, typename Print>
void checkDat(std::string_view input, Parse parse, Print print) {
  Dat dat;
  DatError error;
  if (!parse(input, dat, error)) {
    check(dat.system.empty() && dat.games.empty() && dat.roms.empty());
    check(!error.reason.empty());
    // (XML takes a lone carriage return for a line end too.)
    const auto ends = std::count_if(input.begin(), input.end(),
                                    [](char c) { return c == '\n' || c == '\r'; });
    check(error.line >= 1 && error.line <= static_cast<std::size_t>(ends) + 1);
    return;
  }
  for (const DatRom& rom : dat.roms) check(rom.game < dat.games.size());

  Dat again;
  check(parse(print(dat), again, error));
  check(sameDat(dat, again));

  // Every entry that can match is found by digests that agree with it.
  const DatIndex index(dat);
  for (std::uint32_t i = 0; i < dat.roms.size() && i < 64; ++i) {
    const DatRom& rom = dat.roms[i];
    if (rom.status == DumpStatus::noDump || !(rom.hasCrc32 || rom.hasMd5 || rom.hasSha1 || rom.hasSha256))
      continue;
    Digests digests;
    digests.crc32 = rom.crc32;
    digests.md5 = rom.md5;
    digests.sha1 = rom.sha1;
    digests.sha256 = rom.sha256;
    const Verdict verdict = index.lookup(rom.size, digests);
    check(verdict.kind != MatchKind::none && verdict.kind != MatchKind::mismatch);
    check(dat.roms[verdict.rom].size == rom.size);
    verdictText(dat, verdict, datSystemName(dat, "fuzz.dat"));
  }
}

}  // namespace romid::fuzz
