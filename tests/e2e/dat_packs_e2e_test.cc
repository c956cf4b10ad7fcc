// The built romid given DATs packed the ways they are downloaded, on every
// platform (the Windows build links its own static libraries): zip, 7z
// with LZMA and LZMA2, a tar compressed with xz, lone gzip and xz streams.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/rom_image.h"
#include "support/run_binary.h"
#include "verify/digest.h"

namespace romid {
namespace {

// stdout with Windows' text-stream line ends made plain.
std::string plain(std::string text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

TEST(DatPacksEndToEnd, EachPackGivesItsDat) {
  const std::string game = romImage({.title = "ALPHA", .catalogue = 7}, 3000);
  const std::string dat = "<datafile><header><name>Packed</name></header><game name=\"Alpha\">"
                          "<rom name=\"alpha.ngc\" size=\"3000\" crc=\"" +
                          crc32Hex(digestOf(game).crc32) + "\"/></game></datafile>\n";
  TempDir dir;
  dir.writeFile("alpha.ngc", game);
  const std::vector<ArchiveEntrySpec> members = {{"readme.txt", "skipped"}, {"Packed.dat", dat}};
  struct Pack {
    std::string name, bytes;
  };
  const std::vector<Pack> packs = {
      {"pack.zip", makeArchive("zip", "none", members)},
      {"lzma.7z", makeArchive("7zip", "none", members, "7zip:compression=lzma1")},
      {"lzma2.7z", makeArchive("7zip", "none", members, "7zip:compression=lzma2")},
      {"pack.tar.xz", makeArchive("pax", "xz", members)},
      {"Packed.dat.xz", makeArchive("raw", "xz", {{"Packed.dat", dat}})},
      {"Packed.dat.gz", gzipBytes(dat, "")},
  };
  for (const Pack& pack : packs) {
    SCOPED_TRACE(pack.name);
    dir.writeFile(pack.name, pack.bytes);
    const RunResult r = runRomid({"--dat", pack.name, "alpha.ngc"}, dir.path());
    EXPECT_EQ(plain(r.standardOutput),
              "romid: alpha.ngc: \"ALPHA\" (#7) Colour 0 Mbit, Ver 1\n    = Alpha [Packed]\n"
              "Packed: 1 of 1 games complete, 0 incomplete, 0 missing; 1 matched (0 verified), "
              "0 bad dumps, 0 mismatched, 0 not in DAT, 0 unreadable\n");
    EXPECT_EQ(r.standardError, "");
    EXPECT_EQ(r.exitStatus, 0);
  }
}

}  // namespace
}  // namespace romid
