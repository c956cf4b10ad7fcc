// The built romid given DATs as collectors have them: software lists (the
// small ones made here and, where installed, the real lists of this
// console), DATs packed in archives and compressed streams, UTF-16 XML, and
// DATs it must refuse, with the complaint it gives.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/archive_builder.h"
#include "support/read_file.h"
#include "support/rom_image.h"
#include "support/run_binary.h"
#include "verify/digest.h"

namespace romid {
namespace {

// Runs the built romid on one small made-up game and compares its output, complaints and exit
// status with exact expected text. Each test fills a fresh temporary folder and calls romid there,
// mostly through audit(). The shared game is written as alpha.ngc, and the DATs that should match
// it give its size of 3000 bytes and its CRC. The first group of tests covers the forms in which a
// DAT is read or refused. The second covers the fixdat: what is written, how it reads back, and
// what remains on disk when writing is refused, interrupted or runs out of space.
const std::string game = romImage({.title = "ALPHA", .catalogue = 7}, 3000);
// Expected text is built as this line followed by the verdicts, so it has to change together with
// the title and catalogue number given to romImage above.
const std::string gameLine = "romid: alpha.ngc: \"ALPHA\" (#7) Colour 0 Mbit, Ver 1\n";

std::string crcOf(const std::string& bytes) { return crc32Hex(digestOf(bytes).crc32); }
std::string sha1Of(const std::string& bytes) {
  const Digests digests = digestOf(bytes);
  return lowerHex(digests.sha1.data(), digests.sha1.size());
}

// A datafile holding the game above as GAME, with a header name when
// system is not empty.
std::string datafile(const std::string& system, const std::string& gameName) {
  // The size is a literal that must equal the length of game, while the CRC is computed. Both
  // names go into the markup unescaped, which lets a caller pass character references such as
  // "G&#10;H"; a bare "&" or "<" would make the XML malformed.
  return "<?xml version=\"1.0\"?>\n<datafile>" +
         (system.empty() ? "" : "<header><name>" + system + "</name></header>") +
         "\n<game name=\"" + gameName + "\"><rom name=\"alpha.ngc\" size=\"3000\" crc=\"" +
         crcOf(game) + "\"/></game>\n</datafile>\n";
}

struct Outcome {
  std::string out, err;
  int status;
};

// romid runs with the temporary folder as its working directory, so arguments can be bare file
// names and the expected messages hold no temporary path.
Outcome audit(const TempDir& dir, const std::vector<std::string>& args) {
  const RunResult r = runRomid(args, dir.path());
  return {r.standardOutput, r.standardError, r.exitStatus};
}

TEST(DatFormsEndToEnd, SoftwareListAudits) {
  TempDir dir;
  dir.writeFile("alpha.ngc", game);
  // The sizes are hexadecimal here: 0xbb8 is 3000, the length of game. The second rom element of
  // alpha has neither name nor checksum and only reloads data, so it must not count as a further
  // ROM, or alpha would be incomplete. Beta has nothing but an undumped ROM, and gamma a bad dump
  // that no file supplies.
  dir.writeFile("list.xml",
                "<?xml version=\"1.0\"?>\n<!DOCTYPE softwarelist SYSTEM \"softwarelist.dtd\">\n"
                "<softwarelist name=\"pocket\" description=\"Pocket cartridges\">\n"
                "<software name=\"alpha\"><description>Alpha (World)</description>"
                "<part name=\"cart\"><dataarea name=\"rom\" size=\"0xbb8\">\n"
                "<rom name=\"alpha.ngc\" size=\"0xbb8\" crc=\"" + crcOf(game) + "\" sha1=\"" +
                sha1Of(game) + "\" offset=\"0\"/>\n"
                "<rom size=\"0xbb8\" offset=\"0\" loadflag=\"reload\"/>\n"
                "</dataarea></part></software>\n"
                "<software name=\"beta\"><part><dataarea><rom name=\"b.ngc\" size=\"1\" "
                "status=\"nodump\"/></dataarea></part></software>\n"
                "<software name=\"gamma\"><part><dataarea><rom name=\"c.ngc\" size=\"0x10\" "
                "crc=\"00000001\" status=\"baddump\"/></dataarea></part></software>\n"
                "</softwarelist>\n");
  const Outcome run = audit(dir, {"--dat", "list.xml", "--missing", "alpha.ngc"});
  // Three software elements give two games, since beta has no ROM that could be found. Alpha is
  // reported by its description, while gamma has none and goes by its name attribute.
  EXPECT_EQ(run.out, gameLine +
                         "    = Alpha (World) [Pocket cartridges]\n"
                         "Pocket cartridges: 1 of 2 games complete, 0 incomplete, 1 missing; "
                         "1 matched (0 verified), 0 bad dumps, 0 mismatched, 0 not in DAT, "
                         "0 unreadable\n"
                         "missing: gamma\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
}

// The real software lists of this console that Debian's mame-data ships:
// one game for each software element.
TEST(DatFormsEndToEnd, InstalledSoftwareListsGiveAGamePerSoftware) {
  const std::string hash = "/usr/share/games/mame/hash/";
  for (const std::string list : {"ngpc.xml", "ngp.xml"}) {
    SCOPED_TRACE(list);
    std::ifstream in(hash + list, std::ios::binary);
    // The skip returns from the whole test, so when the first list is absent the second is not
    // tried.
    if (!in) GTEST_SKIP() << "mame-data is not installed";
    std::stringstream text;
    text << in.rdbuf();
    std::string bytes = text.str();
    // Software elements outside comments.
    std::size_t software = 0;
    for (std::size_t at = 0; (at = bytes.find('<', at)) != std::string::npos; ++at) {
      // Jumping to the end of a comment keeps a software element inside it out of the count. The
      // space at the end of "<software " keeps the root element, softwarelist, out as well.
      if (bytes.compare(at, 4, "<!--") == 0) at = bytes.find("-->", at);
      else if (bytes.compare(at, 10, "<software ") == 0) ++software;
      // An unclosed comment leaves the position at npos. Without this break the loop's increment
      // would wrap it to 0 and the scan would start over endlessly.
      if (at == std::string::npos) break;
    }
    TempDir dir;
    dir.writeFile("alpha.ngc", game);
    const Outcome run = audit(dir, {"--dat", hash + list, "--missing", "alpha.ngc"});
    std::size_t missing = 0;
    // The newline in the search text ties the match to the start of a line, so a game name
    // containing "missing: " is not counted.
    for (std::size_t at = 0; (at = run.out.find("\nmissing: ", at)) != std::string::npos; ++at)
      ++missing;
    // The made-up game is expected to match nothing in a real list, so each software element
    // should appear once as missing. One that was dropped or split in two would make the counts
    // differ.
    EXPECT_EQ(missing, software);
    EXPECT_NE(run.out.find(": 0 of " + std::to_string(software) + " games complete"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.status, 0) << run.err;
  }
}

TEST(DatFormsEndToEnd, DatsInsidePacks) {
  TempDir dir;
  dir.writeFile("alpha.ngc", game);
  const std::string named = datafile("Pocket", "Alpha");
  const std::string unnamed = datafile("", "Alpha B");
  // This DAT has no header name, so the report must fall back on the name of the member, not that
  // of the zip.
  dir.writeFile("pack.zip", makeZip({{"System (20261201).dat", unnamed}}));
  // The readme must be passed over, and ".DAT" in capitals inside a folder must still be taken.
  // Both DATs are then used, each with its own verdict and summary.
  dir.writeFile("two.zip", makeZip({{"readme.txt", "not a DAT"},
                                    {"a/first.DAT", named},
                                    {"second.xml", unnamed}}));
  dir.writeFile("pack.7z", makeArchive("7zip", "none", {{"p.dat", named}}));
  // For a lone stream the fallback name is the file's own name without ".gz", hence "pack.dat" in
  // the expected text.
  dir.writeFile("pack.dat.gz", gzipBytes(unnamed, ""));
  // Neither "other.gz" nor "whatever.bin" ends like a DAT, yet the content is read as one and its
  // header supplies the name Pocket.
  dir.writeFile("other.gz", gzipBytes(named, "whatever.bin"));
  const std::string verdict = "    = Alpha [Pocket]\n";
  const std::string summaryTail = ": 1 of 1 games complete, 0 incomplete, 0 missing; 1 matched "
                                  "(0 verified), 0 bad dumps, 0 mismatched, 0 not in DAT, 0 unreadable\n";
  struct Case {
    std::string pack, out;
  };
  // With two DATs the verdicts on the file come first, in DAT order, and the summaries follow in
  // the same order.
  const std::vector<Case> cases = {
      {"pack.zip", "    = Alpha B [System (20261201).dat]\nSystem (20261201).dat" + summaryTail},
      {"two.zip", verdict + "    = Alpha B [second.xml]\nPocket" + summaryTail + "second.xml" +
                      summaryTail},
      {"pack.7z", verdict + "Pocket" + summaryTail},
      {"pack.dat.gz", "    = Alpha B [pack.dat]\npack.dat" + summaryTail},
      {"other.gz", verdict + "Pocket" + summaryTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pack);
    const Outcome run = audit(dir, {"--dat", c.pack, "alpha.ngc"});
    EXPECT_EQ(run.out, gameLine + c.out);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.status, 0);
  }
}

// Writes the byte order mark FF FE, then each character as its byte followed by a zero, so "A"
// becomes 41 00. This holds for ASCII only. The mark matters because the XML declaration from
// datafile() names no encoding.
std::string utf16le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

TEST(DatFormsEndToEnd, DatsRefusedWithTheirReason) {
  TempDir dir;
  dir.writeFile("alpha.ngc", game);
  dir.mkdir("folder.dat");
  // Mode 0 stops an ordinary user but not root, so this file is kept out of the table below and
  // tried separately under a check of the user.
  dir.writeFile("locked.dat", datafile("Pocket", "Alpha"));
  ::chmod((dir.path() + "/locked.dat").c_str(), 0);
  dir.writeFile("readme.zip", makeZip({{"readme.txt", "no DAT"}}));
  // One sound member does not save the pack: the broken one makes romid refuse it all, and the
  // complaint names the member by its path inside the zip.
  dir.writeFile("badmember.zip", makeZip({{"ok.dat", datafile("P", "A")}, {"sub/bad.xml", "<d"}}));
  std::string damaged = makeZip({{"x.dat", std::string(4000, 'x')}});
  // A zip ends with the record that locates its directory, so cutting off the second half makes
  // the archive unreadable.
  damaged.resize(damaged.size() / 2);
  dir.writeFile("damaged.zip", damaged);
  // XML allows a parser that does not read the external DTD to pass over an undeclared entity.
  // romid has to refuse it instead, since the game's name would otherwise lose a letter without
  // notice.
  dir.writeFile("entity.xml", "<!DOCTYPE datafile PUBLIC \"-//x//EN\" \"x.dtd\">\n<datafile>\n"
                              "<game name=\"Pok&eacute;mon\"/></datafile>");
  dir.writeFile("empty.xml", "<datafile>\n\n<game name=\"\"/></datafile>");
  dir.writeFile("emptyrom.dat", "game ( name g\n rom ( name \"\" size 1 ) )");
  dir.writeFile("wide.xml", utf16le(datafile("Wide", "Alpha")));
  struct Case {
    std::string dat, err;
  };
  const std::vector<Case> cases = {
      {"none.dat", "romid: none.dat: cannot read DAT: No such file or directory\n"},
      {"folder.dat", "romid: folder.dat: cannot read DAT: Is a directory\n"},
      {"readme.zip", "romid: readme.zip: no DAT inside\n"},
      {"badmember.zip", "romid: badmember.zip/sub/bad.xml: line 1: unclosed token\n"},
      {"damaged.zip", "romid: damaged.zip: cannot read DAT: "},
      {"entity.xml", "romid: entity.xml: line 3: undefined entity\n"},
      {"empty.xml", "romid: empty.xml: line 3: a game without a name\n"},
      {"emptyrom.dat", "romid: emptyrom.dat: line 2: a ROM without a name\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dat);
    const Outcome run = audit(dir, {"--dat", c.dat, "alpha.ngc"});
    // Not even the line for alpha.ngc may appear, which shows that the DAT is checked before any
    // ROM is reported.
    EXPECT_EQ(run.out, "");
    // Only the start of the complaint is compared, because the reason given for the damaged zip is
    // left open in the table.
    EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    EXPECT_EQ(run.status, 2);
  }
  if (::geteuid() != 0) {
    const Outcome run = audit(dir, {"--dat", "locked.dat", "alpha.ngc"});
    EXPECT_EQ(run.err, "romid: locked.dat: cannot read DAT: Permission denied\n");
  }
  const Outcome wide = audit(dir, {"--dat", "wide.xml", "alpha.ngc"});
  EXPECT_EQ(wide.out, gameLine + "    = Alpha [Wide]\nWide: 1 of 1 games complete, 0 incomplete, "
                                 "0 missing; 1 matched (0 verified), 0 bad dumps, 0 mismatched, "
                                 "0 not in DAT, 0 unreadable\n");
  // A DAT that is no regular file is read as a stream.
  const RunResult piped = runRomid({"--dat", "/dev/stdin", "alpha.ngc"}, dir.path(), {},
                                   datafile("Piped", "Alpha"));
  // The game's own line is cut off by its length, and only the part that comes from the DAT is
  // compared.
  EXPECT_EQ(piped.standardOutput.substr(gameLine.size()), "    = Alpha [Piped]\nPiped: 1 of 1 "
            "games complete, 0 incomplete, 0 missing; 1 matched (0 verified), 0 bad dumps, "
            "0 mismatched, 0 not in DAT, 0 unreadable\n");
  EXPECT_EQ(piped.exitStatus, 0);
}

// Names a DAT gives hold no control byte in the text report on any
// stream; JSON has them exact.
TEST(DatFormsEndToEnd, ControlBytesOfDatNames) {
  TempDir dir;
  dir.writeFile("alpha.ngc", game);
  // The blanks and line breaks around the system name are trimmed, but the tab inside it stays.
  // The newline in the game name is a character reference because a literal one in an attribute
  // would be turned into a space by XML's rules.
  dir.writeFile("odd.xml", datafile("\n  Sys&#9;A \n", "G&#10;H"));
  dir.writeFile("odd.dat", "clrmamepro ( name \"S\x7f\" )\ngame ( name \"G\x1b[2J\" rom ( name alpha.ngc "
                           "size 3000 crc " + crcOf(game) + " ) )\n");
  const std::string tail = ": 1 of 1 games complete, 0 incomplete, 0 missing; 1 matched (0 verified), "
                           "0 bad dumps, 0 mismatched, 0 not in DAT, 0 unreadable\n";
  Outcome run = audit(dir, {"--dat", "odd.xml", "--dat", "odd.dat", "alpha.ngc"});
  // Each control byte shows as a backslash, "x" and two hex digits, four plain characters. The
  // escape byte before "[2J" therefore cannot clear a terminal.
  EXPECT_EQ(run.out, gameLine + "    = G\\x0aH [Sys\\x09A]\n    = G\\x1b[2J [S\\x7f]\nSys\\x09A" + tail +
                         "S\\x7f" + tail);
  run = audit(dir, {"--json", "--dat", "odd.xml", "--dat", "odd.dat", "alpha.ngc"});
  // JSON requires escapes only below 0x20, so the newline, tab and escape byte are escaped while
  // 0x7f stands in the output as a raw byte.
  for (const std::string exact : {"\"game\":\"G\\nH\"", "\"system\":\"Sys\\tA\"",
                                  "\"game\":\"G\\u001b[2J\"", "\"system\":\"S\x7f\""})
    EXPECT_NE(run.out.find(exact), std::string::npos) << exact << " in " << run.out;
}

}  // namespace
}  // namespace romid

namespace romid {
namespace {

// Whether xmllint is here to judge the fixdat's XML (.ci/run installs it).
bool haveXmllint() { return std::system("xmllint --version >/dev/null 2>&1") == 0; }

TEST(FixdatEndToEnd, WritesWhatIsMissingAndReadsBack) {
  TempDir dir;
  dir.writeFile("alpha.ngc", game);
  // Alpha has one ROM present and one missing, so only the second belongs in the fixdat. Its name
  // holds byte 1, which XML 1.0 cannot carry even as a character reference, and the next game's
  // name needs its angle brackets and quotes escaped. Never has only an undumped ROM and must not
  // be asked for.
  dir.writeFile("one.dat", "clrmamepro ( name \"One & Co\" )\n"
                           "game ( name Alpha rom ( name alpha.ngc size 3000 crc " + crcOf(game) +
                           " ) rom ( name \"two\x01.ngc\" size 5 crc 00000001 flags baddump ) )\n"
                           "game ( name \"Gone <for> \\\"good\\\"\" rom ( name g size 1 crc 00000002 ) )\n"
                           "game ( name Never rom ( name n size 1 flags nodump ) )\n");
  dir.writeFile("two.xml", datafile("Two", "Alpha"));
  dir.writeFile("fix.xml", "an older fixdat");
  Outcome run = audit(dir, {"--dat", "one.dat", "--dat", "two.xml", "--fixdat", "fix.xml", "alpha.ngc"});
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.status, 0);
  const std::string fixdat = readFileBytes(dir.path() + "/fix.xml");
  // With two DATs the fixdat gets a general name and lists both systems in its description. With a
  // single DAT, as further down, it is named after that one.
  EXPECT_NE(fixdat.find("<name>romid fixdat</name>\n\t\t<description>One &amp; Co; Two</description>"),
            std::string::npos)
      << fixdat;
  if (haveXmllint()) {
    EXPECT_EQ(std::system(("xmllint --noout " + dir.path() + "/fix.xml").c_str()), 0) << fixdat;
  }
  // Feeding the fixdat back in proves that the names survive the escaping. alpha.ngc is now "not
  // in DAT" because romid already had it and so left it out. The two games listed as missing are
  // the ones that still lack a ROM.
  run = audit(dir, {"--dat", "fix.xml", "--missing", "alpha.ngc"});
  EXPECT_EQ(run.out, gameLine + "    not in DAT [romid fixdat]\n"
                                "romid fixdat: 0 of 2 games complete, 0 incomplete, 2 missing; 0 matched "
                                "(0 verified), 0 bad dumps, 0 mismatched, 1 not in DAT, 0 unreadable\n"
                                "missing: Alpha\nmissing: Gone <for> \"good\"\n");

