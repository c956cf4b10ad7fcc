// romid --dat ... --rebuild DIR end to end on collections the tests make:
// what is written and where, from files and archives; what is never written
// (unsafe names, links planted in DIR, existing files); the lock, leftovers,
// full and read-only file systems, the dry run, the usage errors, and runs
// killed at random moments.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "support/archive_builder.h"
#include "support/read_file.h"
#include "support/rom_image.h"
#include "support/run_binary.h"
#include "support/test_options.h"
#include "support/tree_listing.h"
#include "verify/digest.h"

namespace romid {
namespace {

// Entries that share a game value together form one game. The bytes field does not go into the DAT
// itself: the size and digests are worked out from it, so an entry matches exactly the file
// written with the same bytes.
struct DatEntry {
  std::string game;
  std::string rom;
  std::string bytes;
};

// Only what would end element text or a double-quoted attribute is replaced. Control bytes pass
// through unchanged, and XML 1.0 does not allow those, so names that hold them go through
// textDatOf instead.
std::string xmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// An XML DAT of system with each entry a ROM of its game, games in order of
// first appearance.
std::string datOf(const std::string& system, const std::vector<DatEntry>& entries) {
  std::string xml = "<?xml version=\"1.0\"?>\n<datafile><header><name>" + xmlEscaped(system) +
                    "</name></header>\n";
  std::vector<std::string> games;
  // The linear search keeps the order of first appearance, which a set would lose. The order
  // matters because the zip tests expect their output lines in it.
  for (const DatEntry& e : entries)
    if (std::find(games.begin(), games.end(), e.game) == games.end()) games.push_back(e.game);
  for (const std::string& game : games) {
    xml += "<game name=\"" + xmlEscaped(game) + "\">\n";
    // The entries are scanned again for each game, so the ROMs of one game need not stand next to
    // each other in the list.
    for (const DatEntry& e : entries) {
      if (e.game != game) continue;
      const Digests d = digestOf(e.bytes);
      xml += " <rom name=\"" + xmlEscaped(e.rom) + "\" size=\"" + std::to_string(e.bytes.size()) +
             "\" crc=\"" + crc32Hex(d.crc32) + "\" sha1=\"" + lowerHex(d.sha1.data(), 20) + "\"/>\n";
    }
    xml += "</game>\n";
  }
  return xml + "</datafile>\n";
}

// The same as a text DAT, whose quoted names may hold any byte but '"'.
std::string textDatOf(const std::string& system, const DatEntry& e) {
  // Names go in unescaped, so a '"' in one would end its string early. The text is joined as
  // std::string, so a NUL byte inside a name survives into the file.
  const Digests d = digestOf(e.bytes);
  return "clrmamepro (\n name \"" + system + "\"\n)\ngame (\n name \"" + e.game +
         "\"\n rom ( name \"" + e.rom + "\" size " + std::to_string(e.bytes.size()) + " crc " +
         crc32Hex(d.crc32) + " sha1 " + lowerHex(d.sha1.data(), 20) + " )\n)\n";
}

// Builds a dump whose first 64 bytes are the header romImage makes and whose rest is a pattern.
// Titles reach the pattern only through their length, so "GAME A" and "GAME B" have the same body
// and differ only in the first 64 bytes.
std::string dump(const std::string& title, std::size_t size = 4096) {
  std::string bytes = romImage({.title = title}, size);
  // For a six-letter title, byte 64 becomes 64 * 131 + 6 = 8390, which is 198 modulo 256. As 131
  // is odd, the pattern runs through all 256 values before it repeats.
  for (std::size_t i = 64; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + title.size());
  return bytes;
}

// Each test gets a fresh object, and so a folder of its own with the DAT and the three dumps.
// Tests may plant, overwrite or remove files in it without touching one another.
class RebuildEndToEnd : public ::testing::Test {
 protected:
  TempDir dir;
  const std::string a = dump("GAME A"), b = dump("GAME B"), c = dump("GAME C");

