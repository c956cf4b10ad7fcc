#pragma once
// Judging a header that was read in full, and the one line written about it.

#include <cstdint>
#include <string>
#include <string_view>

#include "diagnostics/display.h"
#include "inspect/rom_header.h"

namespace romid {

// File bytes per megabit (2^17).
inline constexpr std::int64_t bytesPerMegabit = 131072;

// The type bytes of the two consoles.
inline constexpr std::uint8_t typeColour = 0x10;
inline constexpr std::uint8_t typeBlackWhite = 0x00;

// True when the header is plausible: the first title byte is printable ASCII
// (0x20-0x7E), startAddress is above 0x1FFFFF (unsigned), and reserved bytes 0
// and 1 are zero. Nothing else is looked at.
bool isValidRom(const RomHeader& header);

// The judgement of a header read in full: the validity test first, then the
// type (0x10 colour, 0x00 black and white), so a header failing both is
// notRom.
enum class HeaderVerdict { accepted, notRom, badType };
HeaderVerdict judgeHeader(const RomHeader& header);

// The title: its bytes up to the first zero byte, at most all 12.
std::string_view titleOf(const RomHeader& header);

// The one line written about a file.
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
// where TITLE is titleOf(header) (bytes copied as display asks), MBIT is
// size / 131072 truncated toward zero (so negative sizes down to -131071,
// such as -1 for an unknown size, give 0), and the numbers are unsigned. The
// name is copied as display asks, never used as a format.
HeaderReport describeHeader(std::string_view name, const RomHeader& header, std::int64_t size,
                            Display display = Display::asIs);

}  // namespace romid
