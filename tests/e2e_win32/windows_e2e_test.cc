// romid.exe end to end on a Windows file system: command lines given to the
// child byte for byte, fixtures with hidden and system attributes and the
// system's own short names.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "app/options.h"
#include "support/archive_builder.h"
#include "support/run_binary.h"
#include "support/rom_image.h"
#include "support/run_binary_win32.h"

namespace romid {
namespace {

// A header that passes the validity test, padded to size bytes.
std::string rom(const std::string& title, std::uint16_t catalog, bool colour, std::size_t size,
                const std::string& preamble = "") {
  // The colour flag becomes type byte 0x10, which the JSON cases below see as "type":16. Bytes
  // that the header leaves unset up to size are filled with 0xFF.
  return romImage({.title = title, .catalogue = catalog, .type = static_cast<unsigned char>(colour ? 0x10 : 0x00),
                   .preamble = preamble},
                  size, '\xFF');
}

// The summary line as the console gets it: a text stream, so CR LF.
std::string line(const std::string& name, const std::string& title, int catalog, bool colour,
                 int megabits) {
  // Callers pass megabits by hand, at 131072 bytes each: 262144 bytes give 2, and a bare 64-byte
  // header gives 0.
  return "romid: " + name + ": \"" + title + "\" (#" + std::to_string(catalog) + ") " +
         (colour ? "Colour" : "Black/White") + " " + std::to_string(megabits) + " Mbit, Ver 1\r\n";
}

class WindowsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stored in capitals on purpose: this name is its own short form, so a lower-case pattern
    // reports it as game.ngp while a name typed in full keeps its capitals.
    dir_.writeFile("GAME.NGP", rom("GAME", 1, true, 2 * 131072));
    // Mixed case, so it is not its own short form and is listed unchanged.
    dir_.writeFile("Other.Ngp", rom("OTHER", 2, false, 64));
    dir_.writeFile("my game.ngp", rom("MY GAME", 3, true, 64));
    dir_.writeFile("a long name.ngp", rom("LONG", 4, true, 64));
    markAttributes(dir_.writeFile("hidden.ngp", rom("HIDDEN", 5, true, 64)), FILE_ATTRIBUTE_HIDDEN);
    markAttributes(dir_.writeFile("sys.ngp", rom("SYSTEM", 6, true, 64)), FILE_ATTRIBUTE_SYSTEM);
    // The text is 65 bytes long, one more than a header, so it is rejected for its contents and
    // not for being too short.
    dir_.writeFile("notes.txt", "Not a ROM, though long enough to hold all 64 bytes of a header.\r\n");
    dir_.writeFile("sub\\deep.ngp", rom("DEEP", 7, true, 64));
    // Each of the two marked directories holds a valid ROM, so wrongly descending into one would
    // show up as an extra output line.
    markAttributes(dir_.mkdir("hid"), FILE_ATTRIBUTE_HIDDEN);
    dir_.writeFile("hid\\inhid.ngp", rom("INHID", 8, true, 64));
    markAttributes(dir_.mkdir("sysdir"), FILE_ATTRIBUTE_SYSTEM);
    dir_.writeFile("sysdir\\insys.ngp", rom("INSYS", 9, true, 64));
  }

  RunResult run(const std::string& commandLine,
                const std::vector<std::pair<std::string, std::string>>& environment = {}) {
    return runRomidCommandLine(commandLine, dir_.path(), environment);
  }

  TempDir dir_;
};

TEST_F(WindowsEndToEnd, UsageGoesOutWithCrLf) {
  for (const char* commandLine : {"", "   ", "\t"}) {
    SCOPED_TRACE(std::string("[") + commandLine + "]");
    RunResult result = run(commandLine);
    std::string expected;
    // usageText is an array of lines closed by a null pointer. The entries carry no line end, so
    // CR LF is added to each.
    for (const char* const* text = usageText; *text != nullptr; ++text)
      expected += std::string(*text) + "\r\n";
    EXPECT_EQ(result.standardOutput, expected);
    EXPECT_EQ(result.standardError, "");
    EXPECT_EQ(result.exitStatus, 0);
  }
}

