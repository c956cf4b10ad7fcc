/*
 * Runs parseDat over documents held in memory and compares the catalogue, or the fault's line and
 * reason, with what is expected. Small catalogues are flattened by describe into one string, so a
 * single comparison covers system, games, ROMs, statuses and digests. The XML datafile and the
 * text form share one expected catalogue, and the UTF-16 test converts the same XML text again.
 * Large generated documents are parsed both on the calling thread and with workers, and the
 * outcome must be the same. Software lists, encodings, name escaping and malformed input have
 * tests of their own.
 */
#include "verify/dat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "verify/digest.h"

namespace romid {
namespace {

// A Dat as one comparable text: the system, then a line per ROM.
std::string describe(const Dat& dat) {
  std::string text = "system=" + dat.system + "\n";
  for (const DatRom& rom : dat.roms) {
    // Indexed by the numeric value of the status, so the words must stand in the order of the
    // enum's values. A value added there needs a word here, or the index runs past the array.
    static const char* const statuses[] = {"good", "verified", "baddump", "nodump"};
    // The bounds-checked at() turns a ROM with a wrong game index into an exception, which fails
    // the test instead of printing stray memory.
    text += dat.games.at(rom.game) + " | " + rom.name + " | " + std::to_string(rom.size) + " | " +
            statuses[static_cast<int>(rom.status)];
    // A digest is printed only when its flag is set, so one that was not given differs in the text
    // from one whose bytes are all zero.
    if (rom.hasCrc32) text += " crc=" + crc32Hex(rom.crc32);
    if (rom.hasMd5) text += " md5=" + lowerHex(rom.md5.data(), rom.md5.size());
    if (rom.hasSha1) text += " sha1=" + lowerHex(rom.sha1.data(), rom.sha1.size());
    if (rom.hasSha256) text += " sha256=" + lowerHex(rom.sha256.data(), rom.sha256.size());
    text += "\n";
  }
  return text;
}

// The second half is in upper case on purpose: the expected catalogue has it in lower case, which
// shows that hex digits of either case are read to the same bytes.
const std::string md5 = "0123456789abcdef0123456789ABCDEF";
const std::string sha1 = "00112233445566778899aabbccddeeff00112233";
const std::string sha256 = "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100";

// The same catalogue in both forms: statuses, missing digests, a game with
// two ROMs, a machine, entities, parentheses, blanks and UTF-8 in names,
// and the parts a reader must pass by (descriptions, unknown keys, nested
// blocks and elements).
const std::string xmlForm =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE datafile PUBLIC \"-//Some//DTD Datafile//EN\" \"http://example.org/datafile.dtd\">\n"
    "<datafile>\n"
    "  <header><name>Pocket &amp; Co</name><description>x</description></header>\n"
    "  <game name=\"Alpha (World) &lt;1&gt;\"><description>Alpha</description>\n"
    "    <rom name=\"alpha.ngc\" size=\"2097152\" crc=\"DEADBEEF\" md5=\"" + md5 +
    "\" sha1=\"" + sha1 + "\" sha256=\"" + sha256 + "\" status=\"verified\"/>\n"
    "  </game>\n"
    "  <machine name=\"Caf\xC3\xA9 \xE3\x83\x9D\"><year>1999</year>\n"
    "    <rom name=\"a b.ngp\" size=\"0\" crc=\"00000001\" status=\"baddump\"/>\n"
    "    <rom name=\"two.ngp\" size=\"18446744073709551615\" status=\"nodump\"/>\n"
    "    <rom name=\"three.ngp\" size=\"7\" sha1=\"" + sha1 + "\" status=\"good\"><x/></rom>\n"
    "  </machine>\n"
    "</datafile>\n";

// The byte-order mark is a literal of its own because a hex escape takes in every hex digit after
// it: joined to the next literal, \xBF would swallow the c of clrmamepro. The nested clrmamepro
// block and the emulator block, which has a name too, must not disturb the system's name or add a
// game.
const std::string textForm =
    "\xEF\xBB\xBF" "clrmamepro (\n"
    "\tname \"Pocket & Co\"\n"
    "\tdescription \"a (nested) description\"\n"
    "\tclrmamepro ( forcenodump required )\n"
    ")\n\n"
    "emulator ( name \"skipped\" )\n"
    "game (\n"
    "\tname \"Alpha (World) <1>\"\n"
    "\tdescription \"Alpha\"\n"
    "\trom ( name alpha.ngc size 2097152 crc DEADBEEF md5 " + md5 + " sha1 " + sha1 +
    " sha256 " + sha256 + " flags verified )\n"
    ")\n"
    "machine ( name \"Caf\xC3\xA9 \xE3\x83\x9D\" year 1999\n"
    "\trom ( name \"a b.ngp\" size 0 crc 00000001 flags baddump )\n"
    "\trom ( name two.ngp size 18446744073709551615 flags nodump )\n"
    "\trom ( name three.ngp size 7 sha1 " + sha1 + " flags good extra ( a b ) )\n"
    ")\n";

TEST(DatParsing, BothFormsGiveTheCatalogue) {
  // The nodump ROM's size is 2^64 - 1, the largest that fits, so it must pass the overflow check
  // that the malformed cases trip with one more.
  const std::string expected =
      "system=Pocket & Co\n"
      "Alpha (World) <1> | alpha.ngc | 2097152 | verified crc=deadbeef md5=" +
      std::string("0123456789abcdef0123456789abcdef") + " sha1=" + sha1 + " sha256=" + sha256 +
      "\n"
      "Caf\xC3\xA9 \xE3\x83\x9D | a b.ngp | 0 | baddump crc=00000001\n"
      "Caf\xC3\xA9 \xE3\x83\x9D | two.ngp | 18446744073709551615 | nodump\n"
      "Caf\xC3\xA9 \xE3\x83\x9D | three.ngp | 7 | good sha1=" + sha1 + "\n";
  for (const auto& [form, bytes] : {std::pair{"xml", xmlForm}, std::pair{"text", textForm}}) {
    SCOPED_TRACE(form);
    Dat dat;
    DatError error;
    ASSERT_TRUE(parseDat(bytes, dat, error)) << error.line << ": " << error.reason;
    EXPECT_EQ(describe(dat), expected);
    // describe writes a line per ROM, so a game without ROMs would not show in it. The count
    // catches one made by mistake, for instance from the emulator block.
    EXPECT_EQ(dat.games.size(), 2u);
  }
}

TEST(DatParsing, SystemNameFallsBackToTheFileName) {
  Dat dat;
  DatError error;
  ASSERT_TRUE(parseDat("game ( name g rom ( name r size 1 ) )", dat, error));
  // The directory is dropped and the extension kept, and a path without a directory comes back
  // whole.
  EXPECT_EQ(datSystemName(dat, "dats/Pocket.dat"), "Pocket.dat");
  EXPECT_EQ(datSystemName(dat, "Pocket.dat"), "Pocket.dat");
  // Parses into the same Dat again: the result must be that of the second document alone, and a
  // system name it gives wins over the path.
  ASSERT_TRUE(parseDat("<datafile><header><name>Sys</name></header></datafile>", dat, error));
  EXPECT_EQ(datSystemName(dat, "dats/Pocket.dat"), "Sys");
}

// text, UTF-8, as UTF-16 (little- or big-endian) after a byte-order mark.
std::string utf16(const std::string& text, bool bigEndian) {
  // The mark is the character U+FEFF in the chosen byte order. The XML declaration in xmlForm
  // names no encoding, so these two bytes are what tells the order.
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  // The index moves on inside the body by the length of each character. The text has to be
  // well-formed UTF-8, since the bytes after a lead byte are read without a check against the end.
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const int length = c < 0x80 ? 1 : c < 0xE0 ? 2 : 3;  // no characters past U+FFFF here
    // Keeps the payload bits of the lead byte; the loop below adds six bits from each byte that
    // follows. For C3 A9, C3 & 1F is 3, and 3 << 6 | 29 gives E9. For E3 83 9D the steps are 3, C3
    // and 30DD, all in hex.
    unsigned unit = length == 1 ? c : length == 2 ? c & 0x1F : c & 0x0F;
    for (int k = 1; k < length; ++k) unit = unit << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(length);
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    // The braces build a string of exactly two characters, so the zero high byte of an ASCII
    // character is kept and does not end the string.
    out += bigEndian ? std::string{high, low} : std::string{low, high};
  }
  return out;
}

TEST(DatParsing, Utf16XmlGivesTheSameCatalogue) {
  Dat expected, dat;
  DatError error;
  ASSERT_TRUE(parseDat(xmlForm, expected, error));
  // The DOCTYPE names a DTD that might have declared the entity, yet the reference must still be
  // reported as undefined. It stands on the third line, and that number has to survive the
  // conversion from UTF-16.
  const std::string undefined =
      "<!DOCTYPE datafile SYSTEM \"x.dtd\">\n<datafile>\n<game name=\"Pok&eacute;mon\"/></datafile>";
  for (const bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
    ASSERT_TRUE(parseDat(utf16(xmlForm, bigEndian), dat, error)) << error.line << ": " << error.reason;
    EXPECT_EQ(describe(dat), describe(expected));
    // Also leaves dat as a failed parse leaves it, so the second round shows that a good document
    // loads into it afterwards.
    EXPECT_FALSE(parseDat(utf16(undefined, bigEndian), dat, error));
    EXPECT_EQ(error.line, 3u);
    EXPECT_EQ(error.reason, "undefined entity");
  }
}

TEST(DatParsing, AnIso88591DocumentGivesUtf8Names) {
  struct Case {
    const char* declaration;
    const char* game;
    const char* why;
  } cases[] = {
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>", "Pok\xC3\xA9mon", "declared: converted"},
      {"<?xml version='1.0' encoding='latin1'?>", "Pok\xC3\xA9mon", "another name, other quotes"},
      {"<?xml version=\"1.0\"?>", "Pok\xE9mon", "not declared: the bytes as they are"},
      {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "Pok\xE9mon", "UTF-8: the bytes as they are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Dat dat;
    DatError error;
    const std::string doc = std::string(c.declaration) +
                            "\n<datafile>\n<game name=\"Pok\xE9mon\"><rom name=\"a\" size=\"1\" crc=\"00000000\"/>"
                            "</game>\n<game name=\"x\"></datafile>";
    ASSERT_FALSE(parseDat(doc, dat, error));
    EXPECT_EQ(error.line, 4u);  // a fault's line is where it was
    ASSERT_TRUE(parseDat(doc.substr(0, doc.find("\n<game name=\"x")) + "</datafile>", dat, error)) << error.reason;
    ASSERT_EQ(dat.games.size(), 1u);
    EXPECT_EQ(dat.games[0], c.game);
  }
}

TEST(DatParsing, SoftwareListGivesEachSoftwareAsAGame) {
  // Sets what has to be read beside what has to be passed by: nameless rom elements that continue
  // or fill, a rom outside any data area, a disk, and elements such as year and sharedfeat. The
  // description of alpha spreads over lines to be trimmed, and that of beta is blank.
  const std::string list =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE softwarelist SYSTEM \"softwarelist.dtd\">\n"
      "<softwarelist name=\"pocket\" description=\"Pocket &amp; Co cartridges\">\n"
      "  <!-- a comment -->\n"
      "  <software name=\"alpha\" cloneof=\"x\">\n"
      "    <description>\n      Alpha &lt;1&gt; (World)\n    </description>\n"
      "    <year>1999</year><publisher>P</publisher><info name=\"serial\" value=\"1\"/>\n"
      "    <sharedfeat name=\"compatibility\" value=\"x\"/>\n"
      "    <part name=\"cart\" interface=\"c\"><feature name=\"f\" value=\"v\"/>\n"
      "      <dataarea name=\"rom\" size=\"0x400000\">\n"
      "        <rom name=\"alpha.bin\" size=\"0x200000\" crc=\"DEADBEEF\" sha1=\"" + sha1 +
      "\" offset=\"0\"/>\n"
      "        <rom size=\"0x200000\" offset=\"0x200000\" loadflag=\"continue\"/>\n"
      "        <rom size=\"0x100\" offset=\"0x300000\" loadflag=\"fill\"/>\n"
      "        <rom name=\"bad.bin\" size=\"16\" crc=\"00000001\" status=\"baddump\"/>\n"
      "      </dataarea>\n"
      "      <rom name=\"outside.bin\" size=\"1\"/><disk name=\"d\" sha1=\"" + sha1 + "\"/>\n"
      "    </part>\n"
      "    <part name=\"two\"><dataarea name=\"rom\"><rom name=\"two.bin\" size=\"1\""
      " status=\"nodump\"/></dataarea></part>\n"
      "  </software>\n"
      "  <software name=\"beta\"><description>  </description><part><dataarea>"
      "<rom name=\"beta.bin\" size=\"0X10\" status=\"good\"/></dataarea></part></software>\n"
      "  <software name=\"gamma\"/>\n"
      "</softwarelist>\n";
  Dat dat;
  DatError error;
  ASSERT_TRUE(parseDat(list, dat, error)) << error.line << ": " << error.reason;
  // Sizes are hexadecimal after 0x or 0X and decimal otherwise: 0x200000 is 2097152, 0X10 is 16
  // and 16 stays 16. A ROM without a status counts as good, and the ROMs of both parts of alpha
  // fall under one game.
  EXPECT_EQ(describe(dat),
            "system=Pocket & Co cartridges\n"
            "Alpha <1> (World) | alpha.bin | 2097152 | good crc=deadbeef sha1=" + sha1 + "\n"
            "Alpha <1> (World) | bad.bin | 16 | baddump crc=00000001\n"
            "Alpha <1> (World) | two.bin | 1 | nodump\n"
            "beta | beta.bin | 16 | good\n");
  EXPECT_EQ(dat.listName, "pocket");
  // gamma has no ROMs and so no line in the text above; it is still a game, and its place in both
  // lists must agree.
  EXPECT_EQ(dat.games, (std::vector<std::string>{"Alpha <1> (World)", "beta", "gamma"}));
  EXPECT_EQ(dat.shortNames, (std::vector<std::string>{"alpha", "beta", "gamma"}));

  ASSERT_TRUE(parseDat("<softwarelist name=\"pocket\"/>", dat, error));
  EXPECT_EQ(datSystemName(dat, "hash/p.xml"), "pocket") << "the list's name without a description";
  ASSERT_TRUE(parseDat("<softwarelist/>", dat, error));
  EXPECT_EQ(datSystemName(dat, "hash/p.xml"), "p.xml");
}

TEST(DatParsing, NamesAsTheirWritersMeanThem) {
  Dat dat;
  DatError error;
  ASSERT_TRUE(parseDat("clrmamepro ( name \"Say \\\"Hi\\\"\" )\n"
                       "game ( name \"C:\\roms \\\\ \\x\" rom ( name \"a\\\\b\" size 1 ) )",
                       dat, error))
      << error.line << ": " << error.reason;
  EXPECT_EQ(dat.system, "Say \"Hi\"") << "escaped quotes";
  EXPECT_EQ(dat.games.at(0), "C:\\roms \\ \\x") << "a backslash before anything else is a byte";
  EXPECT_EQ(dat.roms.at(0).name, "a\\b");

  ASSERT_TRUE(parseDat("<datafile><header><name>\n  Sys  A \t\n</name></header>"
                       "<game name=\"g\"><description>\n d \n</description></game></datafile>",
                       dat, error));
  EXPECT_EQ(dat.system, "Sys  A") << "element text trimmed, inner blanks kept";
  // The pieces are " Sys ", "A" from the element within, " &" from the CDATA section and " B" with
  // a line end. The comment adds nothing. Joined and then trimmed at the ends they give "Sys A &
  // B".
  ASSERT_TRUE(parseDat("<datafile><header><name> Sys <!-- c --><b>A</b><![CDATA[ &]]> B\n</name>"
                       "</header></datafile>",
                       dat, error));
  EXPECT_EQ(dat.system, "Sys A & B") << "the text of the elements within, and of CDATA";
}

TEST(DatParsing, MalformedDatsAreRejectedWithTheirLine) {
  struct Case {
    std::string bytes;
    std::size_t line;
    std::string reason;
    const char* why;
  };
  const std::string xmlHead = "<datafile>\n<game name=\"g\">\n";
  const std::string rom = "<rom name=\"r\" size=\"1\" ";
  const std::string softwareHead =
      "<softwarelist name=\"l\">\n<software name=\"s\"><part><dataarea>\n";
  const std::vector<Case> cases = {
      {"", 1, "neither an XML nor a text DAT", "empty file"},
      {"PK\x03\x04 binary", 1, "neither an XML nor a text DAT", "neither form"},
      {"\n\n(game)", 3, "neither an XML nor a text DAT", "text that starts with a parenthesis"},
      {xmlHead + "<rom name=\"r\" size=\"1\">\n</game>", 4, "mismatched tag", "bad XML"},
      {xmlHead + "</game>", 3, "no element found", "XML cut short"},
      {"<other/>", 1, "the root element is not datafile or softwarelist",
       "XML that is not a DAT"},
      {"<!DOCTYPE d [<!ENTITY e \"x\">]>\n<datafile/>", 1, "entity declarations are not accepted",
       "entity declaration"},
      {"<datafile>\n\n<game>", 3, dat_fields::gameWithoutName, "game without name"},
      {"<datafile><machine>", 1, dat_fields::gameWithoutName, "machine without name"},
      {xmlHead + "<rom size=\"1\"/>", 3, dat_fields::romWithoutName, "rom without name"},
      {xmlHead + "<rom name=\"r\"/>", 3, dat_fields::romWithoutSize, "rom without size"},
      {xmlHead + "<rom name=\"r\" size=\"1k\"/>", 3, "rom size is not a number", "size not decimal"},
      {xmlHead + "<rom name=\"r\" size=\"\"/>", 3, "rom size is not a number", "empty size"},
      {xmlHead + "<rom name=\"r\" size=\"18446744073709551616\"/>", 3, "rom size is too large",
       "size past 64 bits"},
      {xmlHead + rom + "crc=\"1234567\"/>", 3, "crc is not 8 hex digits", "short crc"},
      {xmlHead + rom + "crc=\"1234567g\"/>", 3, "crc is not 8 hex digits", "crc not hex"},
      {xmlHead + rom + "md5=\"" + md5 + "0\"/>", 3, "md5 is not 32 hex digits", "long md5"},
      {xmlHead + rom + "sha1=\"" + sha1.substr(1) + "\"/>", 3, "sha1 is not 40 hex digits",
       "short sha1"},
      {xmlHead + rom + "sha256=\"" + sha256.substr(0, 63) + "x\"/>", 3,
       "sha256 is not 64 hex digits", "sha256 not hex"},
      {xmlHead + rom + "status=\"fine\"/>", 3,
       "unknown rom status (not good, verified, baddump or nodump)", "unknown status"},
      {"game (\n name \"g\n)", 2, "unterminated string", "string running past its line"},
      {"game ( name", 1, "name has no value", "key without value at the end"},
      {"game ( name )", 1, "name has no value", "key without value"},
      {"game ( name g )\ngame name", 2, "expected '(' after game", "block without parenthesis"},
      {"game ( name g\n rom ( name r size 1 )", 2, "missing ')' at the end of the file",
       "unclosed game"},
      {"game ( name g extra ( a ( b ) )", 1, "missing ')' at the end of the file",
       "unclosed nested block"},
      {"game ( \"name\" g )", 1, "expected a key", "string as a key"},
      {"game ( name g ) )", 1, "expected a block name such as game", "stray parenthesis"},
      {"game (\n rom ( name r size 1 )\n)", 1, dat_fields::gameWithoutName, "text game without name"},
      {"game ( name g\n rom ( size 1 ) )", 2, dat_fields::romWithoutName, "text rom without name"},
      {"game ( name g\n rom ( name r ) )", 2, dat_fields::romWithoutSize, "text rom without size"},
      {"game ( name g rom ( name r\n size -1 ) )", 2, "rom size is not a number", "negative size"},
      {"game ( name g rom ( name r size 1\n crc abc ) )", 2, "crc is not 8 hex digits",
       "text crc"},
      {"game ( name g rom ( name r size 1 flags bad ) )", 1,
       "unknown rom status (not good, verified, baddump or nodump)", "unknown flags"},
      {"<datafile>\n<game name=\"\">", 2, dat_fields::gameWithoutName, "empty game name"},
      {xmlHead + "<rom name=\"\" size=\"1\"/>", 3, dat_fields::romWithoutName, "empty rom name"},
      {"game ( name \"\" )", 1, dat_fields::gameWithoutName, "empty text game name"},
      {"game ( name g rom ( name \"\" size 1 ) )", 1, dat_fields::romWithoutName,
       "empty text rom name"},
      {"game ( name \"C:\\roms\\\" )", 1, "unterminated string", "an escaped closing quote"},
      {"<datafile>\n<game name=\"Pok&eacute;mon\">", 2, "undefined entity",
       "undefined entity in an attribute"},
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE datafile PUBLIC \"-//x//EN\"\n \"x.dtd\">\n<datafile>\n"
       "<game name=\"Pok&eacute;mon\">",
       5, "undefined entity", "undefined entity in an attribute, a DTD named"},
      {"<!-- c --><!DOCTYPE datafile SYSTEM 'x.dtd'>\n<datafile><header>\n<name>&eacute;</name>", 3,
       "undefined entity", "undefined entity in text, a DTD named"},
      {"<softwarelist>\n<software>", 2, dat_fields::gameWithoutName, "software without name"},
      {"<softwarelist><software name=\"\">", 1, dat_fields::gameWithoutName, "empty software name"},
      {softwareHead + "<rom name=\"r\"/>", 3, dat_fields::romWithoutSize, "software rom without size"},
      {softwareHead + "<rom name=\"\" size=\"1\"/>", 3, dat_fields::romWithoutName,
       "software rom with an empty name"},
      {softwareHead + "<rom name=\"r\" size=\"0x\"/>", 3, "rom size is not a number", "bare 0x"},
      {softwareHead + "<rom name=\"r\" size=\"0x1g\"/>", 3, "rom size is not a number",
       "size not hex"},
      {softwareHead + "<rom name=\"r\" size=\"0x10000000000000000\"/>", 3, "rom size is too large",
       "hex size past 64 bits"},
      {softwareHead + "<rom name=\"r\" size=\"1\" status=\"verified\"/>", 3,
       "unknown rom status (not good, baddump or nodump)", "verified in a software list"},
      {softwareHead + "<rom name=\"r\" size=\"1\" crc=\"1\"/>", 3, "crc is not 8 hex digits",
       "software rom crc"},
      {xmlHead + "<rom name=\"r\" size=\"0x10\"/>", 3, "rom size is not a number",
       "hex size outside software lists"},
      {"<datafile/>\n<datafile/>", 2, "junk after document element", "two roots"},
      {"<datafile>\n<game name=\"A & B\"/>", 2, "not well-formed (invalid token)",
       "an '&' that starts no reference"},
      {"<datafile>\n<game name=\"A &#x;\"/>", 2, "not well-formed (invalid token)",
       "a character reference without a number"},
      {"<datafile>\n<game name=\"g\"><rom name=\"r\"\n size=\"1\"", 3, "unclosed token",
       "cut short inside a tag"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Dat dat;
    // Filled beforehand so that the last check proves something: a failing parseDat has to clear
    // what the caller's Dat held, and not just avoid adding to it.
    dat.system = "left over";
    DatError error;
    EXPECT_FALSE(parseDat(c.bytes, dat, error));
    EXPECT_EQ(error.line, c.line);
    EXPECT_EQ(error.reason, c.reason);
    // Many cases read a valid game before the fault, so this also shows that what was already
    // gathered is not handed out.
    EXPECT_TRUE(dat.games.empty() && dat.roms.empty() && dat.system.empty()) << "half a catalogue";
  }
}

// A datafile of count games, a line each after two lines of head, with
// extra (one or more whole lines) before game at, and lines ended by end:
// big enough to be read a piece at a time.
std::string bigDat(std::size_t count, std::size_t at, const std::string& extra,
                   const std::string& end = "\n") {
  std::string out = "<?xml version=\"1.0\"?>" + end + "<datafile><header><name> Big </name></header>" + end;
  for (std::size_t i = 0; i < count; ++i) {
    // Passing at equal to count inserts nothing, because i never gets that far. The plain cases
    // rely on this.
    if (i == at) out += extra;
    const std::string n = std::to_string(i);
    // Name, ROM name and size all come from i, so an entry that is lost, doubled or out of place
    // shows up at its index.
    out += "<game name=\"g" + n + "\"><description>d</description><rom name=\"r" + n +
           "\" size=\"" + n + "\" crc=\"0000abcd\"/></game>" + end;
  }
  return out + "</datafile>" + end;
}

TEST(DatParsing, BigDatsGiveTheWholeCatalogueOrTheirFaultsLine) {
  constexpr std::size_t count = 40000;  // about 3 MiB: three pieces and more
  struct Case {
    std::string bytes;
    std::size_t line;  // 0: loads whole
    std::string reason;
    const char* why;
  };
  // The end tags in this comment fill 200,000 bytes (25,000 times 8). Put before game 10000 it
  // starts a little over a million bytes into the document, so a search for an end tag from there
  // on meets many false ones before a real one.
  std::string across = "<!--";  // where the first cut is looked for, in a comment
  for (int i = 0; i < 25000; ++i) across += " </game>";
  across += " -->\n";
  // Each of these would do harm if taken for markup: the end tags as places to cut, the game as
  // one too many, and the bare '&' as a malformed reference. Inside a comment or a CDATA section
  // all of them are plain text.
  const std::string hidden = "<!-- </game> <game name=\"no\"> & -->\n<![CDATA[</game>&]]>\n";
  // The line ends matter to the numbers: CR LF has to count as one. The extra before game count -
  // 2 is on line count + 1, and a second root follows </datafile> on line count + 3, so it is on
  // count + 4.
  const std::vector<Case> cases = {
      {bigDat(count, count, ""), 0, "", "plain"},
      {bigDat(count, count, "", "\r\n"), 0, "", "CR LF line ends"},
      {bigDat(count, 10000, across), 0, "", "end tags in a comment where a cut is looked for"},
      {bigDat(count, 14000, hidden), 0, "", "end tags and '&' in a comment and a CDATA section"},
      {bigDat(count, 14000, "<game name=\"x\"><rom name=\"r\"/></game>\n"), 14003,
       dat_fields::romWithoutSize, "a fault in a middle piece"},
      {bigDat(count, count - 2, "<game name=\"x\"><rom name=\"r\"/></game>\r\n", "\r\n"), count + 1,
       dat_fields::romWithoutSize, "a fault in the last piece"},
      {bigDat(count, 30000, "<game name=\"x\"><rom name=\"r\" size=\"1\"></game>\n"), 30003, "mismatched tag",
       "bad XML far in"},
      {bigDat(count, 30000, "<game name=\"P&eacute;\"/>\n"), 30003, "undefined entity",
       "an undefined entity far in"},
      {bigDat(count, count, "") + "<other/>\n", count + 4, "junk after document element",
       "a second root"},
  };
  for (const Case& c : cases) {
    // Both settings share one expectation, so neither the catalogue nor the fault reported may
    // depend on how the work is divided.
    for (const unsigned workers : {0u, 3u}) {
      SCOPED_TRACE(c.why + std::string(workers == 0 ? ", on the calling thread" : ", on workers"));
      Dat dat;
      DatError error;
      const bool loaded = parseDat(c.bytes, dat, error, workers);
      EXPECT_EQ(loaded, c.line == 0) << error.line << ": " << error.reason;
      if (!loaded) {
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.reason, c.reason);
        // A failed parse leaves no catalogue to compare, so the checks below are for the cases
        // that load.
        continue;
      }
      EXPECT_EQ(dat.system, "Big");
      // The sizes are asserted before the loop indexes the vectors, so a short catalogue ends the
      // test instead of being read past its end.
      ASSERT_EQ(dat.games.size(), count);
      ASSERT_EQ(dat.roms.size(), count);
      for (std::size_t i = 0; i < count; i += 997) {
        EXPECT_EQ(dat.games[i], "g" + std::to_string(i));
        // The index has to count from the start of the whole catalogue. One counted from the start
        // of a piece would be right in the first piece and wrong after it.
        EXPECT_EQ(dat.roms[i].game, i);
        EXPECT_EQ(dat.roms[i].size, i);
      }
      // The stride of 997 last lands on 39880, so the final ROM is checked on its own. Losing the
      // tail of the last piece would show here.
      EXPECT_EQ(dat.roms.back().name, "r" + std::to_string(count - 1));
    }
  }
}

TEST(DatParsing, BigSoftwareListGivesEverySoftware) {
  std::string list = "<softwarelist name=\"big\" description=\"Big list\">\n";
  for (int i = 0; i < 30000; ++i) {
    const std::string n = std::to_string(i);
    // One CR LF, far in: its piece alone has a line end to turn into LF.
    const std::string description = i == 25000 ? "Game\r\n" + n : "Game " + n;
    // The second rom has no name and must be skipped, so each software gives exactly one ROM and
    // roms[i] belongs to games[i].
    list += "<software name=\"s" + n + "\"><description>" + description + "</description><part><dataarea>"
            "<rom name=\"r" + n + "\" size=\"0x10\"/><rom size=\"1\"/></dataarea></part></software>\n";
  }
  list += "</softwarelist>\n";
  for (const unsigned workers : {0u, 4u}) {
    SCOPED_TRACE(workers == 0 ? "on the calling thread" : "on workers");
    Dat dat;
    DatError error;
    ASSERT_TRUE(parseDat(list, dat, error, workers)) << error.line << ": " << error.reason;
    EXPECT_EQ(dat.system, "Big list");
    EXPECT_EQ(dat.listName, "big");
    ASSERT_EQ(dat.games.size(), 30000u);
    ASSERT_EQ(dat.shortNames.size(), 30000u);
    ASSERT_EQ(dat.roms.size(), 30000u) << "continuations skipped";
    // The stride also steps around index 25000, which is no multiple of 1009. The description
    // there differs from the pattern and would fail the first check.
    for (std::size_t i = 0; i < 30000; i += 1009) {
      EXPECT_EQ(dat.games[i], "Game " + std::to_string(i));
      EXPECT_EQ(dat.shortNames[i], "s" + std::to_string(i));
      EXPECT_EQ(dat.roms[i].game, i);
      EXPECT_EQ(dat.roms[i].name, "r" + std::to_string(i));
    }
    // XML turns CR LF into a single LF when it reads text, and the line end stays because it is
    // inside the description, not at its ends.
    EXPECT_EQ(dat.games[25000], "Game\n25000");
  }
}

}  // namespace
}  // namespace romid
