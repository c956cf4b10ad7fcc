#include "archive/seven_zip_layout.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/archive_reader.h"
#include "support/memory_archive_input.h"
#include "support/run_binary.h"

namespace romid {
namespace {

const std::string alpha = "alpha:" + std::string(3000, 'a');
const std::string beta = "beta:" + std::string(5000, 'b');

// The bytes of set.7z once the shell command script has run in dir.
std::string madeIn(const TempDir& dir, const std::string& script) {
  const RunResult made = runBinary("/bin/sh", {"sh", "-c", script}, dir.path());
  if (made.exitStatus != 0) throw std::runtime_error("7z: " + made.standardError);
  std::ifstream file(dir.path() + "/set.7z", std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// A 7z the 7z command makes of a.ngp (alpha), b.ngp (beta), z.bin (zeros
// bytes of zeros) and an empty directory e; options follow "7z a -bd".
std::string sevenZip(const std::string& options, std::uint64_t zeros = 4096) {
  TempDir dir;
  dir.writeFile("a.ngp", alpha);
  dir.writeFile("b.ngp", beta);
  dir.writeFile("e/.keep", "");
  return madeIn(dir, "rm e/.keep && truncate -s " + std::to_string(zeros) + " z.bin && 7z a -bd " +
                         options + " set.7z z.bin a.ngp b.ngp e >/dev/null");
}

std::optional<SevenZipLayout> layoutOf(const std::string& bytes, std::size_t position = 64) {
  MemoryInput input(bytes, position, true);
  std::optional<SevenZipLayout> layout = readSevenZipLayout(input);
  EXPECT_EQ(input.seek(0, SEEK_CUR), static_cast<std::int64_t>(position)) << "input left moved";
  return layout;
}

TEST(SevenZipLayout, EntriesAndFoldersAsTheHeaderHasThem) {
  // 7z lists the directory first, then the files by name.
  const std::vector<std::uint64_t> sizes = {0, alpha.size(), beta.size(), 4096};
  const struct {
    std::string options;
    bool separate;
    const char* why;
  } cases[] = {
      {"-ms=off", true, "one folder per file, the header compressed in LZMA"},
      {"-ms=on", false, "every file in one folder"},
      {"-ms=off -mhc=off", true, "the header stored as it is"},
      {"-ms=off -mf=BCJ2", true, "folders of four coders bound together"},
      {"-ms=off -m0=copy", true, "files stored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const std::optional<SevenZipLayout> layout = layoutOf(sevenZip(c.options));
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->sizes, sizes);
    EXPECT_EQ(layout->separateFolders, c.separate);
  }
}

TEST(SevenZipLayout, NothingFromWhatCannotBeReadWithConfidence) {
  const std::string good = sevenZip("-ms=off");
  auto flipped = [&](std::size_t at) {
    std::string bytes = good;
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
  };
  const struct {
    std::string bytes;
    const char* why;
  } cases[] = {
      {good.substr(0, good.size() - 1), "cut in its header"},
      {good.substr(0, 31), "cut in its signature header"},
      {flipped(good.size() - 3), "its header damaged"},
      {flipped(14), "its signature header damaged"},
      {sevenZip("-ms=off -mhe=on -pword"), "its header encrypted"},
      {std::string(200, '\0'), "no 7z at all"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(layoutOf(c.bytes, std::min<std::size_t>(c.bytes.size(), 64)).has_value());
  }
}

TEST(SevenZipLayout, HostileCountsAreRefusedNotAllocated) {
  using namespace std::string_literals;
  const struct {
    std::string header;
    const char* why;
  } cases[] = {
      {"\x01\x05\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x0F\x00\x00"s, "2^64-1 entries in 13 bytes"},
      {"\x01\x04\x07\x0B\xFE\xFF\xFF\xFF\xFF\xFF\xFF\x00"s, "2^56-1 folders"},
      {"\x01\x04\x07\x0B\x01\x00\x01\x21\x0C\x05\x00\x08\x0D\xFE\xFF\xFF\xFF\xFF\xFF\xFF\x00"s,
       "a folder said to hold 2^56-1 files"},
      {"\x01\x04\x07\x0B\x01\x00\x3F\x00\x0C\x05\x00\x00"s, "a coder said to have 64 streams"},
      {"\x01\x05\x02\x0E\x40\xFF\x00\x00"s, "empty-stream bits past the record"},
      {"\x01\x03\x00\x00"s, "streams kept outside the header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_FALSE(parseSevenZipHeader(c.header).has_value());
  }
  // The smallest header the format has: no entries.
  ASSERT_TRUE(parseSevenZipHeader("\x01\x00"s).has_value());
  EXPECT_TRUE(parseSevenZipHeader("\x01\x00"s)->sizes.empty());
}

// The members a reader gives with a small budget, each read for its start.
std::vector<std::string> membersWithin(const std::string& bytes, std::uint64_t budget) {
  MemoryInput input(bytes, 64, true);
  ArchiveReader reader("set.7z", reinterpret_cast<const unsigned char*>(bytes.data()), 64, input,
                       budget);
  std::vector<std::string> steps;
  for (ArchiveReader::Step step = reader.next(); step != ArchiveReader::Step::end;
       step = reader.next()) {
    if (step != ArchiveReader::Step::member) {
      steps.push_back("error: " + reader.reason());
      continue;
    }
    unsigned char start[64];
    std::size_t got = 0;
    EXPECT_TRUE(reader.readStart(start, sizeof start, got)) << reader.reason();
    steps.push_back(reader.memberPath() + " " + std::to_string(reader.memberSize()) + " " +
                    std::string(reinterpret_cast<const char*>(start), got));
  }
  return steps;
}

TEST(ArchiveReader, NonSolid7zMembersAreReachedWithoutDecodingTheOnesBefore) {
  // z.bin comes last in the archive's order: a large first member needs a
  // name that sorts first.
  const std::uint64_t large = std::uint64_t{40} << 20;
  const std::uint64_t budget = std::uint64_t{1} << 20;
  const std::string a = "a.ngp " + std::to_string(alpha.size()) + " " + alpha.substr(0, 64);
  const std::string b = "b.ngp " + std::to_string(beta.size()) + " " + beta.substr(0, 64);
  const std::string zeros = std::string(64, '\0');
  // (The archive is written, then c.bin added to it.)
  auto withLargeFirst = [&](const std::string& options) {
    TempDir dir;
    dir.writeFile("a.ngp", alpha);
    dir.writeFile("b.ngp", beta);
    return madeIn(dir, "truncate -s " + std::to_string(large) + " 0.bin && 7z a -bd " + options +
                           " set.7z 0.bin a.ngp b.ngp >/dev/null && truncate -s 9 c.bin && 7z a -bd " +
                           options + " set.7z c.bin >/dev/null");
  };
  const std::string first = "0.bin " + std::to_string(large) + " " + zeros;
  EXPECT_EQ(membersWithin(withLargeFirst("-ms=off -mx=1"), budget),
            (std::vector<std::string>{first, a, b, "c.bin 9 " + std::string(9, '\0')}));
  // A symbolic link's target is read again with each opening: a short one
  // does not stop it.
  TempDir linked;
  linked.writeFile("b.ngp", beta);
  const std::string withLinkFirst =
      madeIn(linked, "ln -s b.ngp 0.lnk && truncate -s " + std::to_string(large) +
                         " 1.bin && 7z a -bd -snl -ms=off -mx=1 set.7z 0.lnk 1.bin b.ngp >/dev/null");
  EXPECT_EQ(membersWithin(withLinkFirst, budget),
            (std::vector<std::string>{"1.bin " + std::to_string(large) + " " + zeros, b}));
  // In one folder the members after it can only be reached by decoding it.
  EXPECT_EQ(membersWithin(withLargeFirst("-ms=on -mx=1"), budget),
            (std::vector<std::string>{first, std::string("error: ") + budgetReason}));
}

}  // namespace
}  // namespace romid
