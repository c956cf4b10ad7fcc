// The built romid run on archives made here with the library's write side:
// members reported as files named ARCHIVE/MEMBER, the archive complaints,
// and the rule that a dump's own header always wins.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/read_file.h"
#include "support/rom_image.h"
#include "support/run_binary.h"
#include "verify/digest.h"

namespace romid {
namespace {

using Kind = ArchiveEntrySpec::Kind;

const std::string alpha = romImage({.title = "ALPHA", .catalogue = 7}, 3000);
const std::string beta = romImage({.title = "BETA", .catalogue = 7}, 2 * 131072);
const std::string alphaLine = "\"ALPHA\" (#7) Colour 0 Mbit, Ver 1\n";
const std::string betaLine = "\"BETA\" (#7) Colour 2 Mbit, Ver 1\n";

struct Expected {
  std::string out, err;
};

void expectRun(const TempDir& dir, const std::vector<std::string>& args, const Expected& expected,
               const std::string& input = "") {
  const RunResult result = runRomid(args, dir.path(), {}, input);
  EXPECT_EQ(result.standardOutput, expected.out);
  EXPECT_EQ(result.standardError, expected.err);
  EXPECT_EQ(result.exitStatus, 0);
}

TEST(ArchiveEndToEnd, MembersOfEachKindOfArchive) {
  TempDir dir;
  const std::vector<ArchiveEntrySpec> set = {{"games/", "", Kind::directory},
                                             {"games/alpha.ngc", alpha},
                                             {"games/beta.ngp", beta},
                                             {"short.bin", "tiny"},
                                             {"link.ngp", "games/beta.ngp", Kind::symlink},
                                             {"readme.txt", "Two games.\n"}};
  dir.writeFile("set.zip", makeArchive("zip", "none", set));
  dir.writeFile("set.7z", makeArchive("7zip", "none", set));
  dir.writeFile("set.tar.gz", makeArchive("pax", "gzip", set));
  dir.writeFile("alpha.gz", gzipBytes(alpha, "alpha.ngc"));
  dir.writeFile("unnamed.ngc.gz", gzipBytes(alpha, ""));
  std::string out, complaints;
  for (const std::string archive : {"set.zip", "set.7z", "set.tar.gz"}) {
    out += "romid: " + archive + "/games/alpha.ngc: " + alphaLine + "romid: " + archive +
           "/games/beta.ngp: " + betaLine;
    complaints += "romid: error reading NGP header in file: " + archive + "/short.bin (#1)\n" +
                  "romid: error reading NGP header in file: " + archive + "/readme.txt (#1)\n";
  }
  // A lone gzip stream: no size recorded, so 0 Mbit.
  out += "romid: alpha.gz/alpha.ngc: " + alphaLine + "romid: unnamed.ngc.gz/unnamed.ngc: " + alphaLine;
  expectRun(dir, {"set.zip", "set.7z", "set.tar.gz", "alpha.gz", "unnamed.ngc.gz"},
            {out, complaints});
}

TEST(ArchiveEndToEnd, DamagedEncryptedEmptyAndNestedArchives) {
  TempDir dir;
  const std::string two = makeZip({{"alpha.ngc", alpha}, {"beta.ngp", beta}});
  dir.writeFile("cut.zip", two.substr(0, two.size() / 2));
  dir.writeFile("locked.zip", makeArchive("zip", "none", {{"secret.ngp", alpha}},
                                          "zip:encryption=zipcrypt", "pass"));
  dir.writeFile("empty.zip", makeZip({}));
  const std::string inner = makeZip({{"alpha.ngc", alpha}});
  dir.writeFile("outer.zip", makeZip({{"inner.zip", inner}, {"beta.ngp", beta}}));
  dir.writeFile("after.ngp", beta);
  expectRun(dir, {"cut.zip", "locked.zip", "empty.zip", "outer.zip", "after.ngp"},
            {"romid: cut.zip/alpha.ngc: " + alphaLine + "romid: cut.zip/beta.ngp: " + betaLine +
                 "romid: outer.zip/beta.ngp: " + betaLine + "romid: after.ngp: " + betaLine,
             "romid: cut.zip: cannot read archive: ZIP decompression failed (-5)\n"
             "romid: locked.zip/secret.ngp: cannot read member: the member is encrypted\n"
             "romid: empty.zip: archive holds no files\n"
             "romid: outer.zip/inner.zip: is NOT a valid NGP rom\n"});
}

TEST(ArchiveEndToEnd, EachEncryptedMemberAndReasonsOnOneLine) {
  TempDir dir;
  dir.writeFile("alpha.ngc", alpha);
  dir.writeFile("beta.ngp", beta);
  // Both members in one encrypted block, the names in the clear; and a zip
  // whose headers say its first member is 5 bytes longer than it is, for
  // which the library's reason ends in a line end.
  const RunResult made = runBinary(
      "/bin/sh",
      {"sh", "-c",
       "7z a -bd -pword -mx=1 locked.7z alpha.ngc beta.ngp && python3 -c '"
       "import struct, sys, zipfile\n"
       "with zipfile.ZipFile(\"wrong.zip\", \"w\", zipfile.ZIP_DEFLATED) as z:\n"
       "  z.write(\"alpha.ngc\", \"a.ngc\"); z.write(\"beta.ngp\", \"b.ngp\")\n"
       "b = bytearray(open(\"wrong.zip\", \"rb\").read())\n"
       "struct.pack_into(\"<I\", b, 22, 3005)\n"
       "struct.pack_into(\"<I\", b, b.find(b\"PK\\1\\2\") + 24, 3005)\n"
       "open(\"wrong.zip\", \"wb\").write(b)'"},
      dir.path());
  ASSERT_EQ(made.exitStatus, 0) << made.standardOutput << made.standardError;
  const std::string wrongSize = "ZIP uncompressed data is wrong size (read 3000, expected 3005)";
  expectRun(dir, {"locked.7z"},
            {"", "romid: locked.7z/alpha.ngc: cannot read member: the member is encrypted\n"
                 "romid: locked.7z/beta.ngp: cannot read member: the member is encrypted\n"});
  expectRun(dir, {"--hash", "wrong.zip"},
            {"romid: wrong.zip/b.ngp: " + betaLine + "    " + digestLine(digestOf(beta)) + "\n",
             "romid: wrong.zip/a.ngc: read error: " + wrongSize + "\n"});
  const RunResult json = runRomid({"--json", "--hash", "wrong.zip"}, dir.path());
  EXPECT_EQ(nlohmann::json::parse(json.standardOutput.substr(0, json.standardOutput.find('\n')))
                .at("reason"),
            wrongSize);
}

// Archives as the usual tools write them: disc images (which start with
// 32 KiB of zero bytes), ar without file types and with a long-name table,
// and a cpio whose hard links carry the data with one name only.
TEST(ArchiveEndToEnd, ImagesArAndCpioAsTheirToolsWriteThem) {
  TempDir dir;
  dir.writeFile("alpha.ngc", alpha);
  dir.writeFile("beta.ngp", beta);
  const std::string longName = "a name longer than sixteen bytes.ngp";
  dir.writeFile(longName, beta);
  const RunResult made = runBinary(
      "/bin/sh",
      {"sh", "-c",
       "mkdir image && cp alpha.ngc beta.ngp image/ &&"
       " genisoimage -quiet -R -o made.iso image &&"
       " xorriso -outdev xorriso.iso -map image / 2>/dev/null &&"
       " ar rc plain.a alpha.ngc beta.ngp && ar rc long.a alpha.ngc \"$0\" &&"
       " ln alpha.ngc link.ngc &&"
       " printf 'alpha.ngc\\nlink.ngc\\nbeta.ngp\\n' | cpio --quiet -o -H newc > links.cpio",
       longName},
      dir.path());
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  std::string out;
  for (const std::string image : {"made.iso", "xorriso.iso", "plain.a"})
    out += "romid: " + image + "/alpha.ngc: " + alphaLine + "romid: " + image + "/beta.ngp: " + betaLine;
  out += "romid: long.a/alpha.ngc: " + alphaLine + "romid: long.a/" + longName + ": " + betaLine;
  // The set's data comes with its last name; it is reported under its first.
  out += "romid: links.cpio/alpha.ngc: " + alphaLine + "romid: links.cpio/beta.ngp: " + betaLine;
  // A file of zero bytes only is still no archive.
  dir.writeFile("zeros.bin", std::string(40000, '\0'));
  expectRun(dir, {"made.iso", "xorriso.iso", "plain.a", "long.a", "links.cpio", "zeros.bin"},
            {out, "romid: zeros.bin: is NOT a valid NGP rom\n"});
  // From a pipe, an image is read in sequence.
  expectRun(dir, {"/dev/stdin"},
            {"romid: /dev/stdin/alpha.ngc: " + alphaLine + "romid: /dev/stdin/beta.ngp: " + betaLine,
             ""},
            readFileBytes(dir.path() + "/made.iso"));
}

TEST(ArchiveEndToEnd, DecidedByContentAndTheDumpsHeaderWins) {
  TempDir dir;
  // A dump whose first bytes are a zip's signature is still a dump.
  std::string zipLike = alpha;
  zipLike.replace(0, 4, "PK\x03\x04");
  dir.writeFile("ziplike.ngp", zipLike);
  // A zip with a dump's extension is opened; a note starting like a bzip2
  // stream is a file.
  dir.writeFile("game.ngp", makeZip({{"alpha.ngc", alpha}}));
  dir.writeFile("note.txt", "BZh9 is not how a dump starts, and this note is no bzip2 stream at all.\n");
  expectRun(dir, {"ziplike.ngp", "game.ngp", "note.txt"},
            {"romid: ziplike.ngp: " + alphaLine + "romid: game.ngp/alpha.ngc: " + alphaLine,
             "romid: note.txt: is NOT a valid NGP rom\n"});
}

TEST(ArchiveEndToEnd, NamesInsideAreBytesAsStored) {
  TempDir dir;
  const std::string blanks = "my games/alpha \xE3\x82\xB2.ngc";
  const std::string high = "caf\xE9 \x80\xFF.ngp";
  dir.writeFile("utf8.zip", makeZip({{blanks, alpha}}));
  dir.writeFile("high.zip", makeZip({{high, beta}}));
  dir.writeFile("high.tar", makeArchive("ustar", "none", {{high, beta}}));
  // A first name of 64 bytes or more fills the tar's first 64 bytes.
  const std::string longName = "collection/" + std::string(70, 'x') + ".ngp";
  dir.writeFile("long.tar", makeArchive("ustar", "none", {{longName, beta}}));
  // A name flagged UTF-8 that is not UTF-8 still has its bytes.
  dir.writeFile("flagged.zip", makeRawZip({{.path = high, .bytes = beta, .flags = 0x800}}));
  expectRun(dir, {"utf8.zip", "high.zip", "high.tar", "long.tar", "flagged.zip"},
            {"romid: utf8.zip/" + blanks + ": " + alphaLine + "romid: high.zip/" + high + ": " +
                 betaLine + "romid: high.tar/" + high + ": " + betaLine + "romid: long.tar/" +
                 longName + ": " + betaLine + "romid: flagged.zip/" + high + ": " + betaLine,
             ""});
  const RunResult json = runRomid({"--json", "flagged.zip"}, dir.path());
  const nlohmann::json record = nlohmann::json::parse(json.standardOutput);
  EXPECT_EQ(record.value("member_hex", ""), "636166e92080ff2e6e6770");
  EXPECT_EQ(record.value("title", ""), "BETA");
}

TEST(ArchiveEndToEnd, PipesListsAndWildcards) {
  TempDir dir;
  const std::string zip = makeZip({{"alpha.ngc", alpha}, {"sub/beta.ngp", beta}});
  dir.writeFile("roms/set.zip", zip);
  dir.writeFile("roms/plain.ngp", beta);
  // From a pipe: read in sequence, no central directory to seek to.
  expectRun(dir, {"/dev/stdin"},
            {"romid: /dev/stdin/alpha.ngc: " + alphaLine + "romid: /dev/stdin/sub/beta.ngp: " +
                 betaLine,
             ""},
            zip);
  // Wildcards find the archive, never its members.
  expectRun(dir, {"roms/*.ngp", "roms/.../*.zip"},
            {"romid: roms/plain.ngp: " + betaLine + "romid: roms/set.zip/alpha.ngc: " + alphaLine +
                 "romid: roms/set.zip/sub/beta.ngp: " + betaLine,
             ""});
  // A list from find on standard input.
  const RunResult listed =
      runBinary("/bin/sh", {"sh", "-c", "find roms -name '*.zip' -print0 | \"$0\" @/dev/stdin",
                            ROMID_BINARY},
                dir.path());
  EXPECT_EQ(listed.standardOutput, "romid: roms/set.zip/alpha.ngc: " + alphaLine +
                                       "romid: roms/set.zip/sub/beta.ngp: " + betaLine);
  EXPECT_EQ(listed.standardError, "");
  EXPECT_EQ(listed.exitStatus, 0);
}

// Every byte once, for the digests: of each member, and of a file the
// library was shown but did not take for an archive.
TEST(ArchiveEndToEnd, DigestsOfMembersAndOfFilesThatAreNoArchive) {
  TempDir dir;
  std::string big = beta;
  for (std::size_t i = 64; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 % 251);
  dir.writeFile("set.tar.gz", makeArchive("pax", "gzip", {{"big.ngp", big}, {"alpha.ngc", alpha}}));
  const std::string note = "BZh9 is not how a dump starts, and this note is no bzip2 stream at all.\n";
  dir.writeFile("note.txt", note);
  std::string tarLike = "notes" + std::string(300, '\0') + "and more";
  dir.writeFile("tarlike.bin", tarLike);
  const auto digests = [](const std::string& bytes) { return "    " + digestLine(digestOf(bytes)) + "\n"; };
  expectRun(dir, {"--hash", "set.tar.gz", "note.txt", "tarlike.bin"},
            {"romid: set.tar.gz/big.ngp: " + betaLine + digests(big) + "romid: set.tar.gz/alpha.ngc: " +
                 alphaLine + digests(alpha),
             "romid: note.txt: is NOT a valid NGP rom\n" + digests(note) +
                 "romid: tarlike.bin: is NOT a valid NGP rom\n" + digests(tarLike)});
  // From a pipe, which cannot seek back, what the library read is handed
  // over again: short, and longer than the blocks it reads.
  std::string longTarLike = tarLike;
  for (int i = 0; i < 300000; ++i) longTarLike += static_cast<char>(i % 253);
  for (const std::string& bytes : {note, tarLike, longTarLike}) {
    expectRun(dir, {"--hash", "/dev/stdin"},
              {"", "romid: /dev/stdin: is NOT a valid NGP rom\n" + digests(bytes)}, bytes);
  }
}

TEST(ArchiveEndToEnd, JsonRecordsForMembersAndArchiveComplaints) {
  TempDir dir;
  const std::string high = "caf\xE9.ngp";
  dir.writeFile("set.zip", makeZip({{"games/alpha.ngc", alpha}, {high, "tiny"}}));
  const std::string two = makeZip({{"alpha.ngc", alpha}, {"beta.ngp", beta}});
  dir.writeFile("cut.zip", two.substr(0, 40));
  dir.writeFile("locked.zip", makeArchive("zip", "none", {{"secret.ngp", alpha}},
                                          "zip:encryption=zipcrypt", "pass"));
  dir.writeFile("empty.zip", makeZip({}));
  const RunResult result =
      runRomid({"--json", "set.zip", "cut.zip", "locked.zip", "empty.zip"}, dir.path());
  EXPECT_EQ(result.standardError, "");
  EXPECT_EQ(result.exitStatus, 0);
  using Json = nlohmann::ordered_json;
  const Json expected[] = {
      {{"name", "set.zip/games/alpha.ngc"}, {"status", "ok"}, {"archive", "set.zip"},
       {"member", "games/alpha.ngc"}, {"title", "ALPHA"}, {"catalogue", 7}, {"version", 1},
       {"type", 16}, {"start_address", 0x200000}, {"console", "colour"}, {"size", 3000},
       {"mbit", 0}},
      {{"name", "set.zip/caf\xEF\xBF\xBD.ngp"}, {"name_hex", "7365742e7a69702f636166e92e6e6770"},
       {"status", "short"}, {"archive", "set.zip"}, {"member", "caf\xEF\xBF\xBD.ngp"},
       {"member_hex", "636166e92e6e6770"}, {"header_error", 1}},
      {{"name", "cut.zip"}, {"status", "archive_error"}, {"reason", "Truncated ZIP file header"}},
      {{"name", "locked.zip/secret.ngp"}, {"status", "member_error"},
       {"reason", "the member is encrypted"}, {"archive", "locked.zip"},
       {"member", "secret.ngp"}},
      {{"name", "empty.zip"}, {"status", "archive_error"}, {"reason", "archive holds no files"}},
  };
  std::istringstream lines(result.standardOutput);
  std::string line;
  std::size_t i = 0;
  for (; std::getline(lines, line); ++i) {
    ASSERT_LT(i, std::size(expected)) << line;
    SCOPED_TRACE(line);
    const Json parsed = Json::parse(line);
    EXPECT_EQ(parsed, expected[i]);
  }
  EXPECT_EQ(i, std::size(expected));
}

}  // namespace
}  // namespace romid
