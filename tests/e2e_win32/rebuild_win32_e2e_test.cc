// romid.exe --rebuild on a Windows file system: plain files and zips, the
// names Windows cannot hold, an existing file, and the folder's lock.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/read_file.h"
#include "support/rom_image.h"
#include "support/run_binary.h"
#include "support/run_binary_win32.h"
#include "verify/digest.h"

namespace romid {
namespace {

// A text DAT of one system whose games each hold one ROM: {game, rom, bytes}.
std::string textDat(const std::vector<std::vector<std::string>>& entries) {
  std::string dat = "clrmamepro (\n name \"Pocket\"\n)\n";
  for (const auto& e : entries) {
    // Size, CRC and SHA-1 are all computed from the bytes passed in, so the DAT agrees with a
    // fixture built from the same string. Names go between the quotes unescaped, so a name holding
    // a double quote would end its field early.
    const Digests d = digestOf(e[2]);
    dat += "game (\n name \"" + e[0] + "\"\n rom ( name \"" + e[1] + "\" size " +
           std::to_string(e[2].size()) + " crc " + crc32Hex(d.crc32) + " sha1 " +
           lowerHex(d.sha1.data(), 20) + " )\n)\n";
  }
  return dat;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

class WindowsRebuild : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string a = romImage({.title = "GAME A"}, 4096, '\x5A');
  const std::string b = romImage({.title = "GAME B"}, 2048, '\x33');
  void SetUp() override {
    dir.writeFile("a.ngc", a);
    dir.writeFile("b.ngc", b);
    // The DAT's names differ from the file names on disk, so an output called Game A.ngc can only
    // have got its name from the DAT.
    dir.writeFile("p.dat", textDat({{"Game A", "Game A.ngc", a}, {"Game B", "Game B.ngc", b}}));
  }
  RunResult run(const std::string& words) {
    return runRomidCommandLine("--dat p.dat " + words, dir.path());
  }
};

TEST_F(WindowsRebuild, PlainFilesZipsAndAnExistingFile) {
  RunResult r = run("--rebuild out a.ngc b.ngc");
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  EXPECT_TRUE(has(r.standardOutput, "    -> out/Pocket/Game A.ngc\r\n")) << r.standardOutput;
  EXPECT_EQ(readFileBytes(dir.path() + "\\out\\Pocket\\Game A.ngc"), a);
  // Relies on the run above having left the same bytes at the target. The repeat must report them
  // as present.
  r = run("--rebuild out a.ngc");
  EXPECT_TRUE(has(r.standardOutput, "    -> out/Pocket/Game A.ngc (already there)\r\n"));
  // Puts different bytes where Game B belongs. The run must name the conflict, exit with 1 and
  // leave those bytes as they were.
  dir.writeFile("other\\Pocket\\Game B.ngc", "not it");
  r = run("--rebuild other b.ngc");
  EXPECT_TRUE(has(r.standardError, "romid: b.ngc: not rebuilt: other/Pocket/Game B.ngc exists and differs"))
      << r.standardError;
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(readFileBytes(dir.path() + "\\other\\Pocket\\Game B.ngc"), "not it");
  r = run("--rebuild zips --zip a.ngc b.ngc");
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  EXPECT_TRUE(has(r.standardOutput, "-> zips/Pocket/Game A.zip\r\n")) << r.standardOutput;
  // Only the four-byte signature of a zip's first local header is compared.
  EXPECT_EQ(readFileBytes(dir.path() + "\\zips\\Pocket\\Game A.zip").substr(0, 4), "PK\x03\x04");
  r = run("--rebuild zips --zip a.ngc b.ngc");
  EXPECT_TRUE(has(r.standardOutput, "-> zips/Pocket/Game B.zip (already there)\r\n"));
}

TEST_F(WindowsRebuild, NamesWindowsCannotHoldAreRefused) {
  // Device names in mixed case, with and without an extension, then a colon, a trailing dot, a
  // trailing blank and a wildcard.
  for (const char* name : {"CON", "com1.ngc", "a:b", "x.", "y ", "q?", "Nul.txt"}) {
    SCOPED_TRACE(name);
    // The game name G is harmless and the bytes match a.ngc, which leaves the ROM name as the one
    // reason to refuse.
    dir.writeFile("u.dat", textDat({{"G", name, a}}));
    const RunResult r = runRomidCommandLine("--dat u.dat --rebuild out a.ngc", dir.path());
    EXPECT_TRUE(has(r.standardError, std::string("romid: a.ngc: not rebuilt: unsafe name in DAT: \"") +
                                         name + "\""))
        << r.standardError;
    EXPECT_EQ(r.exitStatus, 1);
  }
}

TEST_F(WindowsRebuild, SecondRunIsRefused) {
  // OPEN_ALWAYS creates a missing file but not a missing folder, so out must exist first.
  dir.mkdir("out");
  // Every share mode is granted, so another process is not turned away by a sharing violation on
  // open. Only the byte-range lock below stands in its way.
  HANDLE lock = ::CreateFileA((dir.path() + "\\out\\.romid-lock").c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  // A zeroed OVERLAPPED starts the range at offset 0, and the two MAXDWORD halves stretch it over
  // the largest length. The lock lasts as long as the handle, which therefore stays open until the
  // child has finished.
  OVERLAPPED whole{};
  ASSERT_TRUE(::LockFileEx(lock, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole));
  const RunResult r = run("--rebuild out a.ngc");
  EXPECT_TRUE(has(r.standardError, "romid: out: in use by another romid run")) << r.standardError;
  EXPECT_EQ(r.standardOutput, "");
  EXPECT_EQ(r.exitStatus, 1);
  ::CloseHandle(lock);
}

}  // namespace
}  // namespace romid
