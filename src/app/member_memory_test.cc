// What romid itself allocates while it reads an archive's member whole (as
// --hash and --dat do) does not grow with the member: every allocation of
// this test program goes through the counting operator new below, while the
// libraries' own buffers (libarchive's, the digests') are theirs.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/pipeline.h"
#include "app/verification.h"
#include "support/run_binary.h"

namespace {

std::atomic<std::size_t> live{0};
std::atomic<std::size_t> peak{0};
constexpr std::size_t prefix = 16;  // keeps the alignment of malloc's blocks

void* counted(std::size_t size) {
  void* block = std::malloc(size + prefix);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  const std::size_t now = live.fetch_add(size) + size;
  for (std::size_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
  }
  return static_cast<char*>(block) + prefix;
}

void uncounted(void* pointer) noexcept {
  if (pointer == nullptr) return;
  char* block = static_cast<char*>(pointer) - prefix;
  live.fetch_sub(*reinterpret_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted(size); }
void* operator new[](std::size_t size) { return counted(size); }
void operator delete(void* pointer) noexcept { uncounted(pointer); }
void operator delete[](void* pointer) noexcept { uncounted(pointer); }
void operator delete(void* pointer, std::size_t) noexcept { uncounted(pointer); }
void operator delete[](void* pointer, std::size_t) noexcept { uncounted(pointer); }

namespace romid {
namespace {

// An ordinary 7z (one folder) of a member of size zero bytes, then a small one.
std::string sevenZipWith(const TempDir& dir, std::uint64_t size) {
  const std::string name = "set" + std::to_string(size) + ".7z";
  const RunResult made = runBinary(
      "/bin/sh",
      {"sh", "-c",
       "rm -f big.bin && truncate -s " + std::to_string(size) +
           " big.bin && printf small > small.bin && 7z a -bd -mx=1 " + name +
           " big.bin small.bin >/dev/null"},
      dir.path());
  EXPECT_EQ(made.exitStatus, 0) << made.standardError;
  return dir.path() + "/" + name;
}

// The most romid holds at once while it inspects the archive at path with
// the verification step, above what it held before.
std::size_t ownPeak(const std::string& path) {
  std::FILE* quiet = std::tmpfile();
  Progress progress(quiet, false);
  const Catalogues none;
  const InspectionStep step = verificationStep(none, progress);
  std::vector<Inspection> records;
  records.reserve(4);
  const std::size_t before = live.load();
  peak.store(before);
  inspectName(path.c_str(), step, [&](Inspection&& record) { records.push_back(std::move(record)); });
  const std::size_t most = peak.load() - before;
  EXPECT_EQ(records.size(), 2u);
  if (!records.empty()) {
    EXPECT_EQ(records[0].member, "big.bin");
    EXPECT_TRUE(records[0].digests.has_value()) << records[0].reason;
  }
  std::fclose(quiet);
  return most;
}

TEST(MemberMemory, RomidsOwnBuffersDoNotGrowWithTheMember) {
  TempDir dir;
  const std::uint64_t small = std::uint64_t{4} << 20;
  const std::uint64_t large = std::uint64_t{48} << 20;
  const std::size_t smallPeak = ownPeak(sevenZipWith(dir, small));
  const std::size_t largePeak = ownPeak(sevenZipWith(dir, large));
  // Twelve times the member, the same few blocks.
  EXPECT_LT(largePeak, std::size_t{1} << 20);
  EXPECT_LT(largePeak, smallPeak + (std::size_t{64} << 10)) << smallPeak;
}

}  // namespace
}  // namespace romid
