/*
 * Checks the escaping byte by byte, the exact fixdat text, its reading back through the DAT
 * parser, and the replacing of a file on disk. The two tests of the text share the DAT in statuses
 * and auditedCatalogues, which records one hand-made verdict so that its games stand differently.
 * The file test uses the host's target system in a temporary folder.
 */
#include "fixdat/fixdat.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/read_file.h"
#include "support/run_binary.h"

namespace romid {
namespace {

// Each rejected byte must give its own U+FFFD, so a bad sequence of three bytes expects three of
// them, not one for the whole.
TEST(FixdatEscaping, EveryByteXmlCannotHoldIsReplaced) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string text, expected;
    const char* why;
  };
  // The zero byte is added as a char because a string built from a literal pointer would stop at
  // it. In "\xE3\x83x" the x is no hex digit, so it ends the escape and stands as a letter.
  const std::vector<Case> cases = {
      {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f", "markup"},
      {"\t\n\r", "&#9;&#10;&#13;", "blanks that attributes would lose"},
      {std::string("\x01\x1b\x1f") + '\0', fffd + fffd + fffd + fffd, "other C0 controls"},
      {"\x7f \\", "\x7f \\", "DEL and the backslash stay"},
      {"\xC3\xA9\xE3\x83\x9D\xF0\x9F\x98\x80\xEF\xBF\xBD", "\xC3\xA9\xE3\x83\x9D\xF0\x9F\x98\x80\xEF\xBF\xBD",
       "two-, three- and four-byte characters"},
      {"\x80x", fffd + "x", "a lone continuation byte"},
      {"\xC0\x80", fffd + fffd, "an overlong form"},
      {"\xE0\x80\x80", fffd + fffd + fffd, "an overlong three-byte form"},
      {"\xED\xA0\x80", fffd + fffd + fffd, "a surrogate"},
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd, "past U+10FFFF"},
      {"\xE3\x83", fffd + fffd, "cut short at the end"},
      {"\xE3\x83x", fffd + fffd + "x", "cut short before ASCII"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", fffd + fffd + fffd + fffd + fffd + fffd, "U+FFFE and U+FFFF"},
      {"\xFF\xFE", fffd + fffd, "bytes that never start a character"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // A fresh string for each case, since appendXmlEscaped adds to what is there.
    std::string out;
    appendXmlEscaped(out, c.text);
    EXPECT_EQ(out, c.expected);
  }
}

// Gives null after recording the failure. ADD_FAILURE is used because googletest's fatal
// assertions need a function that returns void.
std::unique_ptr<Catalogue> catalogueOf(const std::string& text, const std::string& path) {
  std::string message;
  std::unique_ptr<Catalogue> catalogue = makeCatalogue(path, text, message);
  if (!catalogue) ADD_FAILURE() << message;
  return catalogue;
}

// A DAT with a game of each standing once the first ROM of "Half" and the
// only ROM of "Whole" are had.
const std::string crc = " crc 00000001";
const std::string statuses =
    "clrmamepro ( name \"Pocket\" )\n"
    "game ( name Whole rom ( name w.bin size 1" + crc + " ) )\n"
    "game ( name \"Half & <half>\" rom ( name h1.bin size 2" + crc + " )"
    " rom ( name \"h2\t.bin\" size 3 crc 00000002 flags verified ) rom ( name h3 size 4 flags nodump ) )\n"
    "game ( name \"Gone\x01\" rom ( name g.bin size 5 crc 00000003 flags baddump )"
    " rom ( name g2 size 6 md5 0123456789abcdef0123456789abcdef sha1"
    " 0123456789012345678901234567890123456789 sha256"
    " 0123456789012345678901234567890123456789012345678901234567890123 )"
    " rom ( name gn size 7 flags nodump ) )\n"
    "game ( name Never rom ( name n size 8 flags nodump ) )\n";

// The verdict names ROMs by their index in the DAT, so no file has to be hashed to set the tally.
Catalogues auditedCatalogues() {
  Catalogues catalogues;
  catalogues.push_back(catalogueOf(statuses, "pocket.dat"));
  Verdict verdict;
  verdict.kind = MatchKind::good;
  verdict.matches = {0, 1};  // w.bin, h1.bin
  catalogues[0]->tally.record(verdict);
  return catalogues;
}

// Whole is absent because its one ROM is had, Never because its one ROM is nodump. Half loses
// h1.bin (had) and h3 (nodump), which leaves h2; Gone loses only gn.
TEST(Fixdat, MissingAndIncompleteGamesWithTheRomsNotHad) {
  const Catalogues catalogues = auditedCatalogues();
  EXPECT_EQ(fixdatXml(catalogues, "1.2"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datafile>\n\t<header>\n"
            "\t\t<name>Pocket (fixdat)</name>\n\t\t<description>Pocket</description>\n"
            "\t\t<author>romid</author>\n\t\t<version>1.2</version>\n\t</header>\n"
            "\t<game name=\"Half &amp; &lt;half&gt;\">\n"
            "\t\t<description>Half &amp; &lt;half&gt;</description>\n"
            "\t\t<rom name=\"h2&#9;.bin\" size=\"3\" crc=\"00000002\" status=\"verified\"/>\n"
            "\t</game>\n"
            "\t<game name=\"Gone\xEF\xBF\xBD\">\n\t\t<description>Gone\xEF\xBF\xBD</description>\n"
            "\t\t<rom name=\"g.bin\" size=\"5\" crc=\"00000003\" status=\"baddump\"/>\n"
            "\t\t<rom name=\"g2\" size=\"6\" md5=\"0123456789abcdef0123456789abcdef\""
            " sha1=\"0123456789012345678901234567890123456789\""
            " sha256=\"0123456789012345678901234567890123456789012345678901234567890123\"/>\n"
            "\t</game>\n"
            "</datafile>\n");
}

TEST(Fixdat, ReadsBackAsTheSameGames) {
  Catalogues catalogues = auditedCatalogues();
  // A second DAT in another format, with nothing recorded in its tally, so its game is missing.
  // The size 0x10 must come back as 16.
  catalogues.push_back(catalogueOf("<softwarelist name=\"l\"><software name=\"s\"><part><dataarea>"
                                   "<rom name=\"r\" size=\"0x10\" crc=\"0000000a\"/>"
                                   "</dataarea></part></software></softwarelist>",
                                   "l.xml"));
  const std::string xml = fixdatXml(catalogues, "1");
  Dat back;
  DatError error;
  ASSERT_TRUE(parseDat(xml, back, error)) << error.line << ": " << error.reason;
  EXPECT_EQ(back.system, "romid fixdat");
  EXPECT_NE(xml.find("<description>Pocket; l</description>"), std::string::npos);
  // The control byte in Gone comes back as U+FFFD, a lasting change, while the tab in h2's name
  // below survives because it was written as a character reference.
  EXPECT_EQ(back.games, (std::vector<std::string>{"Half & <half>", "Gone\xEF\xBF\xBD", "s"}));
  std::vector<std::string> roms;
  for (const DatRom& rom : back.roms) roms.push_back(rom.name + "/" + std::to_string(rom.size));
  EXPECT_EQ(roms, (std::vector<std::string>{"h2\t.bin/3", "g.bin/5", "g2/6", "r/16"}));
}

TEST(FixdatFile, ReplacesTheFileOnlyWhenWhole) {
  TempDir dir;
  const std::string path = dir.writeFile("fix.xml", "old");
  const std::unique_ptr<TargetSystem> system = hostTargetSystem();
  {
    FixdatFile file(*system);
    ASSERT_TRUE(file.open(path).isOk());
    EXPECT_EQ(readFileBytes(path), "old") << "nothing replaced before the end";
  }  // given up: the temporary goes, the old file stays
  EXPECT_EQ(readFileBytes(path), "old");
  FixdatFile file(*system);
  ASSERT_TRUE(file.open(path).isOk());
  ASSERT_TRUE(file.commit("new").isOk());
  EXPECT_EQ(readFileBytes(path), "new");

  // A failure at the end (here the name became a folder meanwhile) leaves
  // what was there and no temporary.
  FixdatFile late(*system);
  const std::string lost = dir.path() + "/lost.xml";
  ASSERT_TRUE(late.open(lost).isOk());
  // Puts a folder in the place of the final name after open has made its own check, so the failure
  // can only show in commit.
  dir.writeFile("lost.xml/inside", "x");
  EXPECT_FALSE(late.commit("new").isOk());
  EXPECT_EQ(readFileBytes(lost + "/inside"), "x");
  TargetHandle folder;
  ASSERT_TRUE(system->openRoot(dir.path(), false, folder).isOk());
  // The abandoned and the committed file used this same folder, so the check covers their
  // temporaries too.
  EXPECT_TRUE(system->temporaries(folder).empty());
  system->close(folder);

  dir.mkdir("folder.xml");
  // In turn: a folder that does not exist, a name that is itself a folder, and a path with no file
  // name after the last separator.
  for (const std::string& bad : {dir.path() + "/none/fix.xml", dir.path() + "/folder.xml",
                                dir.path() + "/"}) {
    SCOPED_TRACE(bad);
    FixdatFile refused(*system);
    EXPECT_FALSE(refused.open(bad).isOk());
  }
}

}  // namespace
}  // namespace romid
