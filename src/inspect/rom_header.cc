#include "inspect/rom_header.h"

#include <cstring>

namespace romid {

namespace {

// The two kinds of read the header reader makes, from a stdio stream: one
// byte (end of file, EOF with all bits set, becomes 0xFF) and a block
// (false on a short count).
struct StreamSource {
  std::FILE* stream;
  std::uint32_t byte() { return static_cast<std::uint32_t>(std::fgetc(stream)) & 0xFFu; }
  bool block(unsigned char* buffer, std::size_t size) {
    return std::fread(buffer, 1, size, stream) == size;
  }
};

// The same reads from bytes already in memory; past their end they behave
// as at the end of a file: a byte is 0xFF, a block copies what is left and
// comes up short.
struct BufferSource {
  const unsigned char* next;
  const unsigned char* end;
  std::uint32_t byte() { return next < end ? *next++ : 0xFFu; }
  bool block(unsigned char* buffer, std::size_t size) {
    const std::size_t available = static_cast<std::size_t>(end - next);
    const std::size_t count = size < available ? size : available;
    std::memcpy(buffer, next, count);
    next += count;
    return count == size;
  }
};

template <class Source>
std::uint16_t readLe16From(Source& source) {
  std::uint32_t low = source.byte();
  std::uint32_t high = source.byte();
  return static_cast<std::uint16_t>(low | high << 8);
}

template <class Source>
std::uint32_t readLe32From(Source& source) {
  std::uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= source.byte() << shift;
  return value;
}

template <class Source>
HeaderStatus readHeaderFrom(RomHeader& header, Source& source) {
  if (!source.block(header.preamble, sizeof header.preamble)) return 1;
  header.startAddress = readLe32From(source);
  header.catalogNumber = readLe16From(source);
  header.version = static_cast<std::uint8_t>(source.byte());
  header.type = static_cast<std::uint8_t>(source.byte());
  if (!source.block(header.title, sizeof header.title)) return 2;
  if (!source.block(header.reserved, sizeof header.reserved)) return 3;
  return 0;
}

}  // namespace

std::uint16_t readLe16(std::FILE* stream) {
  StreamSource source{stream};
  return readLe16From(source);
}

std::uint32_t readLe32(std::FILE* stream) {
  StreamSource source{stream};
  return readLe32From(source);
}

HeaderStatus readHeader(RomHeader& header, std::FILE* stream) {
  StreamSource source{stream};
  return readHeaderFrom(header, source);
}

HeaderStatus readHeader(RomHeader& header, const unsigned char* bytes, std::size_t count) {
  BufferSource source{bytes, bytes + count};
  return readHeaderFrom(header, source);
}

}  // namespace romid