  void SetUp() override {
    // The DAT lists a and b but not c, so c.ngc is the input that has a valid header and no match.
    dir.writeFile("pocket.dat", datOf("Pocket", {{"Game A", "Game A.ngc", a},
                                                 {"Game B", "Game B.ngc", b}}));
    dir.writeFile("a.ngc", a);
    dir.writeFile("b.ngc", b);
    dir.writeFile("c.ngc", c);
  }
  // Runs romid inside dir, so the relative names given here come back unchanged in the expected
  // messages, as in "out/Pocket/Game A.ngc". The options go after the DAT and the target but
  // before the names.
  RunResult rebuild(std::vector<std::string> names, std::vector<std::string> options = {}) {
    std::vector<std::string> args{"--dat", "pocket.dat", "--rebuild", "out"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), names.begin(), names.end());
    return runRomid(args, dir.path());
  }
};

TEST_F(RebuildEndToEnd, WritesEachMatchUnderItsCatalogueName) {
  // The unmatched dump stands between the two matches, which shows that the lines follow the order
  // of the arguments and that a dump outside the DAT leaves the status at 0.
  const RunResult r = rebuild({"a.ngc", "c.ngc", "b.ngc"});
  EXPECT_EQ(r.standardOutput,
            summaryLine("a.ngc", "GAME A") + "    = Game A [Pocket]\n    -> out/Pocket/Game A.ngc\n" +
                summaryLine("c.ngc", "GAME C") + "    not in DAT [Pocket]\n" +
                summaryLine("b.ngc", "GAME B") + "    = Game B [Pocket]\n    -> out/Pocket/Game B.ngc\n"
                "Pocket: 2 of 2 games complete, 0 incomplete, 0 missing; 2 matched (0 verified), 0 bad dumps, "
                "0 mismatched, 1 not in DAT, 0 unreadable\n"
                "rebuilt: 2 written, 0 already there, 0 differ, 0 unsafe names, 0 failed\n");
  EXPECT_EQ(r.standardError, "");
  EXPECT_EQ(r.exitStatus, 0);
  // The lock file stays behind after a finished run, so the listings of rebuilt folders in these
  // tests include it.
  EXPECT_EQ(treeOf(dir.path() + "/out"),
            (std::vector<std::string>{".romid-lock", "Pocket/", "Pocket/Game A.ngc", "Pocket/Game B.ngc"}));
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/Game A.ngc"), a);
  EXPECT_EQ(readFileBytes(dir.path() + "/a.ngc"), a) << "the input is untouched";
}

// One input here satisfies two games, so it has to end up under two names with the same bytes. The
// three cases differ in where the bytes are held between reading and writing.
TEST_F(RebuildEndToEnd, SharedRomIsWrittenForEveryGame) {
  // Past 4 MiB an item's bytes wait in a temporary of DIR: copied to one
  // destination, moved to the other.
  const std::string big = dump("BIG", 5 * 1024 * 1024 + 3);
  dir.writeFile("big.ngc", big);
  const struct {
    std::string name, bytes, piped;
    const char* why;
  } cases[] = {
      {"a.ngc", a, "", "held in memory"},
      {"big.ngc", big, "", "kept in DIR past the bound"},
      {"/dev/stdin", big, big, "a pipe kept in DIR past the bound"},
  };
  // Inside the loop c is the case and hides the fixture's dump of the same name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Without this the second and third cases would meet the files of the one before and report
    // something other than "written".
    std::filesystem::remove_all(dir.path() + "/out");
    dir.writeFile("shared.dat", datOf("Pocket", {{"One", "one.ngc", c.bytes}, {"Two", "two.ngc", c.bytes}}));
    const RunResult r =
        runRomid({"--json", "--dat", "shared.dat", "--rebuild", "out", c.name}, dir.path(), {}, c.piped);
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_EQ(treeOf(dir.path() + "/out"), (std::vector<std::string>{".romid-lock", "Pocket/", "Pocket/one.ngc",
                                                                     "Pocket/two.ngc"}));
    EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/one.ngc"), c.bytes);
    EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/two.ngc"), c.bytes);
    // The JSON record puts the first destination under "rebuild" and the further ones in the
    // "rebuild_also" array, in the order of the games in the DAT.
    EXPECT_NE(r.standardOutput.find(
                  "\"rebuild\":{\"path\":\"out/Pocket/one.ngc\",\"result\":\"written\",\"reason\":null},"
                  "\"rebuild_also\":[{\"path\":\"out/Pocket/two.ngc\",\"result\":\"written\",\"reason\":null}]"),
              std::string::npos) << r.standardOutput;
    // The total counts destinations and not inputs: one dump written to two places gives 2.
    EXPECT_NE(r.standardOutput.find("{\"rebuilt\":{\"written\":2,"), std::string::npos);
  }
}

