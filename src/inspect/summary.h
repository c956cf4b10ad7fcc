#pragma once
// Judging a header that was read in full, and the one line written about it.

#include <cstdint>
#include <string>

#include "inspect/rom_header.h"

namespace romid {

// File bytes per megabit (2^17).
inline constexpr std::int64_t bytesPerMegabit = 131072;

// True when the header is plausible: the first title byte is printable ASCII
// (0x20-0x7E), startAddress is above 0x1FFFFF (unsigned), and reserved bytes 0
// and 1 are zero. Nothing else is looked at.
bool isValidRom(const RomHeader& header);

// The one line that reportHeader writes about a file.
struct HeaderReport {
  // True: text is the summary line for standard output, line end included.
  // False: text is the complaint, without the "romid: " prefix and line end
  // that warn adds.
  bool accepted = false;
  std::string text;
};

// Decides what to say about a file: the validity complaint "NAME: is NOT a
// valid NGP rom" when isValidRom fails; else, for a type other than 0x10 or
// 0x00, "NAME: header has invalid type: 0xTYPE" (lower-case hex, no leading
// zeros); else the summary line
//   romid: NAME: "TITLE" (#CATALOGUE) Colour|Black/White MBIT Mbit, Ver VERSION
// where TITLE is the title bytes up to the first zero byte (at most 12, bytes
// copied as they are), MBIT is size / 131072 truncated toward zero (so
// negative sizes down to -131071, such as -1 for an unknown size, give 0),
// and the numbers are unsigned. The name is copied as it is, never used as
// a format.
HeaderReport describeHeader(const char* name, const RomHeader& header, std::int64_t size);

// Writes what describeHeader decides: the summary line to standard output or
// the complaint through warn. Output errors go unnoticed.
void reportHeader(const char* name, const RomHeader& header, std::int64_t size);

}  // namespace romid
