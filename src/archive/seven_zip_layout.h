#pragma once
// Where a 7z keeps each entry's data, read from the archive's own header:
// the signature header at the file's start, the header it points at near
// the end (decoded first when it is stored compressed, as it usually is),
// and in it the folders (the units data is compressed in, each decoded
// from its start) and the entries, in the order the header lists them,
// which is the order the archive library reports them in.
//
// Contract:
// - The bytes are untrusted: every count and size is checked against what
//   the bytes around it can hold or against a fixed bound, nothing
//   recurses, and memory stays within a few times the header's size (a
//   header over maxSevenZipHeader, or one with more than
//   maxSevenZipEntries entries, is not read).
// - What is not read with confidence gives no layout, never a guess: a
//   damaged or cut header (its checksum is checked), an encrypted one, a
//   compressed header in anything but LZMA or LZMA2, streams kept outside
//   the header, counts that do not add up, an unknown record where the
//   format allows none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "archive/archive_reader.h"

namespace romid {

inline constexpr std::size_t maxSevenZipHeader = std::size_t{16} << 20;
inline constexpr std::size_t maxSevenZipEntries = std::size_t{4} << 20;

struct SevenZipLayout {
  // Each entry's size, in the header's order: 0 for one without data
  // (a directory, an empty file).
  std::vector<std::uint64_t> sizes;
  // True when no folder holds the data of more than one entry, so that each
  // entry's data is decoded without decoding any other's.
  bool separateFolders = true;
};

// The layout a header gives: header holds its bytes as stored uncompressed,
// from its first record (kHeader) on.
std::optional<SevenZipLayout> parseSevenZipHeader(std::string_view header);

// The layout of the 7z input holds, read through it (offsets from the
// file's start); the input is left where it stood. None as well when the
// input cannot seek or liblzma cannot be loaded.
std::optional<SevenZipLayout> readSevenZipLayout(ArchiveInput& input);

}  // namespace romid