TEST_F(WindowsEndToEnd, RomidExpandsWhatTheShellPassesThrough) {
  // The order is that of byte values: O (0x4F) comes before a (0x61), and then a, g, m and s
  // follow. The my game and sys lines are left to the cases, because sub\deep.ngp has to fall
  // between them in the descent case.
  const std::string others = line("Other.Ngp", "OTHER", 2, false, 0) +
                             line("a long name.ngp", "LONG", 4, true, 0) +
                             line("game.ngp", "GAME", 1, true, 2);
  struct Case {
    std::string commandLine;
    std::vector<std::pair<std::string, std::string>> environment;
    std::string out;
    std::string err;
    // Used for the trace alone, so that a failure tells which rule was broken.
    const char* why;
  };
  // A pattern in lower case ignores case, so *.ngp also finds Other.Ngp and GAME.NGP. One with
  // capitals does not, so *.NGP finds GAME.NGP alone and reports it unfolded. With FNCASE set,
  // *.ngp loses both of those files, since neither matches it letter for letter. Single quotes
  // protect a pattern as double quotes do, and a pattern without a match is tried as a file name.
  const Case cases[] = {
      {"*.ngp", {}, others + line("my game.ngp", "MY GAME", 3, true, 0) +
                        line("sys.ngp", "SYSTEM", 6, true, 0),
       "", "its own short form folded, hidden left out, system kept"},
      {"*.NGP", {}, line("GAME.NGP", "GAME", 1, true, 2), "", "upper case minds case"},
      {"\"*.ngp\" '*.ngp'", {}, "",
       "romid: unable to open input file: *.ngp\r\n\r\n"
       "romid: unable to open input file: *.ngp\r\n\r\n",
       "a quoted pattern reaches the driver as it is"},
      {"\"my game.ngp\" my\" \"game.ngp", {},
       line("my game.ngp", "MY GAME", 3, true, 0) + line("my game.ngp", "MY GAME", 3, true, 0), "",
       "quoted sections join with unquoted bytes"},
      {"...\\*.ngp", {}, others + line("my game.ngp", "MY GAME", 3, true, 0) +
                             line("sub\\deep.ngp", "DEEP", 7, true, 0) +
                             line("sys.ngp", "SYSTEM", 6, true, 0),
       "", "descent joins with the backslash, skips hidden and system directories"},
      {"*.txt", {}, "", "romid: notes.txt: is NOT a valid NGP rom\r\n", "complaints CR LF too"},
      {"*.ngp", {{"fncase", "Y"}}, line("a long name.ngp", "LONG", 4, true, 0) +
                                       line("my game.ngp", "MY GAME", 3, true, 0) +
                                       line("sys.ngp", "SYSTEM", 6, true, 0),
       "", "FNCASE, named in any case: nothing folded, every comparison minds case"},
      {"missing.ngp x*", {}, "",
       "romid: unable to open input file: missing.ngp\r\n\r\n"
       "romid: unable to open input file: x*\r\n\r\n",
       "no match: the word itself"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + " [" + c.commandLine + "]");
    RunResult result = run(c.commandLine, c.environment);
    EXPECT_EQ(result.standardOutput, c.out);
    EXPECT_EQ(result.standardError, c.err);
    // The status stays 0 even in the cases where a file cannot be opened or is not a ROM, so
    // failures have to be read from standard error.
    EXPECT_EQ(result.exitStatus, 0);
  }
}

