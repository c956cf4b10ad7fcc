// Fuzzes the reading of a 7z's own header. The first byte chooses how the
// rest is taken: bit 0 set, as the header's records themselves
// (parseSevenZipHeader, so that mutations need not keep its checksums
// right); clear, as a whole file (readSevenZipLayout through a seekable
// input standing after its first 64 bytes). Checked: the input is left
// where it stood, and a layout holds no more entries than the bound, each
// entry no larger than the bytes could describe when the header is stored
// as it is.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/seven_zip_layout.h"
#include "fuzz_support.h"
#include "support/memory_archive_input.h"

using romid::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  std::optional<romid::SevenZipLayout> layout;
  if ((data[0] & 1) != 0) {
    layout = romid::parseSevenZipHeader(bytes);
    // Each entry costs the header at least a bit.
    if (layout) check(layout->sizes.size() <= bytes.size() * 8);
  } else {
    const std::size_t head = bytes.size() < 64 ? bytes.size() : 64;
    romid::MemoryInput input(bytes, head, true);
    layout = romid::readSevenZipLayout(input);
    check(input.seek(0, SEEK_CUR) == static_cast<std::int64_t>(head));
  }
  if (layout) check(layout->sizes.size() <= romid::maxSevenZipEntries);
  return 0;
}
