/*
 * Runs one table of names through isSafeName under both rule sets, then checks how an unsafe name
 * is escaped. Each row holds the name, the two expected answers and the reason, which labels a
 * failure. Both rule sets are named explicitly, so the Windows answers are tested on a POSIX host
 * too.
 */
#include "rebuild/safe_name.h"

#include <gtest/gtest.h>

#include <string>

namespace romid {
namespace {

struct NameCase {
  // A std::string rather than a C string, so that a row can hold a zero byte.
  std::string name;
  bool posix;
  bool windows;
  const char* why;
};

TEST(SafeName, RefusesWhatCouldLeaveTheFolderOrHide) {
  const NameCase cases[] = {
      {"Game (World).ngc", true, true, "an ordinary ROM name"},
      {"\xe3\x83\x9d.bin", true, true, "bytes 0x80-0xFF are kept"},
      {"", false, false, "empty"},
      {".", false, false, "this folder"},
      {"..", false, false, "the parent"},
      {"...", true, false, "dots alone: Windows drops the trailing ones"},
      {"../x", false, false, "climbs out"},
      {"a/../../x", false, false, "climbs out from a folder"},
      {"/abs", false, false, "absolute"},
      {"a\\b", false, false, "a backslash is a separator on Windows"},
      {std::string("a\0b", 3), false, false, "a zero byte"},
      {"a\x01", false, false, "a control byte"},
      {"a\x1f", false, false, "the last control byte"},
      {"a\x7f", false, false, "DEL"},
      {std::string(255, 'a'), true, true, "255 bytes"},
      {std::string(256, 'a'), false, false, "256 bytes"},
      {std::string(300, 'a'), false, false, "300 bytes"},
      {"a<b", true, false, "a character Windows cannot hold"},
      {"a:b", true, false, "a stream on Windows"},
      {"a?", true, false, "a wildcard"},
      {"a.", true, false, "a trailing dot"},
      {"a ", true, false, "a trailing blank"},
      {"con", true, false, "a device, lower case"},
      {"Nul.txt", true, false, "a device with an extension"},
      {"COM1", true, false, "a numbered device"},
      {"lpt9.zip", true, false, "the last numbered device"},
      {"COM0", true, true, "not a device"},
      {"CONSOLE", true, true, "a device's name inside a longer one"},
      {"LPT10", true, true, "not a device either"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.why);
    // No row is accepted for Windows and refused for POSIX, since the Windows rules only add
    // refusals.
    EXPECT_EQ(isSafeName(c.name, NameRules::posix), c.posix);
    EXPECT_EQ(isSafeName(c.name, NameRules::windows), c.windows);
  }
}

TEST(SafeName, ShowsControlBytesEscaped) {
  // The length 8 carries the text past its zero byte; the slash, the backslash and 0xff come back
  // unchanged.
  EXPECT_EQ(shownUnsafeName(std::string("a\0b\x1f\x7f/\\\xff", 8)), "a\\x00b\\x1f\\x7f/\\\xff");
}

}  // namespace
}  // namespace romid
