// The wildcard expansion on a Windows directory, through the host's file
// system.
#include "cmdline/wildcard.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "platform/file_system_win32.h"
#include "support/fake_environment.h"
#include "support/run_binary_win32.h"
#include "support/win32_tree.h"

namespace romid {
namespace {

using Win32ExpansionTest = Win32TreeTest;

TEST_F(Win32ExpansionTest, ExpansionOnAWindowsDirectory) {
  FakeEnvironment environment;
  ExpansionContext context{fs_, environment, std::nullopt};
  const std::string& d = dir_.path();
  struct Case {
    std::string word;
    std::vector<std::string> expected;
    const char* why;
  };
  // The lower-case and upper-case patterns find one file under two spellings: game.ngp for *.ngp,
  // GAME.NGP for *.NGP, where Other.Ngp drops out. The last case shows that names come back with
  // the slash the word used.
  const Case cases[] = {
      {d + "\\*.ngp",
       {d + "\\Other.Ngp", d + "\\a long name.ngp", d + "\\game.ngp", d + "\\sys.ngp"},
       "its own short form folded, hidden left out, system kept"},
      {d + "\\*.NGP", {d + "\\GAME.NGP"}, "upper case: matched with regard to case"},
      {d + "\\...\\*.ngp",
       {d + "\\Other.Ngp", d + "\\a long name.ngp", d + "\\game.ngp", d + "\\sub\\deep.ngp",
        d + "\\sys.ngp"},
       "descent skips hidden and system directories"},
      {d + "/s*", {d + "/sub", d + "/sys.ngp", d + "/sysdir"}, "directories match as files do"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(expandWildcards(c.word.c_str(), context), c.expected) << c.word;
  }

  // Set after the loop because the cases above expect long names. The same context is used again,
  // so the setting has to be seen through it at the time of the call.
  environment.set("LFN", "n");
  // The volume assigns short names, so the expected one is asked for here and then lowered, as the
  // lower-case pattern lists it folded.
  const std::string shortName = systemShortName(d + "\\a long name.ngp");
  std::string folded = shortName;
  // std::tolower is undefined for negative char values, hence the inner cast.
  for (char& ch : folded) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  EXPECT_EQ(expandWildcards((d + "\\a*.ngp").c_str(), context),
            (std::vector<std::string>{d + "\\" + folded}))
      << "long names off: the short name is listed (" << shortName << ")";
}

TEST(Win32Collect, NamesDifferingInCaseAreOneFile) {
  Win32FileSystem fs;
  ExpansionState state(fs);
  // The first spelling is the one kept: the next two are dropped without an error, so four names
  // leave two.
  for (const char* name : {"dir\\Game.ngp", "DIR\\GAME.NGP", "dir\\game.ngp", "dir\\other.ngp"})
    ASSERT_NO_THROW(collectName(state, name, std::strlen(name)));
  EXPECT_EQ(state.collected, (std::vector<std::string>{"dir\\Game.ngp", "dir\\other.ngp"}));
}

}  // namespace
}  // namespace romid
