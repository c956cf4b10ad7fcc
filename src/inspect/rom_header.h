#pragma once
// The 64-byte header at the start of a NeoGeo Pocket ROM dump, and its reader.

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace romid {

// The header as stored at the start of a dump: multi-byte numbers are
// little-endian in the file and held here as host values; the byte fields are
// exactly as read, with no terminator added (title is not zero-terminated
// when all 12 bytes are in use).
struct RomHeader {
  unsigned char preamble[28];   // offset 0x00, never examined
  std::uint32_t startAddress;   // offset 0x1C
  std::uint16_t catalogNumber;  // offset 0x20
  std::uint8_t version;         // offset 0x22
  std::uint8_t type;            // offset 0x23: 0x00 black and white, 0x10 colour
  unsigned char title[12];      // offset 0x24
  unsigned char reserved[16];   // offset 0x30
};

// Bytes of the header in a file.
inline constexpr int headerSize = 64;

// Result of readHeader: 0 when all 64 bytes were read, otherwise which block
// read fell short: 1 the preamble (files of 0-27 bytes), 2 the title (28-47),
// 3 the reserved bytes (48-63).
using HeaderStatus = int;

// Reads two bytes, low byte first; a byte read at end of file or on a read
// error counts as 0xFF. Never fails.
std::uint16_t readLe16(std::FILE* stream);

// Reads four bytes, least significant first; a byte read at end of file or
// on a read error counts as 0xFF. Never fails.
std::uint32_t readLe32(std::FILE* stream);

// Fills header from the stream's current position, consuming at most 64
// bytes and leaving the stream behind the last byte consumed. A short block
// read (end of file or read error) returns 1, 2 or 3 as HeaderStatus
// describes, with the fields read so far left in header; never writes
// messages, never closes the stream.
HeaderStatus readHeader(RomHeader& header, std::FILE* stream);

// The same reads made on the first count bytes of a file, already in memory
// (count below 64 when the file ends sooner): bytes past count count as the
// end of the file, so the status and the fields are those readHeader gives
// for a stream holding exactly those bytes. Never fails.
HeaderStatus readHeader(RomHeader& header, const unsigned char* bytes, std::size_t count);

}  // namespace romid