// In a software list the folders come from the name attributes, "ngpc" and "gamea", and not from
// the descriptions "Pocket" and "Game A (World)". With --zip the game's folder becomes one
// archive, gamea.zip.
TEST_F(RebuildEndToEnd, SoftwareListLayout) {
  // datOf writes the datafile form only, so the ROM elements of the software list are put together
  // here. The names are not escaped, which is enough for a.bin and b.bin.
  const auto rom = [](const std::string& name, const std::string& bytes) {
    const Digests d = digestOf(bytes);
    return "<rom name=\"" + name + "\" size=\"" + std::to_string(bytes.size()) + "\" crc=\"" +
           crc32Hex(d.crc32) + "\" sha1=\"" + lowerHex(d.sha1.data(), 20) + "\"/>";
  };
  dir.writeFile("list.xml", "<?xml version=\"1.0\"?>\n<softwarelist name=\"ngpc\" description=\"Pocket\">\n"
                            "<software name=\"gamea\"><description>Game A (World)</description><part "
                            "name=\"cart\"><dataarea name=\"rom\">" + rom("a.bin", a) + rom("b.bin", b) +
                            "</dataarea></part></software>\n</softwarelist>\n");
  RunResult r = runRomid({"--dat", "list.xml", "--rebuild", "out", "a.ngc", "b.ngc"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  EXPECT_EQ(treeOf(dir.path() + "/out"), (std::vector<std::string>{".romid-lock", "ngpc/", "ngpc/gamea/",
                                                                   "ngpc/gamea/a.bin", "ngpc/gamea/b.bin"}));
  // A second target folder is used, so its listing shows only what the --zip run made.
  r = runRomid({"--dat", "list.xml", "--rebuild", "zips", "--zip", "a.ngc", "b.ngc"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  // The leading newline pins the arrow to the start of the line. A zip belongs to a game, so its
  // line is not indented under an input as the line of a single file is.
  EXPECT_NE(r.standardOutput.find("\n-> zips/ngpc/gamea.zip\n"), std::string::npos) << r.standardOutput;
  EXPECT_EQ(treeOf(dir.path() + "/zips"), (std::vector<std::string>{".romid-lock", "ngpc/", "ngpc/gamea.zip"}));
}

TEST_F(RebuildEndToEnd, WritesFromArchiveMembers) {
  dir.writeFile("a.zip", makeZip({{"inner/a.ngc", a}}));
  dir.writeFile("b.7z", makeArchive("7zip", "none", {{"b.ngc", b}}));
  // The third archive holds both dumps again. That makes four matches for two destinations, hence
  // 2 written and 2 already there in the totals.
  dir.writeFile("both.tar.gz", makeArchive("pax", "gzip", {{"x/a.ngc", a}, {"b.ngc", b}}));
  const RunResult r = rebuild({"a.zip", "b.7z", "both.tar.gz"});
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  // Taking everything from the last "rebuilt:" to the end of the output also checks that nothing
  // is printed after the totals.
  EXPECT_EQ(r.standardOutput.substr(r.standardOutput.rfind("rebuilt:")),
            "rebuilt: 2 written, 2 already there, 0 differ, 0 unsafe names, 0 failed\n");
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/Game A.ngc"), a);
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/Game B.ngc"), b);
}

// Covers two ways a destination can be taken: by a file with other contents from before the run,
// which is kept and reported, and by an equal dump earlier in the same run.
TEST_F(RebuildEndToEnd, NeverReplacesAFileAndTheFirstNameWins) {
  dir.writeFile("out/Pocket/Game B.ngc", "something else");
  // This copy has the same bytes as a.ngc, so both names match Game A and compete for one
  // destination.
  dir.writeFile("a2.ngc", a);
  std::vector<std::string> names;
  // Many names, so that several threads read them, the copy of a.ngc first
  // in the names' order only once.
  for (int i = 0; i < 80; ++i) names.push_back(i % 2 ? "a2.ngc" : "a.ngc");
  names.push_back("b.ngc");
  const RunResult r = rebuild(names);
  const std::string& out = r.standardOutput;
  // Both searches land on the same spot only if the first mention of the path has nothing after it
  // on its line. Had "(already there)" come first, the search with the newline would have stopped
  // further on.
  EXPECT_EQ(out.find("    -> out/Pocket/Game A.ngc\n"), out.find("    -> out/Pocket/Game A.ngc"));
  EXPECT_LT(out.find("    -> out/Pocket/Game A.ngc\n"), out.find("(already there)"));
  EXPECT_EQ(r.standardError, "romid: b.ngc: not rebuilt: out/Pocket/Game B.ngc exists and differs\n");
  // The 80 copies split into 1 written and 79 already there, and b.ngc is the 1 that differs. That
  // one alone turns the exit status to 1.
  EXPECT_EQ(out.substr(out.rfind("rebuilt:")),
            "rebuilt: 1 written, 79 already there, 1 differ, 0 unsafe names, 0 failed\n");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(readFileBytes(dir.path() + "/out/Pocket/Game B.ngc"), "something else");
}

// Each name must be refused as a whole, with no cleaned-up variant written in its place. The
// message has to show control bytes in escaped form, so that a name from the DAT cannot act on the
// terminal.
TEST_F(RebuildEndToEnd, UnsafeNamesAreNeverPaths) {
  struct Case {
    // The shown field is the offending name as the message prints it: control bytes become \xNN
    // with two digits, while a backslash stays as it is.
    std::string system, rom, shown;
  };
  // The first eight cases have a bad ROM name and the last three a bad system name, in which case
  // the message quotes the system. The split literal stops the b from being read as part of the
  // hex escape, and the explicit length 3 keeps the NUL from ending the string. The 300 letters
  // exceed the 255 bytes Linux file systems usually allow for one name.
  const Case cases[] = {
      {"Pocket", "../x", "../x"},
      {"Pocket", "a/../../x", "a/../../x"},
      {"Pocket", "/abs", "/abs"},
      {"Pocket", "..", ".."},
      {"Pocket", "a\x01" "b\x1f\x7f", "a\\x01b\\x1f\\x7f"},
      {"Pocket", std::string("a\0b", 3), "a\\x00b"},
      {"Pocket", "a\\b", "a\\b"},
      {"Pocket", std::string(300, 'n'), std::string(300, 'n')},
      {"..", "Game A.ngc", ".."},
      {"Sys/../..", "Game A.ngc", "Sys/../.."},
      {"Pocket\x1b[2J", "Game A.ngc", "Pocket\\x1b[2J"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.shown.substr(0, 20));
    // The text form is needed here because XML could not carry the control bytes and the NUL.
    dir.writeFile("unsafe.dat", textDatOf(k.system, {"Game A", k.rom, a}));
    // The target lies two levels down so that an escape would land inside the test's own folder.
    // With the system name "..", for example, deep/out/../Game A.ngc would be deep/Game A.ngc,
    // which the listings below would show.
    const RunResult r = runRomid({"--dat", "unsafe.dat", "--rebuild", "deep/out", "a.ngc"}, dir.path());
    EXPECT_EQ(r.standardError, "romid: a.ngc: not rebuilt: unsafe name in DAT: \"" + k.shown + "\"\n");
    EXPECT_EQ(r.standardOutput.substr(r.standardOutput.rfind("rebuilt:")),
              "rebuilt: 0 written, 0 already there, 0 differ, 1 unsafe names, 0 failed\n");
    EXPECT_EQ(r.exitStatus, 1);
    // Not even the system's folder is made when a name is refused; only the target and its lock
    // file exist. Nothing is removed between cases, so a stray file from an earlier one would show
    // up as well.
    EXPECT_EQ(treeOf(dir.path() + "/deep"), (std::vector<std::string>{"out/", "out/.romid-lock"}));
    EXPECT_EQ(treeOf(dir.path()), (std::vector<std::string>{"a.ngc", "b.ngc", "c.ngc", "deep/",
                                                            "deep/out/", "deep/out/.romid-lock",
                                                            "pocket.dat", "unsafe.dat"}));
  }
}

TEST_F(RebuildEndToEnd, LinksPlantedInTheFolderAreNotFollowed) {
  const std::string outside = dir.mkdir("outside");
  dir.mkdir("out/Pocket");
  // The link dangles, as outside/a does not exist. An open that followed it with O_CREAT would
  // create a file outside the target.
  ASSERT_EQ(::symlink((outside + "/a").c_str(), (dir.path() + "/out/Pocket/Game A.ngc").c_str()), 0);
  dir.mkdir("out2");
  // Here the link stands in place of the system's folder, one level above the file. Both positions
  // have to be refused, each with its own system error text.
  ASSERT_EQ(::symlink(outside.c_str(), (dir.path() + "/out2/Pocket").c_str()), 0);
  RunResult r = rebuild({"a.ngc"});
  EXPECT_EQ(r.standardError,
            "romid: a.ngc: cannot rebuild out/Pocket/Game A.ngc: Too many levels of symbolic links\n");
  EXPECT_EQ(r.exitStatus, 1);
  r = runRomid({"--dat", "pocket.dat", "--rebuild", "out2", "a.ngc"}, dir.path());
  EXPECT_EQ(r.standardError, "romid: a.ngc: cannot rebuild out2/Pocket/Game A.ngc: Not a directory\n");
  EXPECT_EQ(r.exitStatus, 1);
  // This check has to come before the last run, which writes into the same outside folder on
  // purpose.
  EXPECT_TRUE(treeOf(outside).empty());
  // The folder itself may be a link.
  ASSERT_EQ(::symlink(outside.c_str(), (dir.path() + "/linked").c_str()), 0);
  r = runRomid({"--dat", "pocket.dat", "--rebuild", "linked", "a.ngc"}, dir.path());
  EXPECT_EQ(r.exitStatus, 0) << r.standardError;
  EXPECT_EQ(readFileBytes(outside + "/Pocket/Game A.ngc"), a);
}

TEST_F(RebuildEndToEnd, SecondRunIsRefusedAndLeftoversGo) {
  // Only the first of these two names has the dash after "romid-tmp" and so counts as a leftover.
  // The second just looks similar and must survive the clean-up.
  dir.writeFile("out/Pocket/.romid-tmp-abc123", "partial");
  dir.writeFile("out/Pocket/.romid-tmpfoo", "kept");
  // O_CREAT is needed because no run has made the lock file yet. An flock belongs to the open file
  // description, so the lock taken here conflicts with the one romid asks for through its own
  // open.
  const int lock = ::open((dir.path() + "/out/.romid-lock").c_str(), O_RDWR | O_CREAT, 0666);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  // A dry run is refused as well while the lock is held, although it would write nothing.
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}}) {
    const RunResult r = rebuild({"a.ngc"}, options);
    EXPECT_EQ(r.standardOutput, "");
    EXPECT_EQ(r.standardError, "romid: out: in use by another romid run\n");
    EXPECT_EQ(r.exitStatus, 1);
  }
  ::close(lock);
  // Closing the descriptor gave up the lock, so the same command now succeeds although the lock
  // file itself is still there. The listing after it shows the partial file gone.
  const RunResult r = rebuild({"a.ngc"});
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(treeOf(dir.path() + "/out"), (std::vector<std::string>{".romid-lock", "Pocket/",
                                                                   "Pocket/.romid-tmpfoo",
                                                                   "Pocket/Game A.ngc"}));
}

TEST_F(RebuildEndToEnd, DryRunWritesNothing) {
  dir.writeFile("elsewhere/Pocket/Game B.ngc", "other");
  // a.ngc is given twice: the second has to be reported as already there though nothing is on
  // disk, so a dry run must take into account what it has planned so far.
  RunResult r = rebuild({"a.ngc", "a.ngc", "c.ngc"}, {"--dry-run"});
  EXPECT_EQ(r.standardOutput,
            summaryLine("a.ngc", "GAME A") + "    = Game A [Pocket]\n    -> out/Pocket/Game A.ngc (dry run)\n" +
                summaryLine("a.ngc", "GAME A") + "    = Game A [Pocket]\n    -> out/Pocket/Game A.ngc (already there)\n" +
                summaryLine("c.ngc", "GAME C") + "    not in DAT [Pocket]\n"
                "Pocket: 1 of 2 games complete, 0 incomplete, 1 missing; 2 matched (0 verified), 0 bad dumps, "
                "0 mismatched, 1 not in DAT, 0 unreadable\n"
                "rebuild (dry run): 1 to write, 1 already there, 0 differ, 0 unsafe names\n");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out"));
  // This time the target exists and holds a different file under the wanted name, so the dry run
  // has to compare real contents to answer "exists_differs".
  r = runRomid({"--json", "--dat", "pocket.dat", "--rebuild", "elsewhere", "--dry-run", "b.ngc"}, dir.path());
  EXPECT_NE(r.standardOutput.find("\"rebuild\":{\"path\":\"elsewhere/Pocket/Game B.ngc\","
                                  "\"result\":\"exists_differs\",\"reason\":null}"),
            std::string::npos) << r.standardOutput;
  EXPECT_NE(r.standardOutput.find("{\"rebuilt\":{\"written\":0,\"already_there\":0,\"differ\":1,"
                                  "\"unsafe_names\":0,\"failed\":0,\"dry_run\":true}}\n"),
            std::string::npos);
  EXPECT_EQ(r.exitStatus, 0) << "a dry run ends 0 whatever it finds";
  // No lock file appears even in a folder that already exists, unlike after a real run.
  EXPECT_EQ(treeOf(dir.path() + "/elsewhere"), (std::vector<std::string>{"Pocket/", "Pocket/Game B.ngc"}));
}

TEST_F(RebuildEndToEnd, UsageErrorsBeforeAnyName) {
  const std::string help = "\nTry 'romid --help' for the options.\n";
  // Each command is wrong in one way only. In the last, --rebuild is the final word and so has no
  // value. a.ngc exists, so a run that went on to the names would print a line for it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--rebuild", "out", "a.ngc"}, "romid: --rebuild needs --dat FILE" + help},
      {{"--dat", "pocket.dat", "--zip", "a.ngc"}, "romid: --zip needs --rebuild DIR" + help},
      {{"--dat", "pocket.dat", "--dry-run", "a.ngc"}, "romid: --dry-run needs --rebuild DIR" + help},
      {{"--dat", "pocket.dat", "--rebuild"}, "romid: --rebuild needs a value: --rebuild DIR" + help},
  };
  for (const auto& [args, error] : cases) {
    SCOPED_TRACE(error);
    const RunResult r = runRomid(args, dir.path());
    EXPECT_EQ(r.standardOutput, "");
    EXPECT_EQ(r.standardError, error);
    EXPECT_EQ(r.exitStatus, 2);
  }
  // One check after the loop is enough: nothing removes the folder between cases, so any run that
  // had made it would be caught.
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/out"));
}