// The options are cut off the one command-line string by the same word
// rules; the rest reaches the gathering as it stood.
TEST_F(WindowsEndToEnd, LeadingOptionsOffTheCommandLine) {
  // Help and version texts use a bare LF, while the child writes them through a text stream. Each
  // LF becomes CR LF, so "a\nb" is expected as a, CR, LF, b.
  const auto crlf = [](const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  // The values follow from the fixture: type 16 is the colour byte 0x10, and 262144 bytes divided
  // by 131072 give mbit 2.
  const std::string gameJson =
      "{\"name\":\"GAME.NGP\",\"status\":\"ok\",\"title\":\"GAME\",\"catalogue\":1,\"version\":1,"
      "\"type\":16,\"start_address\":2097152,\"console\":\"colour\",\"size\":262144,\"mbit\":2}\r\n";
  // The complaint expected when --json is taken as a file name. It holds only while no such file
  // exists, so the fixture that creates one comes after the loop.
  const std::string unopenableJson = "romid: unable to open input file: --json\r\n\r\n";
  struct Case {
    std::string commandLine;
    std::string out;
    std::string err;
    const char* why;
  };
  // Options count only at the front. In "-- --json" the first word is consumed as the end mark and
  // the second is opened as a file; in "GAME.NGP --json" the name has already ended the options,
  // so GAME.NGP also gets the plain line and not JSON.
  const Case cases[] = {
      {"--json GAME.NGP", gameJson, "", "JSON Lines end in CR LF"},
      {"  --json\t \"GAME.NGP\"", gameJson, "", "blanks around, the rest keeps its quotes"},
      {"\"--json\" GAME.NGP", gameJson, "", "a quoted option word is the same word"},
      {"--json \"my game.ngp\" *.txt",
       "{\"name\":\"my game.ngp\",\"status\":\"ok\",\"title\":\"MY GAME\",\"catalogue\":3,\"version\":1,"
       "\"type\":16,\"start_address\":2097152,\"console\":\"colour\",\"size\":64,\"mbit\":0}\r\n"
       "{\"name\":\"notes.txt\",\"status\":\"not_rom\"}\r\n",
       "", "names and patterns after the options"},
      {"--help", crlf(helpText()), "", "--help"},
      {"--version", crlf(versionText()), "", "--version"},
      {"-- --json", "", unopenableJson, "-- ends them"},
      {"GAME.NGP --json", line("GAME.NGP", "GAME", 1, true, 2), unopenableJson, "after a name, a name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.why) + " [" + c.commandLine + "]");
    RunResult result = run(c.commandLine);
    EXPECT_EQ(result.standardOutput, c.out);
    EXPECT_EQ(result.standardError, c.err);
    EXPECT_EQ(result.exitStatus, 0);
  }
  // A file named like an option is a name.
  dir_.writeFile("--json", rom("FILE", 10, true, 64));
  // The same words gave JSON in the first case above. Now that a file called --json exists, the
  // word is read as its name and both files get plain summary lines.
  RunResult result = run("--json GAME.NGP");
  EXPECT_EQ(result.standardOutput, line("--json", "FILE", 10, true, 0) + line("GAME.NGP", "GAME", 1, true, 2));
  EXPECT_EQ(result.standardError, "");
}

TEST_F(WindowsEndToEnd, ProgramWordWithBlanksIsSkippedWhole) {
  // romid.exe copied under a directory whose name holds a blank and an
  // apostrophe: wrongly split, a piece of it would become a file name.
  const std::string tools = dir_.mkdir("my 'tools");
  // The path goes to runCommandLine twice: bare as the program to start, and quoted as the first
  // word of the command line, which the child must skip.
  const std::string program = tools + "\\romid.exe";
  ASSERT_TRUE(::CopyFileA(romidExecutable().c_str(), program.c_str(), FALSE));
  RunResult result = runCommandLine(program, "\"" + program + "\" GAME.NGP", dir_.path());
  EXPECT_EQ(result.standardOutput, line("GAME.NGP", "GAME", 1, true, 2));
  EXPECT_EQ(result.standardError, "");

  // The words may follow the closing quote without a blank.
  result = runCommandLine(program, "\"" + program + "\"GAME.NGP", dir_.path());
  EXPECT_EQ(result.standardOutput, line("GAME.NGP", "GAME", 1, true, 2));
}

TEST_F(WindowsEndToEnd, ResponseFilesAreReadInBinary) {
  // CR LF ends each word, quotes hold the blank together and *.txt is expanded. The closing Ctrl-Z
  // must not turn into a name of its own, which would add a complaint to standard error.
  dir_.writeFile("list.rsp", "GAME.NGP\r\n\"my game.ngp\"\r\n*.txt\r\n\x1a");
  // The length is given because the plain constructor would stop at the first NUL: 11 bytes of
  // name, a NUL, 5 bytes of pattern and a NUL make 18.
  dir_.writeFile("zero.rsp", std::string("my game.ngp\0*.ngp\0", 18));
  RunResult result = run("@list.rsp @zero.rsp");
  // Output follows the order of the response files, and my game.ngp appears twice because repeats
  // are kept. In the NUL-separated list *.ngp is taken literally, hence the complaint below about
  // a file of that name.
  EXPECT_EQ(result.standardOutput, line("GAME.NGP", "GAME", 1, true, 2) +
                                       line("my game.ngp", "MY GAME", 3, true, 0) +
                                       line("my game.ngp", "MY GAME", 3, true, 0));
  EXPECT_EQ(result.standardError,
            "romid: notes.txt: is NOT a valid NGP rom\r\n"
            "romid: unable to open input file: *.ngp\r\n\r\n");
}

TEST_F(WindowsEndToEnd, RomFilesAreReadInBinary) {
  // CR LF and Ctrl-Z in the header: a text-mode read would stop short.
  dir_.writeFile("binary.ngp", rom("BINARY", 10, true, 3 * 131072, "\r\n\x1a\r\n\x1a"));
  RunResult result = run("binary.ngp");
  // The 3 Mbit stand for 393216 bytes, so the size was not cut at the first Ctrl-Z either.
  EXPECT_EQ(result.standardOutput, line("binary.ngp", "BINARY", 10, true, 3));
  EXPECT_EQ(result.standardError, "");
}

TEST_F(WindowsEndToEnd, ZipAndGzipMembersAreRead) {
  const std::string two = makeZip({{"games/game.ngp", rom("ZIPPED", 11, true, 2 * 131072)},
                                   {"readme.txt", "Two dumps, or one and a note.\r\n"}});
  dir_.writeFile("set.zip", two);
  // A local header has 30 fixed bytes, and the name games/game.ngp adds 14. Cutting at 40 of those
  // 44 ends the file inside the name, which gives the truncated header message.
  dir_.writeFile("cut.zip", two.substr(0, 40));
  // The name stored in the gzip header, not the name of the .gz file, becomes the part after the
  // slash in the report.
  dir_.writeFile("one.gz", gzipBytes(rom("GZIPPED", 12, false, 64), "one.ngp"));
  RunResult result = run("set.zip cut.zip one.gz");
  EXPECT_EQ(result.standardOutput, line("set.zip/games/game.ngp", "ZIPPED", 11, true, 2) +
                                       line("one.gz/one.ngp", "GZIPPED", 12, false, 0));
  // readme.txt holds 31 bytes, too few for a header, so it fails as a read error where the longer
  // notes.txt is called not valid. #2 is its place in the archive. The damaged archive does not
  // keep one.gz from being read.
  EXPECT_EQ(result.standardError,
            "romid: error reading NGP header in file: set.zip/readme.txt (#2)\r\n"
            "romid: cut.zip: cannot read archive: Truncated ZIP file header\r\n");
  EXPECT_EQ(result.exitStatus, 0);
}

TEST_F(WindowsEndToEnd, ShortNamesAndDrivePrefixes) {
  const std::string shortName = systemShortName(dir_.path() + "\\a long name.ngp");
  // Short names can be switched off for a volume. The two assertions stop the test there, since
  // the expectations below would mean nothing without a distinct short name.
  ASSERT_FALSE(shortName.empty());
  ASSERT_NE(shortName, "a long name.ngp");
  std::string folded = shortName;
  // The cast to unsigned char is needed because tolower is undefined for negative values. A short
  // name such as ALONGN~1.NGP becomes alongn~1.ngp.
  for (char& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  // The system's short name opens the file and is reported as written.
  RunResult result = run(shortName);
  // A short name typed in full keeps its case; folding applies to names that come from a listing,
  // as in the next run.
  EXPECT_EQ(result.standardOutput, line(shortName, "LONG", 4, true, 0));

  // Long names off: the listing gives short names, which are their own
  // short form and so are turned to lower case.
  result = run("a*.ngp o*", {{"LFN", "n"}});
  EXPECT_EQ(result.standardOutput,
            line(folded, "LONG", 4, true, 0) + line("other.ngp", "OTHER", 2, false, 0));

  // A drive prefix lists that drive's current directory and stays in front.
  const std::string drive = dir_.path().substr(0, 2);
  // A path without a drive letter, such as a network share, would make the prefix cases
  // meaningless.
  ASSERT_EQ(drive[1], ':');
  // The same file is matched twice: the lower-case pattern folds its name and the upper-case one
  // does not, both with the drive in front.
  result = run(drive + "g*.ngp " + drive + "*.NGP");
  EXPECT_EQ(result.standardOutput,
            line(drive + "game.ngp", "GAME", 1, true, 2) + line(drive + "GAME.NGP", "GAME", 1, true, 2));
  EXPECT_EQ(result.standardError, "");
}

}  // namespace
}  // namespace romid

namespace romid {
namespace {

// Many names, complaints and a device among them: with eight threads
// reading ahead, the same bytes as with one.
TEST(WindowsThreads, SameOutputWithAnyThreadCount) {
  TempDir dir;
  // Numbering from 100 to 219 keeps each name three digits wide, so sorting by bytes equals
  // sorting by number.
  for (int i = 0; i < 120; ++i)
    dir.writeFile("many\\g" + std::to_string(100 + i) + ".ngp", rom("G" + std::to_string(i), i, true, 64));
  // Ten bytes are too few for a header, so this file puts a complaint in the middle of the
  // wildcard's results.
  dir.writeFile("many\\short.ngp", "0123456789");
  const std::string program = romidExecutable();
  // The words mix quick failures with real reads: a missing file, the NUL device and the directory
  // many itself. The second pattern names g100 to g199 again, so the same files are read twice in
  // one run.
  const std::string names = " many\\*.ngp missing.ngp NUL many\\g1*.ngp many";
  const RunResult one = runCommandLine(program, "\"" + program + "\" --threads 1" + names, dir.path());
  EXPECT_EQ(one.exitStatus, 0);
  // g219 is the last file made (i = 119). Finding it shows that the reference run got through the
  // whole pattern; otherwise two equally short outputs could pass as equal.
  EXPECT_NE(one.standardOutput.find("romid: many\\g219.ngp: \"G119\""), std::string::npos);
  for (const char* threads : {"8", "64"}) {
    SCOPED_TRACE(threads);
    const RunResult many =
        runCommandLine(program, "\"" + program + "\" --threads " + threads + names, dir.path());
    EXPECT_EQ(many.exitStatus, 0);
    // Comparing inside EXPECT_TRUE keeps a failure readable: it prints the first 2000 bytes and
    // not both outputs in full.
    EXPECT_TRUE(many.standardOutput == one.standardOutput) << many.standardOutput.substr(0, 2000);
    EXPECT_EQ(many.standardError, one.standardError);
  }
}

}  // namespace
}  // namespace romid
