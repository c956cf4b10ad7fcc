/*
 * Checks the Windows file system in two stages. The free functions that only compute on strings
 * and attribute bits run over tables, each row carrying the reason that SCOPED_TRACE prints when
 * it fails. The fixture tests then make real system calls on a directory tree reached through
 * root_ and dir_, comparing listings, path queries, volume answers and file reads with that tree's
 * known entries. Expected listings are written in sorted order, since namesOf sorts what the
 * system returns.
 */
#include "platform/file_system_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/run_binary_win32.h"
#include "support/win32_tree.h"

namespace romid {
namespace {

TEST(ShortNames, UpperCaseShortNameRules) {
  struct Case {
    const char* name;
    bool expected;
    const char* why;
  };
  // The function counts characters before and after the period, so "GAMEGAMEG.NGP" fails with a
  // base of 9, "GAME." with a period but an extension of 0, and "." with a base of 0. The literal
  // after \xC4 is split because B and C are hex digits and would otherwise be read as part of the
  // escape.
  const Case cases[] = {
      {"GAME.NGP", true, "eight and three"},
      {"GAMEGAME.NGP", true, "full base"},
      {"A", true, "one character, no extension"},
      {"A.B", true, "one and one"},
      {"README", true, "no period"},
      {"\xC4" "BC.NGP", true, "bytes above 0x7F have no case"},
      {"~$1-X_!.#&@", true, "punctuation 8.3 names allow"},
      {"game.ngp", false, "lower case"},
      {"Game.NGP", false, "one lower-case letter"},
      {"GAMEGAMEG.NGP", false, "base of nine"},
      {"GAME.NGPX", false, "extension of four"},
      {"GAME.", false, "period without extension"},
      {".NGP", false, "no base"},
      {"A.B.C", false, "second period"},
      {"MY GAME.NGP", false, "blank"},
      {"A+B.NGP", false, "plus"},
      {"A[1].NGP", false, "bracket"},
      {"", false, "empty"},
      {".", false, "the directory itself"},
      {"..", false, "the parent"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(isUpperCaseShortName(c.name), c.expected) << c.name;
  }
  // A given alternate name is returned unexamined. Without one the name is put in upper case and
  // then tested: "Other.Ngp" becomes "OTHER.NGP" and passes, while "A LONG NAME.NGP" is refused
  // for its blanks and gives "".
  EXPECT_EQ(shortNameOf("a long name.ngp", "ALONGN~1.NGP"), "ALONGN~1.NGP");
  EXPECT_EQ(shortNameOf("GAME.NGP", ""), "GAME.NGP") << "a name that is its own short form";
  EXPECT_EQ(shortNameOf("Other.Ngp", ""), "OTHER.NGP") << "fits 8.3 in another case";
  EXPECT_EQ(shortNameOf("a long name.ngp", ""), "") << "none given: the walk makes one";
}

TEST(ListingEntry, AttributesGiveKindAndSelection) {
  struct Case {
    DWORD attributes;
    bool directory, hidden, system, link;
    bool allButHidden, directories;
    const char* why;
  };
  // The last two flags are what admits answers for allButHidden and directories. A plain file is
  // admitted under directories too, so a caller must still look at isDirectory. A reparse point
  // clears isDirectory even with the directory attribute set, which is what keeps a descent from
  // entering it.
  const Case cases[] = {
      {FILE_ATTRIBUTE_ARCHIVE, false, false, false, false, true, true, "plain file"},
      {FILE_ATTRIBUTE_READONLY, false, false, false, false, true, true, "read-only file"},
      {FILE_ATTRIBUTE_DIRECTORY, true, false, false, false, true, true, "directory"},
      {FILE_ATTRIBUTE_HIDDEN, false, true, false, false, false, false, "hidden file"},
      {FILE_ATTRIBUTE_SYSTEM, false, false, true, false, true, false, "system file"},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM, true, false, true, false, true, false,
       "system directory"},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, false, false, false, true, true,
       false, "junction or directory link: never descended"},
      {FILE_ATTRIBUTE_REPARSE_POINT, false, false, false, true, true, false, "file link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const DirectoryEntry entry = entryOf("name", "", c.attributes);
    EXPECT_EQ(entry.isDirectory, c.directory);
    EXPECT_EQ(entry.isHidden, c.hidden);
    EXPECT_EQ(entry.isSystem, c.system);
    EXPECT_EQ(entry.isLink, c.link);
    EXPECT_EQ(admits(ListSelection::allButHidden, entry), c.allButHidden);
    EXPECT_EQ(admits(ListSelection::directories, entry), c.directories);
  }
  EXPECT_EQ(entryOf("a long name.ngp", "ALONGN~1.NGP", 0).shortName, "ALONGN~1.NGP");
}

TEST(VolumeRoot, DrivesSharesAndTheCurrentDrive) {
  struct Case {
    const char* path;
    const char* root;
    const char* why;
  };
  const Case cases[] = {
      {"c:*.ngp", "c:\\", "drive prefix without separator"},
      {"D:\\games\\*.ngp", "D:\\", "drive prefix with separator"},
      {"\\\\server\\share\\dir\\*.ngp", "\\\\server\\share\\", "share"},
      {"//server/share/*.ngp", "\\\\server\\share\\", "share written with slashes"},
      {"\\\\server\\share", "\\\\server\\share\\", "share root without separator"},
      {"\\\\server", "\\\\server\\\\", "no share: a root the query rejects"},
      {"\\games\\*.ngp", "", "root of the current drive"},
      {"*.ngp", "", "current directory"},
      {"1:*.ngp", "", "not a drive letter"},
      {"", "", "empty word"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(volumeRootOf(c.path), c.root) << c.path;
  }
}

// Sorts by byte value, so the expected lists must put "." first and upper case before lower:
// "Other.Ngp" comes ahead of "a long name.ngp". Duplicates stay, so an entry listed twice fails
// the comparison.
std::vector<std::string> namesOf(const std::vector<DirectoryEntry>& entries) {
  std::vector<std::string> names;
  for (const DirectoryEntry& entry : entries) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  return names;
}

using Win32FileSystemTest = Win32TreeTest;

TEST_F(Win32FileSystemTest, SelectionsFollowHiddenAndSystemAttributes) {
  std::vector<DirectoryEntry> all;
  fs_.listDirectory(root_, ListSelection::allButHidden, all);
  EXPECT_EQ(namesOf(all), (std::vector<std::string>{".", "..", "GAME.NGP", "Other.Ngp",
                                                      "a long name.ngp", "sub", "sys.ngp",
                                                      "sysdir"}));
  for (const DirectoryEntry& entry : all) {
    SCOPED_TRACE(entry.name);
    const bool directory = entry.name == "." || entry.name == ".." || entry.name == "sub" ||
                           entry.name == "sysdir";
    EXPECT_EQ(entry.isDirectory, directory);
    EXPECT_EQ(entry.isSystem, entry.name == "sys.ngp" || entry.name == "sysdir");
    EXPECT_FALSE(entry.isLink);
  }

  std::vector<DirectoryEntry> directories;
  fs_.listDirectory(root_, ListSelection::directories, directories);
  // The directories selection lets plain files through, so they are filtered out here; "sysdir" is
  // missing because the selection itself refuses system entries.
  std::vector<std::string> kept;
  for (const DirectoryEntry& entry : directories)
    if (entry.isDirectory) kept.push_back(entry.name);
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{".", "..", "sub"}));