// Runs romid on a small file system mounted just for it, first until the space runs out and then
// with the mount read-only. In both cases it must fail with the system's reason and leave no
// partial file under a final name.
TEST_F(RebuildEndToEnd, FullOrReadOnlyFileSystem) {
  const std::string disk = dir.mkdir("disk");
  std::vector<std::string> names;
  std::vector<DatEntry> entries;
  for (int i = 0; i < 12; ++i) {
    const std::string name = "g" + std::to_string(i) + ".ngc";
    // Twelve dumps of 40000 bytes make 480000, while the tmpfs below holds 256 KiB, or 262144. At
    // most six fit, so the run is sure to hit the limit partway through.
    entries.push_back({"G" + std::to_string(i), name, dump("G" + std::to_string(i), 40000)});
    dir.writeFile(name, entries.back().bytes);
    names.push_back(dir.path() + "/" + name);
  }
  dir.writeFile("many.dat", datOf("Pocket", entries));
  std::string words;
  // The whole command goes through sh -c, so each path is put in single quotes to stay one word.
  for (const std::string& name : names) words += " '" + name + "'";
  const std::string romid = std::string("'") + ROMID_BINARY + "' --dat '" + dir.path() + "/many.dat' --rebuild '" + disk + "/out'";
  // The empty string is the full-disk case. The other creates the folders while the mount is still
  // writable and then makes it read-only, so that romid meets the error inside an existing target.
  for (const char* remount : {"", "mkdir -p DISK/out/Pocket && mount -o remount,ro DISK && "}) {
    std::string prelude = remount;
    // The search restarts from the beginning after each replacement and ends when no DISK is left.
    // The path put in must therefore not contain that word itself, or the loop would not end.
    for (std::size_t at; (at = prelude.find("DISK")) != std::string::npos;) prelude.replace(at, 4, disk);
    // romid, then in the same namespace: every final name holds its whole
    // input (the ROM names are the inputs' names) and no temporary is left.
    const std::string check =
        "; status=$?; cd '" + disk + "/out/Pocket' && for f in *; do [ -e \"$f\" ] || continue; "
        "cmp -s \"$f\" '" + dir.path() + "'/\"$f\" || exit 99; done; "
        "ls -A | grep -q romid-tmp && exit 98; exit $status";
    // The flags -r and -m give a user namespace with a mapped root and a private mount namespace,
    // so mounting needs no real privilege. The mount disappears with the shell, which is why the
    // checks run in the same script.
    const RunResult r = runBinary("/usr/bin/unshare",
                                  {"unshare", "-rm", "sh", "-c",
                                   "mount -t tmpfs -o size=256k none '" + disk + "' || exit 77; " +
                                       prelude + romid + words + check},
                                  dir.path());
    // The script uses 77 for a refused mount, and 127 is the usual status for a program that could
    // not be started. Both mean the test cannot run here and say nothing about romid.
    if (r.exitStatus == 77 || r.exitStatus == 127) GTEST_SKIP() << "no tmpfs in a namespace here";
    SCOPED_TRACE(remount);
    // Status 1 also rules out the script's own 98 and 99.
    EXPECT_EQ(r.exitStatus, 1) << r.standardError;
    const std::string reason = *remount ? "Read-only file system" : "No space left on device";
    EXPECT_NE(r.standardError.find(": cannot rebuild " + disk + "/out/Pocket/"), std::string::npos);
    EXPECT_NE(r.standardError.find(reason), std::string::npos) << r.standardError;
  }
}

}  // namespace
}  // namespace romid

