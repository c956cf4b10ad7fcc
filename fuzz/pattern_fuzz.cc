// Differential fuzzing of the wildcard matcher against the plain recursive
// reference matcher of the tests (tests/support/pattern_oracle.h): for a short
// pattern and name taken from the input, under the flag bits the input
// chooses, matchPattern, matchBracket and findSeparator must give exactly the
// reference's answers. Bits above the three flags must change nothing. Any
// disagreement aborts.
//
// Input: one flag byte, then the pattern, a zero byte, and the name. The
// pattern is cut to 12 bytes and the name to 16, since the reference takes
// exponential time in the number of stars.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "cmdline/pattern.h"
#include "support/pattern_oracle.h"

namespace {

using romid::fuzz::check;

constexpr std::size_t maxPattern = 12;
constexpr std::size_t maxName = 16;

// A heap copy of exactly length bytes and a zero byte, so that a read past
// the terminator is an AddressSanitizer report.
std::unique_ptr<char[]> exactCopy(const std::uint8_t* bytes, std::size_t length) {
  std::unique_ptr<char[]> copy(new char[length + 1]);
  std::memcpy(copy.get(), bytes, length);
  copy[length] = '\0';
  return copy;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const unsigned flagByte = data[0];
  ++data;
  --size;

  const void* zero = std::memchr(data, 0, size);
  std::size_t patternLength = zero != nullptr ? static_cast<const std::uint8_t*>(zero) - data : size;
  const std::uint8_t* nameStart = data + patternLength + (zero != nullptr ? 1 : 0);
  std::size_t nameLength = data + size - nameStart;
  // Inside the name, a further zero byte ends it.
  if (const void* nameZero = std::memchr(nameStart, 0, nameLength)) {
    nameLength = static_cast<const std::uint8_t*>(nameZero) - nameStart;
  }
  if (patternLength > maxPattern) patternLength = maxPattern;
  if (nameLength > maxName) nameLength = maxName;

  auto pattern = exactCopy(data, patternLength);
  auto name = exactCopy(nameStart, nameLength);

  // The three defined flags in every combination the byte selects, plus the
  // byte's other bits, which must be ignored.
  const int flags = static_cast<int>(flagByte & (romid::matchNoEscape | romid::matchPathName |
                                                 romid::matchIgnoreCase));
  const int noise = static_cast<int>(flagByte & 0xF4u) | (static_cast<int>(flagByte) << 8);

  const int expected = romid::oracleMatchPattern(pattern.get(), name.get(), flags);
  check(expected == 0 || expected == 1);
  check(romid::matchPattern(pattern.get(), name.get(), flags) == expected);
  check(romid::matchPattern(pattern.get(), name.get(), flags | noise) == expected);

  // The set test on its own, for the pattern taken as a set and every byte
  // of the name as the character (and the end of the name).
  for (std::size_t i = 0; i <= nameLength; ++i) {
    const signed char ch = static_cast<signed char>(name[i]);
    for (bool ignoreCase : {false, true}) {
      check(romid::matchBracket(pattern.get(), ch, ignoreCase) ==
            romid::oracleMatchBracket(pattern.get(), ch, ignoreCase));
    }
  }

  check(romid::findSeparator(name.get()) == romid::oracleFindSeparator(name.get()));
  check(romid::findSeparator(pattern.get()) == romid::oracleFindSeparator(pattern.get()));

  // The fold table maps exactly a-z to A-Z.
  static const bool foldChecked = [] {
    for (int c = 0; c < 256; ++c) check(romid::foldCase[c] == romid::oracleFold(c));
    return true;
  }();
  (void)foldChecked;
  return 0;
}