  std::vector<DirectoryEntry> everything;
  fs_.listDirectory(root_, ListSelection::everything, everything);
  // The two more are "hidden.ngp" and "hid"; adding a hidden entry at the top of the tree changes
  // this count.
  EXPECT_EQ(everything.size(), all.size() + 2) << "hidden entries too";
}

TEST_F(Win32FileSystemTest, ShortNamesComeFromTheSystem) {
  std::vector<DirectoryEntry> entries;
  fs_.listDirectory(root_, ListSelection::allButHidden, entries);
  for (const DirectoryEntry& entry : entries) {
    SCOPED_TRACE(entry.name);
    if (entry.name == "GAME.NGP") {
      EXPECT_EQ(entry.shortName, "GAME.NGP");
    }
    if (entry.name == "a long name.ngp") {
      const std::string expected = systemShortName(root_ + entry.name);
      ASSERT_FALSE(expected.empty());
      // Were the two names equal, the next check could not tell a short name from the long one
      // copied over.
      EXPECT_NE(expected, entry.name);
      EXPECT_EQ(entry.shortName, expected);
      EXPECT_TRUE(isUpperCaseShortName(entry.shortName)) << entry.shortName;
    }
    // An empty short name is a valid result, for a long name to which the system gave no
    // alternate. The dot entries are left out because the 8.3 rules refuse a name with no base.
    if (!entry.shortName.empty() && entry.name != "." && entry.name != "..") {
      EXPECT_TRUE(isUpperCaseShortName(entry.shortName)) << entry.shortName;
    }
  }
}

TEST_F(Win32FileSystemTest, ListingTakesEveryFormOfTheDirectoryPart) {
  const std::vector<std::string> expected{".", "..", "deep.ngp"};
  // The first and last forms get a backslash before the "*", the middle two already end in a
  // separator and get none. The last also relies on names ignoring case.
  for (const std::string& dirPath : {dir_.path() + "\\sub", dir_.path() + "\\sub\\",
                                     dir_.path() + "/sub/", dir_.path() + "\\SUB"}) {
    SCOPED_TRACE(dirPath);
    std::vector<DirectoryEntry> entries;
    fs_.listDirectory(dirPath, ListSelection::allButHidden, entries);
    EXPECT_EQ(namesOf(entries), expected);
  }

  // "" and a drive colon alone: the current directory.
  char saved[MAX_PATH];
  ASSERT_GT(::GetCurrentDirectoryA(sizeof saved, saved), 0u);
  // The current directory belongs to the whole process, so it is put back before any result is
  // checked, and no ASSERT that could leave the test early stands in between.
  ASSERT_TRUE(::SetCurrentDirectoryA((dir_.path() + "\\sub").c_str()));
  std::vector<DirectoryEntry> current, drive;
  fs_.listDirectory("", ListSelection::allButHidden, current);
  // The two characters are a drive prefix such as "C:", searched as "C:*" with no backslash added;
  // "C:\\*" would list the drive's root instead.
  fs_.listDirectory(dir_.path().substr(0, 2), ListSelection::allButHidden, drive);
  ::SetCurrentDirectoryA(saved);
  EXPECT_EQ(namesOf(current), expected);
  EXPECT_EQ(namesOf(drive), expected);

  // listDirectory appends and never clears, so one vector can serve both calls: it stays empty
  // only if neither adds an entry.
  std::vector<DirectoryEntry> none;
  fs_.listDirectory(root_ + "missing\\", ListSelection::everything, none);
  fs_.listDirectory(root_ + "GAME.NGP\\", ListSelection::everything, none);
  EXPECT_TRUE(none.empty()) << "a missing directory and a file list nothing";
}

TEST_F(Win32FileSystemTest, PathExistsWithTrailingSeparators) {
  struct Case {
    std::string path;
    bool expected;
    const char* why;
  };
  const std::string drive = dir_.path().substr(0, 2);
  // One trailing separator is dropped before the query, so "GAME.NGP\\" is asked as "GAME.NGP". It
  // stays in "\\", which is a single character, and after a drive colon, where dropping it would
  // ask about the drive's current directory.
  const Case cases[] = {
      {root_ + "GAME.NGP", true, "file"},
      {root_ + "game.ngp", true, "names ignore case"},
      {root_ + "GAME.NGP\\", true, "file with one trailing backslash"},
      {root_ + "GAME.NGP/", true, "file with one trailing slash"},
      {root_ + "hidden.ngp", true, "hidden file"},
      {root_ + "hid", true, "hidden directory"},
      {root_ + "sub\\", true, "directory with separator"},
      {root_ + "missing.ngp", false, "missing"},
      {root_ + "GAME.NGP\\x", false, "below a file"},
      {"", false, "empty path"},
      {"\\", true, "root of the current drive"},
      {drive + "\\", true, "drive root"},
      {drive, true, "drive's current directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(fs_.pathExists(c.path), c.expected) << c.path;
  }
}

TEST_F(Win32FileSystemTest, VolumesAndCase) {
  EXPECT_EQ(fs_.volumeSupportsLongNames(root_ + "*.ngp"), std::optional<bool>(true));
  // A drive letter no volume is mapped to: the query fails.
  const DWORD drives = ::GetLogicalDrives();
  // Bit 0 of the mask is drive A, so 'Y' tests bit 24. The first unmapped letter going down to 'E'
  // is used; when all are mapped, the nullopt case is not exercised.
  for (char letter = 'Y'; letter > 'D'; --letter) {
    if (drives & (1u << (letter - 'A'))) continue;
    EXPECT_EQ(fs_.volumeSupportsLongNames(std::string(1, letter) + ":*.ngp"), std::nullopt);
    break;
  }
  EXPECT_TRUE(fs_.namesIgnoreCase());
  EXPECT_TRUE(fs_.hasShortNames());
}

TEST_F(Win32FileSystemTest, ReadFileIsBinaryAndGivesIdentities) {
  // The length is passed because construction from a bare pointer would stop at the embedded zero
  // byte. The literal is split after \x1a since the "a" of "after" would be taken as another hex
  // digit.
  const std::string bytes("line\r\nend\n\x1a" "after\0zero\x1a", 23);
  const std::string path = dir_.writeFile("binary.rsp", bytes);
  std::string contents;
  FileIdentity first, again, other;
  ASSERT_TRUE(fs_.readFile(path, contents, first));
  EXPECT_EQ(contents, bytes) << "no line-end or Ctrl-Z translation";
  ASSERT_TRUE(fs_.readFile(root_ + "BINARY.RSP", contents, again));
  EXPECT_EQ(first, again) << "one file by two names";
  ASSERT_TRUE(fs_.readFile(root_ + "GAME.NGP", contents, other));
  EXPECT_EQ(contents, "game");
  EXPECT_FALSE(first == other);

  // Contents are cleared before the file is opened, so old text never survives a failed read. A
  // directory does open, because of FILE_FLAG_BACKUP_SEMANTICS, and is then refused by its
  // attributes.
  contents = "stale";
  EXPECT_FALSE(fs_.readFile(root_ + "sub", contents, other)) << "a directory";
  EXPECT_TRUE(contents.empty());
  EXPECT_FALSE(fs_.readFile(root_ + "missing", contents, other));
  EXPECT_FALSE(fs_.readFile("", contents, other));
}

}  // namespace
}  // namespace romid
