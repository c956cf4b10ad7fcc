/*
 * Takes the digests of a whole string through one Digester and spells digests as text. digestLine
 * builds on crc32Hex and lowerHex, so each digest comes out at full width, leading zeros kept.
 */
#include "verify/digest.h"

#include <cstdio>

#include "platform/ascii.h"

namespace romid {

Digests digestOf(const std::string& bytes) {
  Digester digester;
  digester.update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  return digester.finish();
}

std::string lowerHex(const unsigned char* bytes, std::size_t size) {
  std::string hex(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    // High half first: 0xcb gives 'c', then 'b'.
    hex[2 * i] = lowerHexDigit(bytes[i] >> 4);
    hex[2 * i + 1] = lowerHexDigit(bytes[i]);
  }
  return hex;
}

std::string crc32Hex(std::uint32_t crc) {
  // Shifting puts the top byte first whatever the host's byte order: 0xcbf43926 reads cbf43926.
  const unsigned char bytes[4] = {static_cast<unsigned char>(crc >> 24),
                                  static_cast<unsigned char>(crc >> 16),
                                  static_cast<unsigned char>(crc >> 8),
                                  static_cast<unsigned char>(crc)};
  return lowerHex(bytes, sizeof bytes);
}

std::string digestLine(const Digests& digests) {
  return "crc32=" + crc32Hex(digests.crc32) +
         " md5=" + lowerHex(digests.md5.data(), digests.md5.size()) +
         " sha1=" + lowerHex(digests.sha1.data(), digests.sha1.size()) +
         " sha256=" + lowerHex(digests.sha256.data(), digests.sha256.size());
}

}  // namespace romid
