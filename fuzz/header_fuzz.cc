// Fuzzes the header reader and the line written about a header: arbitrary
// bytes are read through a real stdio stream over them (fmemopen), and
// readHeader must give the status the length calls for, consume exactly the
// bytes it may, and decode every field byte by byte (0xFF for bytes past the
// end); describeHeader must then say exactly what a plain restatement of the
// validity rules and the summary format says, for the true size and for a
// size taken from the input (negative and huge ones included), and its
// terminal form must hold no control byte but the summary line's end. Any
// difference aborts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "inspect/rom_header.h"
#include "inspect/summary.h"

namespace {

using romid::fuzz::check;

// The byte at offset, or 0xFF past the end, as the single-byte reads give.
unsigned byteAt(const std::vector<unsigned char>& bytes, std::size_t offset) {
  return offset < bytes.size() ? bytes[offset] : 0xFFu;
}

int expectedStatus(std::size_t size) {
  if (size < 28) return 1;
  if (size < 48) return 2;
  if (size < 64) return 3;
  return 0;
}

std::string expectedDescription(const std::string& name, const romid::RomHeader& header,
                                std::int64_t size, bool& accepted) {
  const bool valid = header.title[0] >= 0x20 && header.title[0] <= 0x7E &&
                     header.startAddress > 0x1FFFFFu && header.reserved[0] == 0 &&
                     header.reserved[1] == 0;
  accepted = false;
  if (!valid) return name + ": is NOT a valid NGP rom";
  if (header.type != 0x10 && header.type != 0x00) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(header.type));
    return name + ": header has invalid type: 0x" + hex;
  }
  accepted = true;
  std::size_t titleLength = 0;
  while (titleLength < 12 && header.title[titleLength] != 0) ++titleLength;
  const std::string title(reinterpret_cast<const char*>(header.title), titleLength);
  return "romid: " + name + ": \"" + title + "\" (#" + std::to_string(header.catalogNumber) +
         ") " + (header.type == 0x10 ? "Colour" : "Black/White") + " " +
         std::to_string(size / 131072) + " Mbit, Ver " + std::to_string(header.version) + "\n";
}

void checkDescription(const std::string& name, const romid::RomHeader& header,
                      std::int64_t size) {
  const romid::HeaderReport report = romid::describeHeader(name.c_str(), header, size);
  bool accepted = false;
  const std::string expected = expectedDescription(name, header, size, accepted);
  check(report.accepted == accepted);
  // Beyond 2^31 bytes the width of the megabit count is the code's choice.
  if (size >= -2147483647LL && size <= 2147483647LL) {
    check(report.text == expected);
  } else if (accepted) {
    const std::size_t mbit = expected.find(" Mbit, Ver ");
    const std::size_t countStart = expected.rfind(' ', mbit - 1);
    check(report.text.compare(0, countStart + 1, expected, 0, countStart + 1) == 0);
  } else {
    check(report.text == expected);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<unsigned char> bytes(data, data + size);

  // fmemopen wants a buffer of at least one byte; an empty file is
  // /dev/null.
  std::FILE* stream = size > 0 ? fmemopen(bytes.data(), size, "rb") : std::fopen("/dev/null", "rb");
  check(stream != nullptr);
  romid::RomHeader header;
  std::memset(&header, 0, sizeof header);
  const romid::HeaderStatus status = romid::readHeader(header, stream);
  const long position = std::ftell(stream);
  std::fclose(stream);

  check(status == expectedStatus(size));
  check(position == static_cast<long>(size < 64 ? size : 64));
  if (status == 1) {
    check(size == 0 || std::memcmp(header.preamble, bytes.data(), size < 28 ? size : 28) == 0);
    return 0;
  }
  check(std::memcmp(header.preamble, bytes.data(), 28) == 0);
  check(header.startAddress == (byteAt(bytes, 28) | byteAt(bytes, 29) << 8 |
                                byteAt(bytes, 30) << 16 | byteAt(bytes, 31) << 24));
  check(header.catalogNumber == (byteAt(bytes, 32) | byteAt(bytes, 33) << 8));
  check(header.version == byteAt(bytes, 34));
  check(header.type == byteAt(bytes, 35));
  if (status == 2) return 0;
  check(std::memcmp(header.title, bytes.data() + 36, 12) == 0);
  if (status == 3) return 0;
  check(std::memcmp(header.reserved, bytes.data() + 48, 16) == 0);

  // The name: bytes after the header, up to a zero byte (they may hold
  // printf conversions, which must be printed as they are).
  std::string name = "fuzz.ngp";
  if (size > 64) {
    name.assign(reinterpret_cast<const char*>(data + 64), size - 64);
    name.resize(std::strlen(name.c_str()));
  }
  std::int64_t preambleSize = 0;
  std::memcpy(&preambleSize, header.preamble, sizeof preambleSize);
  for (std::int64_t fileSize : {static_cast<std::int64_t>(size), std::int64_t{-1}, preambleSize}) {
    checkDescription(name, header, fileSize);
    const romid::HeaderReport shown =
        romid::describeHeader(name, header, fileSize, romid::Display::escapeControls);
    for (std::size_t i = 0; i < shown.text.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(shown.text[i]);
      check((c >= 0x20 && c != 0x7F) || (c == '\n' && shown.accepted && i + 1 == shown.text.size()));
    }
  }
  return 0;
}