namespace romid {
namespace {

// Adds a DAT with a game of two ROMs, which makes completeness matter: a zip is written only once
// all of its game's ROMs have been found.
class ZipRebuildEndToEnd : public RebuildEndToEnd {
 protected:
  const std::string one = dump("ONE", 3000), two = dump("TWO", 5000);
  void SetUp() override {
    // The base version has to be called by hand, since this override replaces it. It writes a.ngc,
    // which the tests here use too.
    RebuildEndToEnd::SetUp();
    dir.writeFile("pair.dat", datOf("Pocket", {{"Pair", "one.ngc", one}, {"Pair", "two.ngc", two},
                                               {"Game A", "Game A.ngc", a}}));
    dir.writeFile("one.ngc", one);
    dir.writeFile("two.ngc", two);
    // The archive holds the second ROM of Pair and the only one of Game A, so one.ngc together
    // with pack.zip completes both games.
    dir.writeFile("pack.zip", makeZip({{"x/two.ngc", two}, {"a.ngc", a}}));
  }
  // Works like rebuild, but uses pair.dat and --zip and takes the target folder as an argument, so
  // that one test can build several sets side by side.
  RunResult zip(const std::string& out, std::vector<std::string> names,
                std::vector<std::string> options = {},
                std::vector<std::pair<std::string, std::string>> environment = {}) {
    std::vector<std::string> args{"--dat", "pair.dat", "--rebuild", out, "--zip"};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), names.begin(), names.end());
    return runRomid(args, dir.path(), environment);
  }
};

