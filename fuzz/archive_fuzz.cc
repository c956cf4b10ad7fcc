// Fuzzes the archive path: the input is a file's bytes, handed to the
// archive reader when mayBeArchive takes its first 64 bytes (and always, so
// the library sees inputs the check would keep from it). The first byte
// chooses how: bit 0 set reads it as from a pipe (no seeking), bit 1 set
// reads every member to its end as well. Each member's first 64 bytes go
// through readHeader and describeHeader. The reader's contract is checked:
// a member start of at most 64 bytes, a header status that matches its
// length, a reason with every error, nothing after an archive error, no
// files or not an archive, and notArchive only as the first step.
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive/archive_reader.h"
#include "fuzz_support.h"
#include "inspect/rom_header.h"
#include "inspect/summary.h"
#include "support/memory_archive_input.h"

namespace {

using romid::ArchiveReader;
using romid::fuzz::check;

int expectedStatus(std::size_t size) {
  if (size < 28) return 1;
  if (size < 48) return 2;
  if (size < 64) return 3;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool pipe = (data[0] & 1) != 0;
  const bool whole = (data[0] & 2) != 0;
  const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t head = bytes.size() < 64 ? bytes.size() : 64;
  const auto* start = reinterpret_cast<const unsigned char*>(bytes.data());
  (void)romid::mayBeArchive(start, head);

  romid::MemoryInput input(bytes, head, !pipe);
  // A small budget: the limit is what is tested, not the machine's memory.
  ArchiveReader reader("fuzz.zip", start, head, input, std::uint64_t{1} << 22);
  bool firstStep = true;
  bool done = false;
  for (int steps = 0; steps < 4096; ++steps) {
    const ArchiveReader::Step step = reader.next();
    if (done) {
      check(step == ArchiveReader::Step::end);
      break;
    }
    check(step != ArchiveReader::Step::notArchive || firstStep);
    firstStep = false;
    if (step == ArchiveReader::Step::end) break;
    if (step == ArchiveReader::Step::archiveError || step == ArchiveReader::Step::noFiles ||
        step == ArchiveReader::Step::notArchive) {
      check(step != ArchiveReader::Step::archiveError || !reader.reason().empty());
      done = true;
      continue;
    }
    if (step == ArchiveReader::Step::memberError) {
      check(!reader.reason().empty());
      continue;
    }
    unsigned char memberStart[romid::headerSize];
    std::size_t got = 0;
    if (!reader.readStart(memberStart, sizeof memberStart, got)) {
      check(!reader.reason().empty());
      continue;
    }
    check(got <= sizeof memberStart);
    romid::RomHeader header{};
    check(romid::readHeader(header, memberStart, got) == expectedStatus(got));
    const std::string name = romid::memberName("fuzz.zip", reader.memberPath());
    (void)romid::describeHeader(name.c_str(), header, reader.memberSize());
    if (whole) {
      std::uint64_t rest = 0;
      if (!reader.readRest([&](const unsigned char*, std::size_t n) { rest += n; }))
        check(!reader.reason().empty());
    }
  }
  return 0;
}
