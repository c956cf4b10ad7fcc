/*
 * Runs the archive reader over archives built in memory and compares, as text, what it gives with
 * what went in. Every test except that of mayBeArchive goes through readAll, which drives one
 * ArchiveReader to its end and writes each step as a line, so an expectation is a plain list of
 * strings in archive order. The input can be made seekable or pipe-like, because the reader takes
 * different paths for the two while its answers should mostly agree. Further tests set a small
 * budget, damage bytes or cut archives short, and check which step carries the complaint and what
 * still follows it.
 */
#include "archive/archive_reader.h"

#include <archive.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/rom_image.h"
#include "support/memory_archive_input.h"

namespace romid {
namespace {

using Kind = ArchiveEntrySpec::Kind;

// Whole members compared by size and hash, so a failure stays readable.
std::string fingerprint(const std::string& bytes) {
  // The size comes first, so a member cut short shows at once: "tiny" gives "4:" and then its
  // hash. std::hash is only sure to repeat within one run of the program, so both sides of a
  // comparison must be computed here; a fingerprint must not be written down as a constant.
  return std::to_string(bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(bytes));
}

// What a reader gives, step by step, in one line each: "member PATH SIZE
// START" (START: the first 64 bytes read), "member-error PATH: REASON",
// "archive-error: REASON", "no-files", "not-archive".
struct Reading {
  // An end step leaves no line, so an expected list stops at the last step before it.
  std::vector<std::string> steps;
  // Holds an entry only for members whose readStart succeeded, so its indexes match those of steps
  // only while no error line comes before.
  std::vector<std::string> wholeMembers;  // readStart then readRest, when asked
  // Taken after the last step; it tells passing over by seeking from reading the whole input
  // through.
  std::size_t inputBytesRead = 0;
};

// The name matters only for a lone compressed stream, whose member may be named after the archive.
// mayBeArchive is not asked here, so the reader itself has to answer notArchive for bytes that are
// none.
Reading readAll(const std::string& bytes, bool seekable = true, bool whole = false,
                std::uint64_t budget = sequentialBudget, const std::string& name = "set.zip") {
  // An archive shorter than 64 bytes, such as the ones cut to 40 and 30 bytes below, is handed
  // over whole as the start.
  const std::size_t head = std::min<std::size_t>(64, bytes.size());
  // The input starts at position head, right after the bytes given to the reader as its start; any
  // other position would make the reader see bytes twice or miss some. It is declared before the
  // reader, which keeps using it, and so outlives it.
  MemoryInput input(bytes, head, seekable);
  ArchiveReader reader(name, reinterpret_cast<const unsigned char*>(bytes.data()), head, input,
                       budget);
  Reading reading;
  // The bound turns a reader that never gives end into a failed comparison instead of a test that
  // hangs. No archive here comes near 1000 steps.
  for (int guard = 0; guard < 1000; ++guard) {
    const ArchiveReader::Step step = reader.next();
    if (step == ArchiveReader::Step::end) break;
    switch (step) {
      case ArchiveReader::Step::member: {
        unsigned char start[64];
        std::size_t got = 0;
        // A failing readStart is written just like a memberError step, so the expected lines do
        // not tell which of the two calls complained. The break leaves the switch, not the loop:
        // the next member is still tried.
        if (!reader.readStart(start, sizeof start, got)) {
          reading.steps.push_back("member-error " + reader.memberPath() + ": " + reader.reason());
          break;
        }
        // The start is appended with its count got, not as a C string, since a dump's first bytes
        // may hold zeros. A member shorter than 64 bytes appears whole, as in "member short.bin 4
        // tiny".
        std::string line = "member " + reader.memberPath() + " " +
                           std::to_string(reader.memberSize()) + " " +
                           std::string(reinterpret_cast<char*>(start), got);
        reading.steps.push_back(line);
        if (whole) {
          std::string all(reinterpret_cast<char*>(start), got);
          // The sink appends to the bytes readStart gave, so the result equals the member only if
          // readRest goes on exactly where readStart stopped. For the 3000 bytes of alpha that is
          // 64 bytes and then 2936, in as many pieces as the library likes.
          const bool ok = reader.readRest([&](const unsigned char* p, std::size_t n) {
            all.append(reinterpret_cast<const char*>(p), n);
          });
          // A failure is kept as text in the fingerprint's place, and the bytes handed over before
          // it are dropped.
          reading.wholeMembers.push_back(ok ? fingerprint(all) : "read error: " + reader.reason());
        }
        break;
      }
      case ArchiveReader::Step::memberError:
        reading.steps.push_back("member-error " + reader.memberPath() + ": " + reader.reason());
        break;
      case ArchiveReader::Step::archiveError:
        reading.steps.push_back("archive-error: " + reader.reason());
        break;
      case ArchiveReader::Step::noFiles:
        reading.steps.push_back("no-files");
        break;
      case ArchiveReader::Step::notArchive:
        reading.steps.push_back("not-archive");
        break;
      // The loop has already been left at end before the switch; the case is there so that the
      // switch names every Step.
      case ArchiveReader::Step::end:
        break;
    }
  }
  reading.inputBytesRead = input.bytesRead();
  return reading;
}

// Their sizes are written out in the expected lines: 3000 for alpha, 262144 (131072 * 2) for beta
// and 26 for readme. Changing a size or a text here means changing those lines too.
const std::string alpha = romImage({.title = "ALPHA", .catalogue = 7}, 3000);
const std::string beta = romImage({.title = "BETA", .catalogue = 7}, 131072 * 2);
const std::string readme = "This set holds two games.\n";

// What readStart should give for these bytes. substr stops at the end of a short string, just as
// readStart gives fewer bytes for a short member.
std::string start(const std::string& bytes) { return bytes.substr(0, 64); }

// An archive's bytes, read as from a file or a pipe, and the steps expected.
struct StepsCase {
  std::string bytes;
  bool seekable;
  std::vector<std::string> expected;
  const char* why;
};

// A zip records links in its central directory only, so a zip read from a
// pipe holds none here.
std::vector<ArchiveEntrySpec> setEntries(bool withLink = true) {
  // The directory comes first and the link between two files, so passing over an entry that is no
  // member is tried both before the first member and in the middle.
  std::vector<ArchiveEntrySpec> entries = {{"games/", "", Kind::directory},
                                           {"games/alpha.ngc", alpha},
                                           {"games/beta.ngp", beta},
                                           {"short.bin", "tiny"},
                                           {"readme.txt", readme}};
  // Position 4 puts the link after short.bin and before readme.txt.
  if (withLink) entries.insert(entries.begin() + 4, {"link.ngp", "games/alpha.ngc", Kind::symlink});
  return entries;
}

// The same list serves with and without the link, as neither it nor the directory is a member.
std::vector<std::string> setSteps() {
  return {"member games/alpha.ngc 3000 " + start(alpha), "member games/beta.ngp 262144 " + start(beta),
          "member short.bin 4 tiny", "member readme.txt 26 " + start(readme)};
}

TEST(MayBeArchive, SignaturesAndTarShapeOnly) {
  // Nine bytes of name and 55 zero bytes: the shape of a tar header's start. The case below that
  // drops the last byte shows that 63 bytes are not enough for it.
  std::string tarStart(64, '\0');
  tarStart.replace(0, 9, "games/a.b");
  // Signatures holding a zero byte are built with an explicit length, since a plain literal would
  // end at that byte. The xz one is also split in two literals, because the digit 7 would
  // otherwise be taken into the hex escape before it.
  struct Case {
    std::string start;
    bool expected;
    const char* why;
  } cases[] = {
      {"PK\x03\x04rest", true, "zip"},
      {std::string("PK\x05\x06", 4) + std::string(18, '\0'), true, "zip without members"},
      {"7z\xBC\xAF\x27\x1C", true, "7z"},
      {"\x1F\x8B\x08", true, "gzip"},
      {"BZh91AY&SY", true, "bzip2"},
      {std::string("\xFD" "7zXZ\0", 6), true, "xz"},
      {tarStart, true, "tar: a name, then zero bytes"},
      {tarStart.substr(0, 63), false, "tar shape needs all 64 bytes"},
      {std::string(64, '\0'), false, "zero bytes only"},
      {std::string(64, 'a'), true, "tar: a name of 64 bytes or more fills the start"},
      {std::string(40, 'a') + "\n" + std::string(23, 'b'), false, "text: a line end in the start"},
      {std::string(63, 'a') + "\x7f", false, "a control byte is no name's"},
      {start(alpha), false, "a dump"},
      {"PK", false, "too short for any signature"},
      {"", false, "empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(mayBeArchive(reinterpret_cast<const unsigned char*>(c.start.data()), c.start.size()),
              c.expected);
  }
}

TEST(ArchiveReader, MembersInOrderWithSizesAndFirstBytes) {
  struct Case {
    std::string format, filter;
    bool seekable;
    const char* why;
  } cases[] = {
      {"zip", "none", true, "zip through its central directory"},
      {"zip", "none", false, "zip from a pipe"},
      {"7zip", "none", true, "7z"},
      {"pax", "gzip", true, "tar.gz"},
      {"pax", "gzip", false, "tar.gz from a pipe"},
      {"pax", "xz", true, "tar.xz"},
      {"pax", "bzip2", true, "tar.bz2"},
      {"ustar", "none", true, "tar"},
      {"ustar", "none", false, "tar from a pipe"},
      {"cpio", "none", true, "cpio"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (!libraryHasFilter(c.filter)) continue;  // the Windows build has zlib only
    // Only a zip read from a pipe is built without the link; the other formats record it in
    // sequence and must pass over it in both ways of reading.
    const Reading reading =
        readAll(makeArchive(c.format, c.filter, setEntries(c.seekable || c.format != "zip")),
                c.seekable, /*whole=*/true);
    EXPECT_EQ(reading.steps, setSteps());
    EXPECT_EQ(reading.wholeMembers, (std::vector<std::string>{fingerprint(alpha), fingerprint(beta),
                                                             fingerprint("tiny"), fingerprint(readme)}));
  }
}

TEST(ArchiveReader, ZipMembersPassedOverAreNotReadFromTheFile) {
  // Three 4 MiB members of noise-like bytes: stored, so the archive is big,
  // and passing over them by seeking reads next to nothing.
  std::string noise(4 << 20, '\0');
  // The product wraps at 32 bits and the top byte is kept: from x = 1 the first step gives
  // 0x41C67EA6, so the first byte is 0x41. The same bytes come out on each run.
  std::uint32_t x = 1;
  for (char& b : noise) b = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::string zip = makeArchive("zip", "none",
                                      {{"a.ngp", alpha + noise}, {"b.ngp", beta + noise},
                                       {"c.ngp", alpha + noise}},
                                      "zip:compression=store");
  const Reading reading = readAll(zip);
  ASSERT_EQ(reading.steps.size(), 3u);
  // The zip is over 12 MiB and each member over 4 MiB, so reading even one of them through would
  // exceed this 1 MiB limit.
  EXPECT_LT(reading.inputBytesRead, 1u << 20) << "of " << zip.size();
}

TEST(ArchiveReader, LoneCompressedStreamIsOneMember) {
  // Empty where the library lacks the filter.
  std::string xz, bzip2;
  // The raw format writes the data alone, so the entry name "x" is lost and the member's name has
  // to come from the archive's name.
  if (libraryHasFilter("xz")) xz = makeArchive("raw", "xz", {{"x", alpha}});
  if (libraryHasFilter("bzip2")) bzip2 = makeArchive("raw", "bzip2", {{"x", "tiny"}});
  struct Case {
    std::string bytes, archiveName, expected;
    const char* why;
  } cases[] = {
      {gzipBytes(alpha, "alpha.ngc"), "dumps/a.gz", "member alpha.ngc -1 " + start(alpha),
       "gzip storing its name"},
      {gzipBytes(alpha, ""), "dumps/alpha.ngc.gz", "member alpha.ngc -1 " + start(alpha),
       "gzip without a name: the archive's, less its suffix"},
      {xz, "dumps/alpha.xz", "member alpha -1 " + start(alpha), "xz"},
      {bzip2, "tiny", "member tiny -1 tiny", "bzip2, a name without an extension"},
#ifndef _WIN32
      {gzipBytes(alpha, ""), "sets/Metal: Part 2.ngp.gz", "member Metal: Part 2.ngp -1 " + start(alpha),
       "only a slash separates"},
      {gzipBytes(alpha, ""), "sets/back\\slash.ngp.gz", "member back\\slash.ngp -1 " + start(alpha),
       "a backslash is a name's byte"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.bytes.empty()) continue;  // a filter the library lacks
    EXPECT_EQ(readAll(c.bytes, true, false, sequentialBudget, c.archiveName).steps,
              std::vector<std::string>{c.expected});
  }
}

TEST(ArchiveReader, ArchiveInsideAnArchiveIsAMember) {
  // The inner zip must come out as its own bytes, with its own size and start; alpha.ngc inside it
  // must not show up as a step.
  const std::string inner = makeZip({{"alpha.ngc", alpha}});
  EXPECT_EQ(readAll(makeZip({{"inner.zip", inner}, {"beta.ngp", beta}})).steps,
            (std::vector<std::string>{"member inner.zip " + std::to_string(inner.size()) + " " +
                                          start(inner),
                                      "member beta.ngp 262144 " + start(beta)}));
}

TEST(ArchiveReader, NamesAreStoredBytes) {
#ifdef _WIN32
  GTEST_SKIP() << "the Windows library converts names to the process's code page";
#endif
  const std::string utf8 = "caf\xC3\xA9 games/\xE3\x82\xB2\xE3\x83\xBC\xE3\x83\xA0 1.ngp";
  // These bytes are not valid UTF-8, so they come back unchanged only if nothing converts the name
  // on the way. 7z is not tried with them, as its names are stored as UTF-16.
  const std::string high = "raw \x80\xA0\xFF name.ngp";
  struct Case {
    std::string format, name;
    const char* why;
  } cases[] = {
      {"zip", utf8, "zip, marked UTF-8"},
      {"zip", high, "zip, other bytes"},
      {"pax", utf8, "pax"},
      {"pax", high, "pax, other bytes"},
      {"ustar", high, "ustar"},
      {"7zip", utf8, "7z (names stored as UTF-16)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(readAll(makeArchive(c.format, "none", {{c.name, "tiny"}})).steps,
              std::vector<std::string>{"member " + c.name + " 4 tiny"});
  }
}

TEST(ArchiveReader, DamageAndEncryptionGiveOneComplaintEach) {
  const std::string set = makeArchive("zip", "none", setEntries());
  const std::string twoMembers = makeZip({{"alpha.ngc", alpha}, {"beta.ngp", beta}});
  const std::string tar = makeArchive("ustar", "none", {{"alpha.ngc", alpha}, {"beta.ngp", beta}});
  // In the tar, alpha takes a 512-byte header and 3072 bytes of padded data, and beta's header 512
  // more, so beta's data start at 4096. Half of an archive of over 266240 bytes falls well inside
  // them.
  const std::string tarCut = tar.substr(0, tar.size() / 2);
  // beta still has its member line because its first 64 bytes lie before the cut. The error comes
  // only with the next step, which has to pass over the rest.
  const std::vector<std::string> tarCutSteps = {"member alpha.ngc 3000 " + start(alpha),
                                                "member beta.ngp 262144 " + start(beta),
                                                "archive-error: Truncated tar archive"};
  // The reasons are compared in full and are mostly the library's own wording, so a library that
  // words them differently fails here. Where the library gives no reason, as for the cut 7z, the
  // text is the reader's.
  const StepsCase cases[] = {
      {twoMembers.substr(0, twoMembers.size() / 2), true,
       {"member alpha.ngc 3000 " + start(alpha), "member beta.ngp 262144 " + start(beta),
        "archive-error: ZIP decompression failed (-5)"},
       "zip cut inside its second member: the start before the cut is read"},
      {set.substr(0, 40), true, {"archive-error: Truncated ZIP file header"}, "zip cut in a header"},
      {tarCut, true, tarCutSteps, "tar cut inside its second member, on a file"},
      {tarCut, false, tarCutSteps, "the same from a pipe"},
      {makeZip({}), true, {"no-files"}, "empty zip"},
      {makeArchive("zip", "none", {{"d/", "", Kind::directory}}), true, {"no-files"},
       "a directory only"},
      {makeArchive("pax", "gzip", {}), true, {"no-files"}, "empty tar.gz"},
      {"BZh9 is how this note starts, not a bzip2 stream\n", true, {"not-archive"},
       "a signature the library does not take"},
      {std::string("notes") + std::string(200, '\0'), true, {"not-archive"},
       "tar-shaped, but no tar"},
      {gzipBytes(alpha, "a").substr(0, 30), false, {"archive-error: truncated gzip input"},
       "gzip cut short"},
      {makeArchive("7zip", "none", {{"alpha.ngc", alpha}}, "7zip:compression=store").substr(0, 40), true,
       {"archive-error: damaged or truncated"}, "7z cut in its header: the library says nothing"},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(readAll(c.bytes, c.seekable).steps, c.expected);
  }
  // Each encrypted member has its complaint, and the next one is tried.
  EXPECT_EQ(readAll(makeArchive("zip", "none", {{"secret.ngp", alpha}, {"other.ngp", beta}},
                                "zip:encryption=zipcrypt", "pass"))
                .steps,
            (std::vector<std::string>{"member-error secret.ngp: the member is encrypted",
                                      "member-error other.ngp: the member is encrypted"}));
}

TEST(ArchiveReader, BudgetBoundsWhatSequentialFormatsDecompressToPassOver) {
  const std::string big(1 << 20, '\0');
  const std::vector<ArchiveEntrySpec> entries = {
      {"a.ngp", alpha + big}, {"b.ngp", beta + big}, {"c.ngp", alpha + big}};
  // The limit is 1572864 bytes. Passing over a costs about 1051576, which fits; b adds about
  // 1310720, which does not. So b is still reported with its start, and the error comes when c is
  // to be reached.
  const std::uint64_t budget = (3 << 20) / 2;  // one member and a half
  const Reading tarGz = readAll(makeArchive("pax", "gzip", entries), true, false, budget);
  EXPECT_EQ(tarGz.steps,
            (std::vector<std::string>{"member a.ngp " + std::to_string(alpha.size() + big.size()) +
                                          " " + start(alpha),
                                      "member b.ngp " + std::to_string(beta.size() + big.size()) +
                                          " " + start(beta),
                                      std::string("archive-error: ") + budgetReason}));
  // A lone stream ends after its one member, however long it is.
  EXPECT_EQ(readAll(gzipBytes(alpha + std::string(4 << 20, '\0'), "big.ngp"), true, false, budget)
                .steps.size(),
            1u);
  // A zip read through its central directory passes over members without
  // decompressing them, whatever their size.
  EXPECT_EQ(readAll(makeArchive("zip", "none", entries), true, false, budget).steps.size(), 3u);
}

TEST(ArchiveReader, XarOnlyWithALibraryThatReadsItRight) {
  std::string xar;
  // A library that cannot write xar makes makeArchive throw, and the test is then skipped rather
  // than failed.
  try {
    xar = makeArchive("xar", "none", {{"alpha.ngc", alpha}});
  } catch (const std::runtime_error&) {
    GTEST_SKIP() << "this library writes no xar";
  }
  // The version is asked of the library in use at run time, since the reader's answer depends on
  // it: 3007000 stands for 3.7.0.
  const std::vector<std::string> expected =
      archive_version_number() < 3007000
          ? std::vector<std::string>{std::string("archive-error: ") + xarReason}
          : std::vector<std::string>{"member alpha.ngc 3000 " + start(alpha)};
  EXPECT_EQ(readAll(xar).steps, expected);
}

TEST(ArchiveReader, BudgetCoversEveryEntryPassedOver) {
  // Entries romid does not report, carrying data: that data is
  // decompressed to reach the next member, so it counts like any other.
  const std::uint64_t budget = 256 << 10;
  // A pax record before the link makes it pax's, whose links may carry data.
  const auto withHardlink = [](std::size_t carried) {
    // A pax record begins with its own length, counting the digits, the space and the line end:
    // "17 path=link.ngc" and its line end make 17 bytes. Renaming the link means counting again.
    // The type characters are '0' for a file, 'x' for a pax record and '1' for a hard link.
    return tarEntry("alpha.ngc", '0', "x") + tarEntry("PaxHeader", 'x', "17 path=link.ngc\n") +
           tarEntry("link.ngc", '1', std::string(carried, '\0'), "alpha.ngc") +
           tarEntry("after.ngc", '0', alpha) + tarEnd();
  };
  const auto withDumpdir = [](std::size_t carried) {
    // Nothing comes before the listing, so when it exceeds the budget the error is the first and
    // only step.
    return tarEntry("dir", 'D', std::string(carried, '\0')) + tarEntry("after.ngc", '0', alpha) +
           tarEnd();
  };
  const std::string over = std::string("archive-error: ") + budgetReason;
  const std::string after = "member after.ngc 3000 " + start(alpha);
  // Against the budget of 262144 bytes, 1 MiB of carried data is too much and 64 KiB fits. The
  // uncompressed tar is read both ways: seeking past the data costs nothing, while from a pipe the
  // same bytes count.
  const StepsCase cases[] = {
      {gzipBytes(withHardlink(1 << 20), ""), true, {"member alpha.ngc 1 x", over},
       "a hard link carrying data, compressed"},
      {gzipBytes(withHardlink(64 << 10), ""), true, {"member alpha.ngc 1 x", after},
       "a hard link carrying less than the budget"},
      {withHardlink(1 << 20), true, {"member alpha.ngc 1 x", after},
       "a plain tar on a file: passed over by seeking"},
      {withHardlink(1 << 20), false, {"member alpha.ngc 1 x", over}, "a plain tar from a pipe"},
      {gzipBytes(withDumpdir(1 << 20), ""), true, {over}, "a directory listing of a dump"},
      {gzipBytes(withDumpdir(64 << 10), ""), true, {after}, "a short directory listing"},
  };
  for (const StepsCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(readAll(c.bytes, c.seekable, false, budget, "set.tar.gz").steps, c.expected);
  }
}

TEST(ArchiveReader, MembersReadWholeGiveAtMostManyTimesTheArchive) {
  if (!libraryHasFilter("bzip2")) GTEST_SKIP() << "no bzip2 in this library";
  // 4 MiB of zeros shrink to a few hundred bytes: far more than a
  // thousand times the archive, and more than the budget.
  const std::uint64_t budget = 64 << 10;
  const std::string big = alpha + std::string(4 << 20, '\0');
  const std::string archive = makeArchive("pax", "bzip2", {{"big.ngc", big}});
  // Without this the test would prove nothing: big is 4197304 bytes, so the archive must stay
  // under 4198 bytes for a thousand times its size to fall short of it.
  ASSERT_LT(archive.size() * wholeReadRatio, big.size());
  for (const bool seekable : {true, false}) {
    SCOPED_TRACE(seekable ? "a file" : "a pipe");
    // Two limits are met in turn. readRest fails on the whole-read limit, and the following step,
    // which must pass over what is left of the member, then runs out of the 64 KiB budget.
    const Reading reading = readAll(archive, seekable, /*whole=*/true, budget);
    EXPECT_EQ(reading.wholeMembers, std::vector<std::string>{std::string("read error: ") +
                                                             wholeReadReason});
    EXPECT_EQ(reading.steps, (std::vector<std::string>{
                                 "member big.ngc " + std::to_string(big.size()) + " " + start(alpha),
                                 std::string("archive-error: ") + budgetReason}));
  }
  // Within the limit, the same member reads whole.
  EXPECT_EQ(readAll(archive, true, true, 8 << 20).wholeMembers,
            std::vector<std::string>{fingerprint(big)});
}

// One byte of the first member's data changed, in archives whose members
// are checked as they are decompressed.
TEST(ArchiveReader, DamagedMemberKeepsItsLineAndTheNextFollow) {
  std::string noisy = alpha;
  std::uint32_t x = 1;
  // The first 64 bytes stay alpha's, so the expected start is unchanged. The rest becomes noise
  // that does not shrink, which lets the search in damaged find it as it is even in the deflated
  // zip.
  for (std::size_t i = 64; i < noisy.size(); ++i)
    noisy[i] = static_cast<char>((x = x * 1103515245 + 12345) >> 24);
  const std::vector<ArchiveEntrySpec> entries = {
      {"alpha.ngc", noisy}, {"beta.ngp", beta}, {"readme.txt", readme}};
  const auto damaged = [&](std::string bytes) {
    // Byte 1000 lies beyond the start that readStart takes, so the damage can only show when the
    // member is read whole.
    const std::size_t at = bytes.find(noisy.substr(1000, 64));
    if (at == std::string::npos) throw std::runtime_error("member data not found");
    // The exclusive or with 0x55 flips four bits, so the byte is sure to change whatever it was.
    // The archive keeps its length and all its offsets.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
  };
  // Most zip writers record sizes before the data; this one marks them as
  // coming after it too, which from a pipe the library cannot tell from a
  // damaged member's end.
  const auto sizesBefore = [](std::string zip) {
    const auto at = [&](std::size_t offset) {
      std::uint32_t value = 0;
      // Zip numbers are little-endian, so the bytes are taken from the last to the first: 78 56 34
      // 12 gives 0x12345678.
      for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(zip[offset + i]);
      return value;
    };
    // Each central entry gives its local header's place and its CRC.
    for (std::size_t entry = zip.find("PK\x01\x02"); entry != std::string::npos;
         entry = zip.find("PK\x01\x02", entry + 4)) {
      const std::size_t local = at(entry + 42);
      // Bit 3 of the local header's flags says that CRC and sizes follow the data. Once it is
      // cleared, the header's own CRC field counts, so the next line fills it from the central
      // entry. Both changes keep the length, so the offsets still to be read stay right.
      zip[local + 6] = static_cast<char>(zip[local + 6] & ~0x08);
      zip.replace(local + 14, 4, zip, entry + 16, 4);
    }
    return zip;
  };
  struct Case {
    std::string bytes;
    bool seekable;
    std::string reason;
    const char* why;
  } cases[] = {
      {damaged(makeArchive("7zip", "none", entries, "7zip:compression=store")), true,
       "7-Zip bad CRC", "a solid 7z"},
      {damaged(sizesBefore(makeArchive("zip", "none", entries, "zip:compression=store"))), false,
       "ZIP bad CRC", "a stored zip from a pipe"},
      {damaged(makeRawZip({{.path = "alpha.ngc", .bytes = noisy, .deflate = false},
                           {.path = "beta.ngp", .bytes = beta},
                           {.path = "readme.txt", .bytes = readme}})),
       true, "ZIP bad CRC", "a stored zip from a file"},
      {damaged(makeRawZip({{.path = "alpha.ngc", .bytes = noisy},
                           {.path = "beta.ngp", .bytes = beta},
                           {.path = "readme.txt", .bytes = readme, .deflate = false}})),
       true, "ZIP bad CRC", "a deflated zip from a file"},
  };
  const std::vector<std::string> steps = {"member alpha.ngc 3000 " + start(alpha),
                                          "member beta.ngp 262144 " + start(beta),
                                          "member readme.txt 26 " + start(readme)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Only passed over: the damage goes unseen.
    EXPECT_EQ(readAll(c.bytes, c.seekable).steps, steps);
    // Read whole: the damaged member's read fails, the others are whole.
    const Reading whole = readAll(c.bytes, c.seekable, true);
    EXPECT_EQ(whole.steps, steps);
    ASSERT_EQ(whole.wholeMembers.size(), 3u);
    // Searching from position 0 backwards can only match at the start, so this checks a prefix:
    // whatever the library adds after the reason is left open.
    EXPECT_EQ(whole.wholeMembers[0].rfind("read error: " + c.reason, 0), 0u) << whole.wholeMembers[0];
    EXPECT_EQ(whole.wholeMembers[1], fingerprint(beta));
    EXPECT_EQ(whole.wholeMembers[2], fingerprint(readme));
  }
}

// A zip read from a file, where romid reads the directory itself: names,
// kinds and contents as the library gives them from a pipe, and its own
// answer where the library's is wrong.
TEST(ArchiveReader, ZipFromAFileGivesNamesAndKindsAsStored) {
  const std::string body(100, 'x');
  const std::string line = " 100 " + body.substr(0, 64);
  // The bytes are laid out by hand so that single fields can be set: 0x10 is the DOS directory
  // attribute and 0x11 adds read-only, a Unix mode sits in the upper 16 bits of the attributes,
  // and flag 0x800 marks a name as UTF-8. The name with a zero byte needs its length of 7, or the
  // literal would already end at "cut".
  struct Case {
    std::vector<RawZipEntry> entries;
    std::vector<std::string> expected;
    std::vector<std::string> contents;  // of the members read whole
    const char* why;
  } cases[] = {
      {{{.path = "dos\\name", .bytes = body}}, {"member dos/name" + line}, {body},
       "made on DOS (the local header says): backslashes separate"},
      {{{.path = "unix\\name", .bytes = body, .localSystem = 3}}, {"member unix\\name" + line},
       {body}, "made on Unix: a backslash is a name byte"},
      {{{.path = "d/", .bytes = ""},
        {.path = "dosdir", .bytes = "", .madeBy = 0, .attributes = 0x10},
        {.path = "unixdir", .bytes = "", .attributes = 040755u << 16},
        {.path = "ntfs", .bytes = body, .madeBy = 11, .attributes = 0x10},
        {.path = "rodir", .bytes = body, .madeBy = 0, .attributes = 0x11}},
       {"member ntfs" + line, "member rodir" + line}, {body, body},
       "directories passed over; another system's attributes tell nothing, and the "
       "library takes a read-only DOS directory for a file"},
      {{{.path = "\xFF\xFE.ngp", .bytes = body, .flags = 0x800}}, {"member \xFF\xFE.ngp" + line},
       {body}, "a name flagged UTF-8 that is not UTF-8 keeps its bytes"},
      {{{.path = "big.ngp", .bytes = body, .zip64 = true},
        {.path = "after", .bytes = "tiny", .deflate = false, .descriptor = true}},
       {"member big.ngp" + line, "member after 4 tiny"}, {body, "tiny"}, "zip64 fields, a data descriptor"},
      {{{.path = std::string("cut\0off", 7), .bytes = body}}, {"member cut" + line}, {body},
       "the library ends a name at a zero byte, and takes that member over"},
      {{{.path = "empty", .bytes = ""}, {.path = "stored", .bytes = body, .deflate = false}},
       {"member empty 0 ", "member stored" + line}, {"", body}, "an empty member, a stored one"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Reading reading = readAll(makeRawZip(c.entries), true, true);
    EXPECT_EQ(reading.steps, c.expected);
    // Only members are listed in contents, so a directory wrongly reported shows up here as an
    // extra entry as well as in the steps. An empty member must read whole with no bytes, not
    // fail.
    std::vector<std::string> whole;
    for (const std::string& bytes : c.contents) whole.push_back(fingerprint(bytes));
    EXPECT_EQ(reading.wholeMembers, whole);
  }
}

}  // namespace
}  // namespace romid
