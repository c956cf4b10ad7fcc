/*
 * Checks that the reason of a rejected record is escaped, or left alone, just as its name is. Each
 * case writes one record through a TextReport whose standard output is a temporary file, and
 * compares what was captured from the error stream.
 */
#include "report/text_report.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace romid {
namespace {

// The complaints for archive and read errors show their reason as they show
// names: control bytes escaped for a terminal, as they are elsewhere.
TEST(TextReport, AReasonIsShownAsANameIs) {
  struct Case {
    InspectionStatus status;
    Display display;
    std::string expected;
    const char* why;
  };
  const Case cases[] = {
      {InspectionStatus::archiveError, Display::escapeControls,
       "romid: a\\x1bz: cannot read archive: bad \\x1b[2Jmember\n", "archive, on a terminal"},
      {InspectionStatus::memberError, Display::escapeControls,
       "romid: a\\x1bz: cannot read member: bad \\x1b[2Jmember\n", "member, on a terminal"},
      {InspectionStatus::readError, Display::escapeControls,
       "romid: a\\x1bz: read error: bad \\x1b[2Jmember\n", "read error, on a terminal"},
      {InspectionStatus::emptyArchive, Display::escapeControls,
       "romid: a\\x1bz: bad \\x1b[2Jmember\n", "empty archive, on a terminal"},
      {InspectionStatus::archiveError, Display::asIs,
       "romid: a\x1bz: cannot read archive: bad \x1b[2Jmember\n", "a file or a pipe: as they are"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::FILE* sink = std::tmpfile();
    ASSERT_NE(sink, nullptr);
    OutputStream out(sink, true);
    // With no catalogues and no digests there are no detail lines, so the complaint is the whole
    // output.
    const Catalogues none;
    TextReport report(out, c.display, none, false);
    Inspection inspection;
    // The z is no hex digit, so it ends the \x1b escape; a letter from a to f would be read as
    // part of it.
    inspection.name = "a\x1bz";
    inspection.status = c.status;
    inspection.reason = "bad \x1b[2Jmember";
    // Capturing must start before write(), which sends the complaint straight away.
    testing::internal::CaptureStderr();
    report.write(inspection);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    EXPECT_EQ(out.finish(), 0);
  }
}

}  // namespace
}  // namespace romid