TEST_F(ZipRebuildEndToEnd, OneZipPerCompleteGameTheSameEveryRun) {
  RunResult r = zip("z1", {"one.ngc"});
  EXPECT_EQ(r.standardOutput.substr(r.standardOutput.find("Pocket:")),
            "Pocket: 0 of 2 games complete, 1 incomplete, 1 missing; 1 matched (0 verified), 0 bad dumps, "
            "0 mismatched, 0 not in DAT, 0 unreadable\n"
            "-> z1/Pocket/Pair.zip: incomplete, 1 of 2 ROMs\n"
            "rebuilt: 0 written, 0 already there, 0 differ, 0 unsafe names, 0 failed\n");
  EXPECT_EQ(r.exitStatus, 0) << "an incomplete game changes nothing";
  // An incomplete game leaves no partial zip and no system folder behind, only the lock.
  EXPECT_EQ(treeOf(dir.path() + "/z1"), std::vector<std::string>{".romid-lock"});
  // one.ngc is named again because the first run stored nothing of it.
  r = zip("z1", {"one.ngc", "pack.zip"});
  EXPECT_EQ(r.standardOutput.substr(r.standardOutput.find("Pocket:")),
            "Pocket: 2 of 2 games complete, 0 incomplete, 0 missing; 3 matched (0 verified), 0 bad dumps, "
            "0 mismatched, 0 not in DAT, 0 unreadable\n"
            "-> z1/Pocket/Pair.zip\n-> z1/Pocket/Game A.zip\n"
            "rebuilt: 2 written, 0 already there, 0 differ, 0 unsafe names, 0 failed\n");
  EXPECT_EQ(r.standardError, "");
  const std::string pair = readFileBytes(dir.path() + "/z1/Pocket/Pair.zip");
  // Every way of running it gives the same bytes: another run, other
  // threads, other time zones, the ROMs from other inputs.
  std::vector<std::string> many{"pack.zip"};
  // The 40 names alternate between two.ngc and one.ngc after pack.zip, so two.ngc is offered both
  // as an archive member and as a plain file, and many duplicates compete across the threads.
  for (int i = 0; i < 40; ++i) many.push_back(i % 2 ? "one.ngc" : "two.ngc");
  const struct {
    std::vector<std::string> names, options;
    std::vector<std::pair<std::string, std::string>> environment;
  } runs[] = {
      {{"one.ngc", "pack.zip"}, {}, {{"TZ", "UTC"}}},
      {{"one.ngc", "pack.zip"}, {"--threads", "1"}, {{"TZ", "Asia/Tokyo"}}},
      {many, {"--threads", "8"}, {}},
  };
  int k = 0;
  for (const auto& run : runs) {
    // A fresh folder for each run makes romid really write the zip; in z1 it would find the
    // existing one and the comparison would prove nothing.
    const std::string out = "again" + std::to_string(k++);
    // The options are put in front of the names and passed through the names argument. As zip
    // appends names last, the command line comes out the same as with the options argument.
    std::vector<std::string> names = run.options;
    names.insert(names.end(), run.names.begin(), run.names.end());
    r = zip(out, names, {}, run.environment);
    EXPECT_EQ(r.exitStatus, 0) << r.standardError;
    EXPECT_EQ(readFileBytes(dir.path() + "/" + out + "/Pocket/Pair.zip"), pair) << out;
  }
  // This run takes all three ROMs from plain files, while z1 was built partly from pack.zip.
  // "Already there" therefore shows that the zip does not depend on where the bytes came from.
  r = zip("z1", {"one.ngc", "two.ngc", "a.ngc"});
  EXPECT_NE(r.standardOutput.find("-> z1/Pocket/Pair.zip (already there)\n"
                                  "-> z1/Pocket/Game A.zip (already there)\n"),
            std::string::npos);
}

