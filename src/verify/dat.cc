/*
 * Tells which form a DAT's bytes have, hands them to the matching parser, and holds the field
 * checks that the parsers share. parseDat() looks only at the first bytes and leaves the rest to
 * parseXmlDat() or parseTextDat(). The functions in dat_fields each check one value and store it
 * in the DatRom only when it is good, with an empty string meaning success. datSystemName() finds
 * a name to show once parsing is done.
 */
#include "verify/dat.h"

#include <array>

#include "platform/ascii.h"

namespace romid {

namespace {

// The value of each hex digit, -1 for every other byte (a table: a big DAT
// holds tens of millions of digits).
constexpr std::array<signed char, 256> hexValues = [] {
  std::array<signed char, 256> values{};
  for (int c = 0; c < 256; ++c) {
    values[c] = c >= '0' && c <= '9'   ? static_cast<signed char>(c - '0')
                : c >= 'a' && c <= 'f' ? static_cast<signed char>(c - 'a' + 10)
                : c >= 'A' && c <= 'F' ? static_cast<signed char>(c - 'A' + 10)
                                       : -1;
  }
  return values;
}();

// Plain char may be signed, so without the cast a byte above 0x7F could become a negative index.
int hexValue(char c) { return hexValues[static_cast<unsigned char>(c)]; }

// Reads exactly size bytes of hex from value into out.
bool readHex(std::string_view value, unsigned char* out, std::size_t size) {
  // The exact length is settled first, which keeps both reads below inside value. A bad digit
  // found later leaves the bytes before it already stored in out.
  if (value.size() != size * 2) return false;
  for (std::size_t i = 0; i < size; ++i) {
    const int high = hexValue(value[2 * i]);
    const int low = hexValue(value[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
  return true;
}

}  // namespace

namespace dat_fields {

std::string setSize(DatRom& rom, std::string_view value, bool hexAllowed) {
  unsigned base = 10;
  // A bare "0x" is too short for this test, stays decimal and is refused at its x.
  if (hexAllowed && value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    base = 16;
    value.remove_prefix(2);
  }
  if (value.empty()) return "rom size is not a number";
  std::uint64_t size = 0;
  for (char c : value) {
    const int digit = base == 16 ? hexValue(c) : c >= '0' && c <= '9' ? c - '0' : -1;
    if (digit < 0) return "rom size is not a number";
    const unsigned d = static_cast<unsigned>(digit);
    // Tested before multiplying, since an unsigned overflow would wrap unnoticed. In decimal,
    // 1844674407370955161 may still take a 5, which gives UINT64_MAX exactly, but not a 6: the
    // quotient is then one lower.
    if (size > (UINT64_MAX - d) / base) return "rom size is too large";
    size = size * base + d;
  }
  rom.size = size;
  return {};
}

std::string setStatus(DatRom& rom, std::string_view value, bool softwareList) {
  if (softwareList && value == "verified")
    return "unknown rom status (not good, baddump or nodump)";
  if (value == "good")
    rom.status = DumpStatus::good;
  else if (value == "verified")
    rom.status = DumpStatus::verified;
  else if (value == "baddump")
    rom.status = DumpStatus::badDump;
  else if (value == "nodump")
    rom.status = DumpStatus::noDump;
  else
    return "unknown rom status (not good, verified, baddump or nodump)";
  return {};
}

bool isDigestKey(std::string_view key) {
  return key == "crc" || key == "md5" || key == "sha1" || key == "sha256";
}

std::string setDigest(DatRom& rom, std::string_view key, std::string_view value) {
  if (key == "crc") {
    unsigned char bytes[4];
    if (!readHex(value, bytes, 4)) return "crc is not 8 hex digits";
    // The first hex pair is the highest byte: "0a0b0c0d" becomes 0x0a0b0c0d. Widening to 32
    // unsigned bits first keeps the shift by 24 out of the sign bit of an int.
    rom.crc32 = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                std::uint32_t{bytes[2]} << 8 | bytes[3];
    rom.hasCrc32 = true;
  } else if (key == "md5") {
    if (!readHex(value, rom.md5.data(), rom.md5.size())) return "md5 is not 32 hex digits";
    rom.hasMd5 = true;
  } else if (key == "sha1") {
    if (!readHex(value, rom.sha1.data(), rom.sha1.size())) return "sha1 is not 40 hex digits";
    rom.hasSha1 = true;
  } else if (key == "sha256") {
    if (!readHex(value, rom.sha256.data(), rom.sha256.size())) return "sha256 is not 64 hex digits";
    rom.hasSha256 = true;
  }
  return {};
}

}  // namespace dat_fields

bool parseDat(std::string_view bytes, Dat& dat, DatError& error, unsigned workers) {
  // UTF-16 (with its byte-order mark, or a first '<' beside a zero byte) is
  // XML: the text form is ASCII.
  const std::string_view two = bytes.substr(0, 2);
  // The two views with a zero byte need their length spelled out, as a plain literal would be
  // measured only up to that zero.
  if (two == "\xFF\xFE" || two == "\xFE\xFF" || two == std::string_view("<\0", 2) ||
      two == std::string_view("\0<", 2))
    return parseXmlDat(bytes, dat, error, workers);
  std::size_t start = bytes.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  while (start < bytes.size() && isAsciiBlank(bytes[start])) ++start;
  if (start < bytes.size() && bytes[start] == '<') return parseXmlDat(bytes, dat, error, workers);
  // The parser gets bytes from the very start, byte-order mark and blanks included. A file that is
  // empty or all blanks also ends up here.
  return parseTextDat(bytes, dat, error);
}

std::string datSystemName(const Dat& dat, std::string_view path) {
  if (!dat.system.empty()) return dat.system;
  std::size_t cut = path.find_last_of("/");
#ifdef _WIN32
  // Windows paths may also be split by a backslash or follow a drive's colon. On either platform a
  // path without a separator is used whole.
  cut = path.find_last_of("/\\:");
#endif
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace romid
