/*
 * Builds zips in memory and runs them through the directory reader: a table of small archives
 * checks which ones open() takes, then a member of 1 MiB that hardly compresses is followed from
 * open() through next(), readStart() and readRest() to the end, checking both its bytes and how
 * much input its start cost.
 */
#include "archive/zip_directory.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/memory_archive_input.h"

namespace romid {
namespace {

struct OpenCase {
  std::string bytes;
  bool opens;
  const char* why;
};

TEST(ZipDirectory, TakesOnlyZipsWhoseDirectoryReadsOneWay) {
  const std::string two = makeRawZip({{"a.ngp", std::string(100, 'a')}, {"b.ngp", "b"}});
  std::string countedOneMore = two;
  // With no comment the end record is the last 22 bytes, so size - 12 is its total entry count and
  // size - 14 the count for this disk. Both go from 2 to 3, so they still agree with each other
  // and only the records contradict them.
  countedOneMore[countedOneMore.size() - 12]++;
  countedOneMore[countedOneMore.size() - 14]++;
  const OpenCase cases[] = {
      {two, true, "a plain zip"},
      {makeRawZip({{"a.ngp", "a"}}, "TORRENTZIPPED-0123ABCD"), true, "a comment"},
      {makeRawZip({{.path = "a.ngp", .bytes = "a", .zip64 = true}}), true, "zip64 records"},
      {makeRawZip({{"a.ngp", "a"}}, std::string("PK\x05\x06", 4) + std::string(18, '\0')), false,
       "a comment holding a second end record"},
      {"junk" + two, false, "data before the zip shifts every offset"},
      {two.substr(0, two.size() - 1), false, "the end record cut short"},
      {makeRawZip({}), false, "no members: the library's to say"},
      {countedOneMore, false, "more members counted than recorded"},
      {std::string(10, 'P'), false, "too short for an end record"},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.why);
    MemoryInput input(c.bytes, 0, true);
    ZipDirectory zip(input, static_cast<std::int64_t>(c.bytes.size()),
                     reinterpret_cast<const unsigned char*>(c.bytes.data()),
                     std::min<std::size_t>(64, c.bytes.size()));
    EXPECT_EQ(zip.open(), c.opens);
  }
}

TEST(ZipDirectory, InflatesAboutAsMuchAsTheStartNeeds) {
  // 1 MiB of noise-like bytes barely compresses: the start needs a few
  // hundred bytes of it (read with the header, in one window), not a block.
  std::string noise(1 << 20, '\0');
  std::uint32_t x = 7;
  // The multiplication wraps at 32 bits, and the top byte is taken because the low bits of such a
  // generator repeat after short periods.
  for (char& b : noise) b = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::string bytes = makeRawZip({{"noise.ngp", noise}});
  MemoryInput input(bytes, 0, true);
  ZipDirectory zip(input, static_cast<std::int64_t>(bytes.size()),
                   reinterpret_cast<const unsigned char*>(bytes.data()), 64);
  ASSERT_TRUE(zip.open());
  ASSERT_EQ(zip.next(), ZipDirectory::Result::ok);
  unsigned char start[64];
  std::size_t got = 0;
  ASSERT_EQ(zip.readStart(start, sizeof start, got), ZipDirectory::Result::ok);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(start), got), noise.substr(0, 64));
  // Checked before readRest, which has to read the remaining megabyte.
  EXPECT_LT(input.bytesRead(), 16u << 10);
  std::string rest;
  EXPECT_EQ(zip.readRest([&](const unsigned char* p, std::size_t n) {
    rest.append(reinterpret_cast<const char*>(p), n);
    return true;
  }), ZipDirectory::Result::ok);
  // A plain comparison keeps a failure from printing nearly 1 MiB.
  EXPECT_TRUE(rest == noise.substr(64));
  EXPECT_EQ(zip.next(), ZipDirectory::Result::end);
}

}  // namespace
}  // namespace romid