TEST_F(ZipRebuildEndToEnd, ExistingZipThatDiffersIsKept) {
  // The planted zip has the right member names, but its two.ngc holds the bytes of one.ngc, so a
  // comparison by names alone would take it for the finished game.
  dir.writeFile("z/Pocket/Pair.zip", makeZip({{"one.ngc", one}, {"two.ngc", one}}));
  const RunResult r = zip("z", {"one.ngc", "two.ngc"});
  // The message starts with the game and not with an input file, because a zip gathers several
  // inputs.
  EXPECT_EQ(r.standardError, "romid: Pair: not rebuilt: z/Pocket/Pair.zip exists and differs\n");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(readFileBytes(dir.path() + "/z/Pocket/Pair.zip"),
            makeZip({{"one.ngc", one}, {"two.ngc", one}}));
}

// A zip can be written only when its game is complete, but bytes that came through a pipe cannot
// be fetched a second time. They have to be kept until then, and the result must equal a zip built
// from ordinary files.
TEST_F(ZipRebuildEndToEnd, InputThatCannotBeReadAgainIsKept) {
  ASSERT_EQ(zip("f", {"one.ngc", "two.ngc"}).exitStatus, 0);
  const std::string wanted = readFileBytes(dir.path() + "/f/Pocket/Pair.zip");
  const struct {
    std::string piped;
    const char* why;
  } cases[] = {
      {two, "a dump read from a pipe"},
      {makeZip({{"x/two.ngc", two}}), "a member of an archive read from a pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Removing the folder makes the second case write its own zip and not meet the one from the
    // first.
    std::filesystem::remove_all(dir.path() + "/p");
    const RunResult piped = runRomid({"--dat", "pair.dat", "--rebuild", "p", "--zip", "one.ngc", "/dev/stdin"},
                                     dir.path(), {}, c.piped);
    EXPECT_EQ(piped.standardError, "");
    EXPECT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(readFileBytes(dir.path() + "/p/Pocket/Pair.zip"), wanted);
  }
}

// A rebuild of a few hundred dumps killed with SIGKILL at random moments:
// after each kill every file under a final name is complete and correct;
// one last run finishes the set, leaves no temporary and no input changed.
TEST(RebuildKilled, LeavesOnlyCompleteFilesAndALastRunFinishes) {
  TempDir dir;
  std::vector<DatEntry> entries;
  // The child is started with execv directly, so the leading test options are put in by hand here.
  // The runs through runRomid further down get the words with these options cut off again.
  std::vector<std::string> args = leadingTestOptions();
  for (const char* word : {"--dat", "kill.dat", "--rebuild", "out"}) args.push_back(word);
  for (int i = 0; i < 300; ++i) {
    const std::string name = "d" + std::to_string(i) + ".ngc";
    // The sizes run from 20000 to 20000 + 97 * 299 = 49003 bytes, about 10 MB in all. As no two
    // are equal, a cut-off or swapped file cannot pass for another.
    entries.push_back({"G" + std::to_string(i), name, dump("D" + std::to_string(i), 20000 + 97 * i)});
    dir.writeFile("in/" + name, entries.back().bytes);
    args.push_back("in/" + name);
  }
  dir.writeFile("kill.dat", datOf("Pocket", entries));
  // The array points into the strings of args, so args must not change from here on. Building it
  // before the fork also spares the child any allocation.
  std::vector<char*> argv{const_cast<char*>(ROMID_BINARY)};
  for (std::string& word : args) argv.push_back(word.data());
  argv.push_back(nullptr);
  // The map points into entries, which is complete by now; adding to it later could move the
  // strings and leave the pointers dangling.
  std::map<std::string, const std::string*> wanted;
  for (const DatEntry& e : entries) wanted[e.rom] = &e.bytes;
  // After a kill a temporary is allowed and skipped; after the final run it is a failure. Any
  // other name must be one the DAT lists and must hold exactly its bytes. A failed ASSERT in here
  // leaves only the lambda, not the test.
  const auto check = [&](bool complete) {
    std::size_t files = 0;
    for (const std::string& name : treeOf(dir.path() + "/out/Pocket")) {
      // With a start position of 0, rfind tests for a prefix and does not search the rest of the
      // name.
      if (name.rfind(".romid-tmp-", 0) == 0) {
        EXPECT_FALSE(complete) << "left behind: " << name;
        continue;
      }
      ++files;
      ASSERT_EQ(wanted.count(name), 1u) << name;
      EXPECT_TRUE(readFileBytes(dir.path() + "/out/Pocket/" + name) == *wanted[name]) << name;
    }
    if (complete) {
      // The loop above checks only the files that are present, so the count is what shows that
      // none of the 300 is missing.
      EXPECT_EQ(files, entries.size());
    }
  };
  // The moments are spread over the time one whole run takes here.
  std::vector<std::string> probe = args;
  // The word just before the 300 names is the target "out". Replacing it sends the timing run to
  // another folder, so the killed runs start with an empty one.
  probe[probe.size() - entries.size() - 1] = "probe";
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(runRomid(std::vector<std::string>(probe.begin() + static_cast<long>(leadingTestOptions().size()),
                                              probe.end()),
                     dir.path())
                .exitStatus,
            0);
  const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - started);
  std::mt19937 random(std::random_device{}());
  for (int round = 0; round < 20; ++round) {
    // The target is not cleared between rounds, so each child starts from whatever the killed ones
    // before it left behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::chdir(dir.path().c_str()) != 0) _exit(127);
      // The child's output is discarded so that the lines of up to twenty cut-off runs do not mix
      // with the test's own.
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execv(ROMID_BINARY, argv.data());
      // _exit is used because exit would run the test program's own exit handlers and flush its
      // buffers a second time in the child.
      _exit(127);
    }
    // The wait lies between 0 and the full measured time, both included. A child may have finished
    // before the kill; it has not been waited for yet, so its process id still belongs to it and
    // the signal cannot hit another process.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (whole.count() + 1)));
    ::kill(child, SIGKILL);
    int status = -1, signal = 0;
    // The child has to be gone before the folder is checked, otherwise it could still be changing
    // files. How it ended is not tested, since being killed and finishing in time are both fine.
    awaitChild(child, status, signal);
    check(false);
  }
  std::vector<std::string> words(args.begin() + static_cast<long>(leadingTestOptions().size()), args.end());
  // This run has to get the lock the killed ones held, remove their temporaries and add the files
  // still missing, all without special options.
  const RunResult finished = runRomid(words, dir.path());
  EXPECT_EQ(finished.exitStatus, 0) << finished.standardError;
  check(true);
  // The inputs are compared only now, after all the runs, so damage done by any of them would
  // show.
  for (const DatEntry& e : entries) EXPECT_EQ(readFileBytes(dir.path() + "/in/" + e.rom), e.bytes);
}

}  // namespace
}  // namespace romid