  // Nothing missing: the header alone, the same bytes each time.
  run = audit(dir, {"--dat", "two.xml", "--fixdat", "fix.xml", "alpha.ngc"});
  EXPECT_EQ(run.status, 0);
  const std::string empty = readFileBytes(dir.path() + "/fix.xml");
  EXPECT_EQ(empty.substr(empty.find("\t</header>")), "\t</header>\n</datafile>\n");
  EXPECT_NE(empty.find("<name>Two (fixdat)</name>"), std::string::npos);
  // Writing over the previous result must give identical bytes, so nothing that changes between
  // runs, such as the time, may enter the file.
  run = audit(dir, {"--dat", "two.xml", "--fixdat", "fix.xml", "alpha.ngc"});
  EXPECT_EQ(readFileBytes(dir.path() + "/fix.xml"), empty);
}

TEST(FixdatEndToEnd, RefusedBeforeAnyNameOrLeftWhole) {
  TempDir dir;
  dir.writeFile("alpha.ngc", game);
  dir.writeFile("two.xml", datafile("Two", "Alpha"));
  const std::string help = "\nTry 'romid --help' for the options.\n";
  Outcome run = audit(dir, {"--fixdat", "fix.xml", "alpha.ngc"});
  EXPECT_EQ(run.err, "romid: --fixdat needs --dat FILE" + help);
  EXPECT_EQ(run.status, 2);
  // The missing folder is reported with nothing on standard output, so the target is tried before
  // the first ROM is reported, not after a long run.
  run = audit(dir, {"--dat", "two.xml", "--fixdat", "no/fix.xml", "alpha.ngc"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "romid: no/fix.xml: cannot write fixdat: No such file or directory\n");
  EXPECT_EQ(run.status, 2);

  // Killed while a name holds it up (a FIFO whose writer, this test, never
  // writes): the old file is untouched.
  dir.writeFile("fix.xml", "old");
  const std::string fifo = dir.path() + "/stuck.ngp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // On Linux, opening a FIFO for both reading and writing does not wait for a partner, as opening
  // it for writing alone would. Holding it open also means that romid's read waits instead of
  // meeting end of file.
  const int writer = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  RunOptions options;
  options.seconds = 1;
  const RunResult killed =
      runRomid({"--dat", "two.xml", "--fixdat", "fix.xml", "stuck.ngp"}, dir.path(), {}, "", options);
  // The time-out shows that romid was still waiting when it was stopped. If it had finished early,
  // the check on the old file would say nothing about an interrupted run.
  EXPECT_TRUE(killed.timedOut);
  ::close(writer);
  EXPECT_EQ(readFileBytes(dir.path() + "/fix.xml"), "old");
}

TEST(FixdatEndToEnd, FailureAtTheEndIsReportedAndLeavesNothing) {
  // The fixdat's folder a tmpfs of one page (in a namespace of its own,
  // where one is allowed): the temporary is made, its bytes do not fit.
  TempDir dir;
  dir.writeFile("alpha.ngc", game);
  std::string dat = "clrmamepro ( name Big )\n";
  // The folder holds 4096 bytes, about 20 for each of 200 games, and the markup of one game alone
  // takes more than that.
  for (int i = 0; i < 200; ++i)
    dat += "game ( name \"Game " + std::to_string(i) + "\" rom ( name g.ngc size 1 crc 00000001 ) )\n";
  dir.writeFile("big.dat", dat);
  dir.mkdir("disk");
  const std::string romid = std::string("'") + ROMID_BINARY + "' --dat big.dat --fixdat disk/fix.xml alpha.ngc";
  // The new user and mount namespaces let an ordinary user mount the tmpfs, visible only to this
  // command. The shell exits with 77 if the mount fails and 98 if any file is left, hidden ones
  // included because of -A. Otherwise it passes on romid's status, which is saved first because
  // the check would overwrite it.
  const RunResult r = runBinary(
      "/usr/bin/unshare",
      {"unshare", "-rm", "sh", "-c",
       "mount -t tmpfs -o size=4k none disk || exit 77; " + romid +
           "; status=$?; ls -A disk | grep -q . && exit 98; exit $status"},
      dir.path());
  // 127 is the shell convention for a command that was not found, so a system lacking one of these
  // tools skips the test as well.
  if (r.exitStatus == 77 || r.exitStatus == 127) GTEST_SKIP() << "no tmpfs in a namespace here";
  // The whole report is still printed, since running out of space shows only once the fixdat is
  // written. That failure gives status 1, unlike the 2 for a target refused at the start.
  EXPECT_EQ(r.standardOutput, gameLine + "    not in DAT [Big]\n"
                                         "Big: 0 of 200 games complete, 0 incomplete, 200 missing; 0 "
                                         "matched (0 verified), 0 bad dumps, 0 mismatched, 1 not in "
                                         "DAT, 0 unreadable\n");
  EXPECT_EQ(r.standardError, "romid: disk/fix.xml: cannot write fixdat: No space left on device\n");
  EXPECT_EQ(r.exitStatus, 1) << "98: a file left in the folder";
}

}  // namespace
}  // namespace romid
