#include "inspect/rom_header.h"

namespace romid {

namespace {

// One byte from the stream; end of file (EOF, all bits set) becomes 0xFF.
std::uint32_t readByte(std::FILE* stream) {
  return static_cast<std::uint32_t>(std::fgetc(stream)) & 0xFFu;
}

// Reads exactly size bytes into buffer; false on a short count.
bool readBlock(unsigned char* buffer, std::size_t size, std::FILE* stream) {
  return std::fread(buffer, 1, size, stream) == size;
}

}  // namespace

std::uint16_t readLe16(std::FILE* stream) {
  std::uint32_t low = readByte(stream);
  std::uint32_t high = readByte(stream);
  return static_cast<std::uint16_t>(low | high << 8);
}

std::uint32_t readLe32(std::FILE* stream) {
  std::uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) value |= readByte(stream) << shift;
  return value;
}

HeaderStatus readHeader(RomHeader& header, std::FILE* stream) {
  if (!readBlock(header.preamble, sizeof header.preamble, stream)) return 1;
  header.startAddress = readLe32(stream);
  header.catalogNumber = readLe16(stream);
  header.version = static_cast<std::uint8_t>(readByte(stream));
  header.type = static_cast<std::uint8_t>(readByte(stream));
  if (!readBlock(header.title, sizeof header.title, stream)) return 2;
  if (!readBlock(header.reserved, sizeof header.reserved, stream)) return 3;
  return 0;
}

}  // namespace romid
