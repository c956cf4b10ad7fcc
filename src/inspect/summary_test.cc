/*
 * Checks the exact text describeHeader produces, along with its accepted flag and isValidRom. The
 * tests start from the valid header puzzle() returns, alter a field or the title, and compare the
 * whole string, so a change in wording or spacing fails here. The first test covers the rules for
 * validity, type, title and size, the second names that look like format strings, and the third
 * the escaping chosen by Display::escapeControls.
 */
#include "inspect/summary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace romid {
namespace {

// Lets the cases state sizes in megabits: 16 * mbit is 2097152 bytes, which must print as 16.
constexpr std::int64_t mbit = bytesPerMegabit;

// A valid colour header: title PUZZLE, catalogue 5, version 1.
RomHeader puzzle() {
  // Zeroing matters: reserved bytes 0 and 1 must be 0 for the header to be valid, and title bytes
  // 6 to 11 must be 0 for the title to end after PUZZLE.
  RomHeader header{};
  header.startAddress = 0x200000;
  header.catalogNumber = 5;
  header.version = 1;
  header.type = 0x10;
  std::memcpy(header.title, "PUZZLE", 6);
  return header;
}

// Replaces the whole title. Clearing comes first because a shorter title would otherwise keep the
// old tail: "T" over PUZZLE would read TUZZLE. bytes may hold zero bytes but must not exceed 12,
// since the copy is not bounded by the field.
void setTitle(RomHeader& header, const std::string& bytes) {
  std::memset(header.title, 0, sizeof header.title);
  std::memcpy(header.title, bytes.data(), bytes.size());
}

TEST(DescribeHeader, ValidityTypeAndSummaryLine) {
  // Shared by every case that fails validity, and compared again in the loop to work out what
  // isValidRom should return.
  const std::string invalid = "game.ngp: is NOT a valid NGP rom";
  struct Case {
    std::function<void(RomHeader&)> change;
    std::int64_t size;
    bool accepted;
    std::string text;
    const char* why;
  };
  // Each entry edits a fresh puzzle() and gives the full expected text. The large sizes follow
  // from 131072 being 2^17: 3 GiB is 3 * 2^30, giving 3 * 2^13 = 24576, and 2^50 gives 2^33 =
  // 8589934592, which a 32-bit result could not hold. At the small end, 16 * 131072 - 1 still
  // gives 15, and -1 gives 0 because integer division drops the fraction.
  const Case cases[] = {
      {[](RomHeader&) {}, 16 * mbit, true,
       "romid: game.ngp: \"PUZZLE\" (#5) Colour 16 Mbit, Ver 1\n", "the worked example"},
      {[](RomHeader& h) { h.type = 0x00; }, 16 * mbit, true,
       "romid: game.ngp: \"PUZZLE\" (#5) Black/White 16 Mbit, Ver 1\n", "black and white"},
      // First title byte: printable means 0x20 to 0x7E.
      {[](RomHeader& h) { h.title[0] = 0x20; }, mbit, true,
       "romid: game.ngp: \" UZZLE\" (#5) Colour 1 Mbit, Ver 1\n", "space is printable"},
      {[](RomHeader& h) { h.title[0] = 0x7E; }, mbit, true,
       "romid: game.ngp: \"~UZZLE\" (#5) Colour 1 Mbit, Ver 1\n", "tilde is printable"},
      {[](RomHeader& h) { h.title[0] = 0x00; }, mbit, false, invalid, "empty title"},
      {[](RomHeader& h) { h.title[0] = 0x1F; }, mbit, false, invalid, "control code"},
      {[](RomHeader& h) { h.title[0] = 0x7F; }, mbit, false, invalid, "delete"},
      {[](RomHeader& h) { h.title[0] = 0x80; }, mbit, false, invalid, "0x80 has no character"},
      {[](RomHeader& h) { h.title[0] = 0xFF; }, mbit, false, invalid, "0xFF, not a signed -1"},
      // Start address must be above 0x1FFFFF, unsigned.
      {[](RomHeader& h) { h.startAddress = 0x1FFFFF; }, mbit, false, invalid, "start 0x1FFFFF"},
      {[](RomHeader& h) { h.startAddress = 0xFFFFFFFF; }, mbit, true,
       "romid: game.ngp: \"PUZZLE\" (#5) Colour 1 Mbit, Ver 1\n", "start compared unsigned"},
      // Only reserved bytes 0 and 1 count.
      {[](RomHeader& h) { h.reserved[0] = 1; }, mbit, false, invalid, "reserved byte 0"},
      {[](RomHeader& h) { h.reserved[1] = 1; }, mbit, false, invalid, "reserved byte 1"},
      {[](RomHeader& h) { std::memset(h.reserved + 2, 0xFF, 14); }, mbit, true,
       "romid: game.ngp: \"PUZZLE\" (#5) Colour 1 Mbit, Ver 1\n", "reserved bytes 2-15 ignored"},
      // Type: judged only after validity, printed in lower-case hex.
      {[](RomHeader& h) { h.type = 0x01; }, mbit, false,
       "game.ngp: header has invalid type: 0x1", "no leading zeros"},
      {[](RomHeader& h) { h.type = 0xFF; }, mbit, false,
       "game.ngp: header has invalid type: 0xff", "lower case"},
      {[](RomHeader& h) { h.type = 0xAB; }, mbit, false,
       "game.ngp: header has invalid type: 0xab", "lower case letters"},
      {[](RomHeader& h) { h.type = 0x20, h.reserved[0] = 1; }, mbit, false, invalid,
       "failing both tests gives the validity complaint alone"},
      // Title bytes.
      {[](RomHeader& h) { setTitle(h, "ABCDEFGHIJKL"); }, mbit, true,
       "romid: game.ngp: \"ABCDEFGHIJKL\" (#5) Colour 1 Mbit, Ver 1\n", "all 12 in use, no more"},
      {[](RomHeader& h) { setTitle(h, std::string("AB\0CD", 5)); }, mbit, true,
       "romid: game.ngp: \"AB\" (#5) Colour 1 Mbit, Ver 1\n", "stops at the first zero"},
      {[](RomHeader& h) { setTitle(h, "A\r\n\x1a\x80\xff\x7f\x01  "); }, mbit, true,
       "romid: game.ngp: \"A\r\n\x1a\x80\xff\x7f\x01  \" (#5) Colour 1 Mbit, Ver 1\n",
       "later bytes and trailing spaces pass through"},
      // Numbers print unsigned.
      {[](RomHeader& h) { h.catalogNumber = 0xFFFF, h.version = 0xFF; }, mbit, true,
       "romid: game.ngp: \"PUZZLE\" (#65535) Colour 1 Mbit, Ver 255\n", "unsigned numbers"},
      // Sizes: 131072 bytes per megabit, truncated toward zero, 64-bit.
      {[](RomHeader&) {}, 64, true, "romid: game.ngp: \"PUZZLE\" (#5) Colour 0 Mbit, Ver 1\n",
       "header only"},
      {[](RomHeader&) {}, mbit - 1, true,
       "romid: game.ngp: \"PUZZLE\" (#5) Colour 0 Mbit, Ver 1\n", "one byte short of 1 Mbit"},
      {[](RomHeader&) {}, 16 * mbit - 1, true,
       "romid: game.ngp: \"PUZZLE\" (#5) Colour 15 Mbit, Ver 1\n", "truncates"},
      {[](RomHeader&) {}, -1, true, "romid: game.ngp: \"PUZZLE\" (#5) Colour 0 Mbit, Ver 1\n",
       "unknown size"},
      {[](RomHeader&) {}, 3LL << 30, true,
       "romid: game.ngp: \"PUZZLE\" (#5) Colour 24576 Mbit, Ver 1\n", "3 GiB"},
      {[](RomHeader&) {}, 1LL << 50, true,
       "romid: game.ngp: \"PUZZLE\" (#5) Colour 8589934592 Mbit, Ver 1\n",
       "megabits beyond 32 bits"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    // Built anew for each case so that one case's change cannot leak into the next.
    RomHeader header = puzzle();
    c.change(header);
    const HeaderReport report = describeHeader("game.ngp", header, c.size);
    EXPECT_EQ(report.accepted, c.accepted);
    EXPECT_EQ(report.text, c.text);
    // Validity is not the same as acceptance: type 0x01 is refused, yet isValidRom must still be
    // true, because the type is no part of that test. Hence the comparison with the validity
    // complaint and not with c.accepted.
    EXPECT_EQ(isValidRom(header), c.text != invalid);
  }
}

TEST(DescribeHeader, NameIsCopiedNeverUsedAsFormat) {
  RomHeader header = puzzle();
  EXPECT_EQ(describeHeader("%s%n \x80\xff.ngp", header, 0).text,
            "romid: %s%n \x80\xff.ngp: \"PUZZLE\" (#5) Colour 0 Mbit, Ver 1\n");
  // The same header now fails validity, which takes the name through the complaint branch as well.
  header.reserved[0] = 1;
  EXPECT_EQ(describeHeader("%d.ngp", header, 0).text, "%d.ngp: is NOT a valid NGP rom");
  // An empty name is not replaced by anything, so the complaint starts at its colon.
  EXPECT_EQ(describeHeader("", header, 0).text, ": is NOT a valid NGP rom");
}

// On a terminal, control bytes of the name and the title become \xHH; the
// line's own line end and every other byte stay.
TEST(DescribeHeader, EscapesControlBytesWhenAsked) {
  struct Case {
    std::string name;
    std::string title;
    std::string shown;
    const char* why;
  };
  // Expected strings write "\\x1b" for the four visible characters of an escape, and "\x80" for a
  // raw byte that must pass unchanged. The name "z\0" needs its explicit length of 2 to contain
  // the zero byte; in a name it is shown as \x00, whereas in a title it would end the text.
  const Case cases[] = {
      {"a.ngp", "PUZZLE", "romid: a.ngp: \"PUZZLE\" (#5) Colour 0 Mbit, Ver 1\n", "nothing to escape"},
      {"e\x1b[2J\r\n.ngp", "A\x1b]0;x\x07\x7f", "romid: e\\x1b[2J\\x0d\\x0a.ngp: \"A\\x1b]0;x\\x07\\x7f\" (#5) Colour 0 Mbit, Ver 1\n",
       "escape, CR, LF, BEL, DEL"},
      {"c:\\x\\\xc3\xa9\x83\x51 ~", "T\x80\xff\\", "romid: c:\\x\\\xc3\xa9\x83\x51 ~: \"T\x80\xff\\\" (#5) Colour 0 Mbit, Ver 1\n",
       "backslashes, UTF-8, Shift-JIS and 0x80-0xFF stay"},
      {std::string("z\0", 2), "X\x1f", "romid: z\\x00: \"X\\x1f\" (#5) Colour 0 Mbit, Ver 1\n", "0x00 and 0x1F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    RomHeader header = puzzle();
    setTitle(header, c.title);
    const HeaderReport report = describeHeader(c.name, header, 0, Display::escapeControls);
    EXPECT_TRUE(report.accepted);
    EXPECT_EQ(report.text, c.shown);
  }
  // Escaping must reach the name in both complaints too, not just in the summary line.
  RomHeader invalid = puzzle();
  invalid.reserved[0] = 1;
  EXPECT_EQ(describeHeader("a\tb", invalid, 0, Display::escapeControls).text, "a\\x09b: is NOT a valid NGP rom");
  // Validity has to be restored first, or the bad type set next would be hidden behind the
  // validity complaint.
  invalid.reserved[0] = 0;
  // A type below 0x10 prints as one digit, 0x7, while an escaped byte in the name has two, as in
  // \x09 above.
  invalid.type = 0x7;
  EXPECT_EQ(describeHeader("a\x7f", invalid, 0, Display::escapeControls).text,
            "a\\x7f: header has invalid type: 0x7");
}

}  // namespace
}  // namespace romid
