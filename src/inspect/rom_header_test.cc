/*
 * Runs the two readHeader overloads and the little-endian readers on files whose exact bytes the
 * tests choose. The tests build a byte string, have openBytes write it to a numbered file in a
 * TempDir, and read the stream from its start. Statuses are checked around the block ends at 28,
 * 48 and 64 bytes, then the decoded fields, then the agreement of the in-memory overload with the
 * stream one.
 */
#include "inspect/rom_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "support/run_binary.h"

namespace romid {
namespace {

// unique_ptr skips its deleter when it holds null, so a failed fopen never leads to fclose on a
// null pointer.
struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Writes bytes to a file in dir and opens it for binary reading.
File openBytes(const TempDir& dir, const std::string& bytes) {
  // Static, so numbering runs on across calls and tests: file1, file2 and so on, and no two calls
  // in one process share a name.
  static int serial = 0;
  std::string name = "file";
  name += std::to_string(++serial);
  const std::string path = dir.writeFile(name, bytes);
  File file(std::fopen(path.c_str(), "rb"));
  EXPECT_NE(file, nullptr) << path;
  return file;
}

TEST(ReadHeader, StatusFollowsFileLength) {
  struct Case {
    std::size_t length;
    HeaderStatus status;
    const char* why;
  };
  // Length 35 is 28 + 4 + 2 + 1, so the type byte at offset 35 is the first one missing; the
  // number readers cannot fail, and the shortfall shows up at the title as 2.
  const Case cases[] = {
      {0, 1, "empty file"},
      {27, 1, "preamble one byte short"},
      {28, 2, "ends before the start address"},
      {35, 2, "ends before the type byte, which reads as 0xFF"},
      {36, 2, "ends before the title"},
      {47, 2, "title one byte short"},
      {48, 3, "ends before the reserved bytes"},
      {63, 3, "reserved bytes one short"},
      {64, 0, "exactly the header"},
      {65, 0, "one byte more"},
      {3 * 1024 * 1024 + 5, 0, "several megabytes"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    File file = openBytes(dir, std::string(c.length, '\x55'));
    RomHeader header{};
    EXPECT_EQ(readHeader(header, file.get()), c.status) << "length " << c.length;
    // Lengths 65 and above prove that nothing past the header is consumed.
    if (c.status == 0) {
      EXPECT_EQ(ftello(file.get()), 64) << "must consume exactly the header";
    }
  }
}

TEST(ReadHeader, DecodesLittleEndianFieldsAndKeepsBytesAsTheyAre) {
  std::string bytes(64, '\0');
  // The explicit count of 5 keeps the zero byte inside the literal; 5 + 23 fills the 28 bytes.
  const std::string preamble = std::string("\x0D\x0A\x1A\x00\xFF", 5) + std::string(23, '\x80');
  bytes.replace(0, 28, preamble);
  bytes.replace(28, 4, "\x78\x56\x34\x12");  // start address 0x12345678
  bytes.replace(32, 2, "\x02\x01");          // catalogue 258
  bytes[34] = '\xFF';                        // version 255
  bytes[35] = '\x10';                        // type
  const std::string title("A\r\n\x1a\x80\xff\0BCDEF", 12);
  bytes.replace(36, 12, title);
  const std::string reserved("\x1A\x0D\x0A\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\xFE\xFF\x0D", 16);
  bytes.replace(48, 16, reserved);
  // Without bytes after the header, position 64 would also be the end of the file and the last
  // check would prove less.
  bytes += "trailing data";

  TempDir dir;
  File file = openBytes(dir, bytes);
  RomHeader header{};
  ASSERT_EQ(readHeader(header, file.get()), 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header.preamble), 28), preamble);
  EXPECT_EQ(header.startAddress, 0x12345678u);
  EXPECT_EQ(header.catalogNumber, 258u);
  EXPECT_EQ(header.version, 255u);
  EXPECT_EQ(header.type, 0x10u);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header.title), 12), title);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(header.reserved), 16), reserved);
  EXPECT_EQ(ftello(file.get()), 64);
}

// The driver reads the start of a file in one go and decodes it from memory;
// that must give what the stream reader gives for a file of those bytes, at
// every length around the block boundaries.
TEST(ReadHeader, FromBytesInMemoryAgreesWithTheStreamReader) {
  std::string bytes(70, '\0');
  // 37 is odd, so the 70 values all differ modulo 256 (11, 48, 85, ...) and a field taken from a
  // wrong offset cannot match by chance.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 37 + 11);
  TempDir dir;
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    File file = openBytes(dir, bytes.substr(0, length));
    // Both start zeroed, so fields that a short read leaves untouched compare equal in the memcmp
    // below.
    RomHeader fromStream{};
    RomHeader fromMemory{};
    // The memory reader gets the whole 70-byte buffer with a smaller count, so reading beyond
    // count would yield real bytes where the stream gives end of file.
    EXPECT_EQ(readHeader(fromMemory, reinterpret_cast<const unsigned char*>(bytes.data()), length),
              readHeader(fromStream, file.get()));
    EXPECT_EQ(std::memcmp(&fromMemory, &fromStream, sizeof(RomHeader)), 0);
  }
}

TEST(ReadLittleEndian, AssemblesBytesInOrderAndReadsPastEndAsFF) {
  TempDir dir;
  struct Case {
    std::string bytes;
    std::uint32_t le32;
    std::uint16_t le16;
    const char* why;
  };
  const Case cases[] = {
      {std::string("\x00\x00\x20\x00", 4), 0x00200000u, 0x0000u, "start address 0x200000"},
      {"\x01\x02\x03\x04", 0x04030201u, 0x0201u, "byte order"},
      {"\xFF\xFE\xFD\xFC", 0xFCFDFEFFu, 0xFEFFu, "high bit set in every byte"},
      {"\x34\x12", 0xFFFF1234u, 0x1234u, "two bytes then end of file"},
      {"\x34", 0xFFFFFF34u, 0xFF34u, "one byte then end of file"},
      {"", 0xFFFFFFFFu, 0xFFFFu, "empty file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Each reader gets a newly opened file, as the first would use up the bytes; the temporary
    // File stays open until the full expression ends.
    EXPECT_EQ(readLe32(openBytes(dir, c.bytes).get()), c.le32);
    EXPECT_EQ(readLe16(openBytes(dir, c.bytes).get()), c.le16);
  }
}

}  // namespace
}  // namespace romid
