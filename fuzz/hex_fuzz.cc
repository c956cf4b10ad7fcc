// Fuzzes parseHexNumber with arbitrary text: it must accept every byte,
// never read past the terminating zero byte, and agree with a plain
// restatement of its digit rule computed in 64 bits and cut to 32.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cmdline/dos_command_line.h"

namespace {

std::uint32_t referenceHex(const unsigned char* text, std::size_t length) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const int b = static_cast<signed char>(text[i]);
    const int d = (b - 48 <= 9) ? b - 48 : b - 55;
    value = ((value << 4) | static_cast<std::uint64_t>(d & 0xF)) & 0xFFFFFFFFu;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The text ends at the first zero byte of the input, as a C string would.
  const void* zero = std::memchr(data, 0, size);
  const std::size_t length =
      zero != nullptr ? static_cast<const std::uint8_t*>(zero) - data : size;
  std::unique_ptr<char[]> text(new char[length + 1]);
  std::memcpy(text.get(), data, length);
  text[length] = '\0';

  const std::uint32_t value = romid::parseHexNumber(text.get());
  if (value != referenceHex(data, length)) std::abort();

  // A text of hexadecimal digits alone reads as strtoul reads its last
  // eight digits.
  if (length > 0 && std::strspn(text.get(), "0123456789abcdefABCDEF") == length) {
    const char* last8 = text.get() + (length > 8 ? length - 8 : 0);
    if (value != std::strtoul(last8, nullptr, 16)) std::abort();
  }
  return 0;
}
