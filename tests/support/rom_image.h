#pragma once
// ROM images for the tests: a 64-byte header from the fields a test varies,
// padded to the size the test wants.

#include <cstddef>
#include <cstdint>
#include <string>

namespace romid {

// The header fields, by default those of a valid colour ROM. Numbers are
// written little-endian; the title is padded with zero bytes.
struct RomFields {
  std::string title = "";
  unsigned catalogue = 1;
  unsigned char version = 1;
  unsigned char type = 0x10;            // 0x10 colour, 0x00 black and white
  std::uint32_t startAddress = 0x200000;
  std::string preamble = "";            // the first bytes (at most 28)
};

// The image: the header, then fill up to size bytes.
inline std::string romImage(const RomFields& fields, std::size_t size = 64, char fill = '\0') {
  std::string bytes(64, '\0');
  bytes.replace(0, fields.preamble.size(), fields.preamble);
  for (int i = 0; i < 4; ++i) bytes[28 + i] = static_cast<char>(fields.startAddress >> (8 * i));
  bytes[32] = static_cast<char>(fields.catalogue & 0xFF);
  bytes[33] = static_cast<char>(fields.catalogue >> 8);
  bytes[34] = static_cast<char>(fields.version);
  bytes[35] = static_cast<char>(fields.type);
  bytes.replace(36, fields.title.size(), fields.title);
  if (size > bytes.size()) bytes.resize(size, fill);
  return bytes;
}

// romid's summary line for name holding romImage({.title = title,
// .catalogue = catalogue}) of less than a megabit.
inline std::string summaryLine(const std::string& name, const std::string& title,
                               unsigned catalogue = 1) {
  return "romid: " + name + ": \"" + title + "\" (#" + std::to_string(catalogue) +
         ") Colour 0 Mbit, Ver 1\n";
}

}  // namespace romid
