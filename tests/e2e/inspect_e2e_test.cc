// The built romid run on files made here: standard output, the error stream
// and the exit status compared byte for byte.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "romid/version.h"
#include "support/read_file.h"
#include "support/rom_image.h"
#include "support/run_binary.h"

namespace romid {
namespace {

// One Mbit in bytes: 1,048,576 bits / 8 = 131072. A file of 2 * mbit bytes is therefore reported
// as "2 Mbit", and a bare header as "0 Mbit".
constexpr long long mbit = 131072;

// ROMID_VERSION has to be a string literal macro, because the compiler joins it to the literals on
// either side. The text is compared whole, so a changed space or line end fails the case without
// arguments.
const std::string usage =
    "romid, ver " ROMID_VERSION " -- NeoGeo Pocket ROM header inspector\n"
    "\n"
    "Usage: romid <filename(s)>\n"
    "\n"
    "Displays header information from a NeoGeo Pocket rom dump\n"
    "Wildcards in the filename are allowed.\n";

// The version is written once, in project(): the Debian package must carry
// it too, as the upstream part of its changelog's latest entry.
TEST(InspectEndToEnd, DebianChangelogCarriesTheProjectVersion) {
  const std::string changelog = readFileBytes(ROMID_SOURCE_DIR "/debian/changelog");
  const std::string first = changelog.substr(0, changelog.find('\n'));
  // For a first line starting "romid (1.2-1)", open is 5 and close is 12, so the version is the 5
  // characters from position 7, "1.2-1".
  const std::size_t open = first.find(" ("), close = first.find(')');
  ASSERT_TRUE(first.rfind("romid (", 0) == 0 && close != std::string::npos) << first;
  const std::string version = first.substr(open + 2, close - open - 2);
  // Cutting at the last '-' drops the Debian revision and keeps hyphens inside the upstream part.
  // Without any '-', rfind gives npos and the whole version is compared.
  EXPECT_EQ(version.substr(0, version.rfind('-')), ROMID_VERSION) << first;
}

TEST(InspectEndToEnd, OutputStreamsAndStatus) {
  TempDir dir;
  dir.writeFile("colour.ngp",
                romImage({.title = "COLOUR GAME", .catalogue = 258, .version = 3}, 2 * mbit));
  dir.writeFile("mono.ngp", romImage({.title = "MONO", .catalogue = 7, .version = 0, .type = 0x00,
                                      .startAddress = 0x7FFFFFFF},
                                     mbit));
  dir.writeFile("short.ngp", "0123456789");
  std::string invalid = romImage({.title = "RESERVED"});
  // This one byte is enough to have an otherwise accepted image rejected as not a valid rom.
  invalid[49] = 1;
  dir.writeFile("invalid.ngp", invalid);
  dir.writeFile("type.ngp", romImage({.title = "TYPE", .type = 0xAB}));
  // Line ends and end-of-file characters are data, in every field.
  std::string bytes = romImage({.title = "A\r\n\x1a\x80\xff\xfe\r",
                                .catalogue = 0x0A0D,
                                .version = 0x1A,
                                .startAddress = 0x0A1A0A0D});
  // Six bytes replace six, so every later header field keeps its offset. The file is still
  // expected to be accepted, which shows that neither these bytes nor the three at offset 50
  // decide validity.
  bytes.replace(0, 6, "\r\n\x1a\r\n\x1a");
  bytes.replace(50, 3, "\x1a\r\n");
  dir.writeFile("bytes.ngp", bytes + "\x1a\x1a");
  dir.writeFile("\xe9t\xe9.ngp",
                romImage({.title = "NAME", .catalogue = 9, .version = 9, .type = 0x00}));
  dir.mkdir("folder");
  // A blocking open of a FIFO for reading waits for a writer, and none ever comes here. The case
  // passes only if the open returns at once and the read then finds end of file.
  ASSERT_EQ(::mkfifo((dir.path() + "/fifo").c_str(), 0600), 0);
  // 3 GiB without writing them: the size is taken by seeking, never by reading.
  const std::string big =
      dir.writeFile("big.ngp", romImage({.title = "BIG", .catalogue = 4, .version = 2}));
  // truncate extends the file with a hole, so hardly any disk space is used. 3 GiB is 3221225472
  // bytes, and divided by 131072 that gives the 24576 Mbit expected below. The LL suffix keeps the
  // shift from overflowing a 32-bit int.
  ASSERT_EQ(::truncate(big.c_str(), 3LL << 30), 0);

  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string err;
    const char* why;
  };
  const std::string colourLine = "romid: colour.ngp: \"COLOUR GAME\" (#258) Colour 2 Mbit, Ver 3\n";
  const std::string monoLine = "romid: mono.ngp: \"MONO\" (#7) Black/White 1 Mbit, Ver 0\n";
  // The expected numbers are the header fields in decimal: catalogue 0x0A0D prints as #2573 and
  // version 0x1A as 26.
  const Case cases[] = {
      {{}, usage, "", "no file named: the usage text only"},
      {{"missing.ngp"}, "", "romid: unable to open input file: missing.ngp\n\n",
       "the open complaint is followed by an empty line"},
      {{"folder"}, "", "romid: unable to open input file: folder\n\n", "a directory"},
      {{""}, "", "romid: unable to open input file: \n\n", "the empty name"},
      {{"short.ngp"}, "", "romid: error reading NGP header in file: short.ngp (#1)\n",
       "a 10-byte file"},
      {{"colour.ngp", "missing.ngp", "mono.ngp"}, colourLine + monoLine,
       "romid: unable to open input file: missing.ngp\n\n", "a bad name in the middle"},
      {{"colour.ngp", "colour.ngp"}, colourLine + colourLine, "", "the same name twice"},
      {{"bytes.ngp"},
       "romid: bytes.ngp: \"A\r\n\x1a\x80\xff\xfe\r\" (#2573) Colour 0 Mbit, Ver 26\n", "",
       "0x0D, 0x0A, 0x1A and bytes from 0x80 up are data"},
      {{"invalid.ngp", "type.ngp"}, "",
       "romid: invalid.ngp: is NOT a valid NGP rom\n"
       "romid: type.ngp: header has invalid type: 0xab\n",
       "one complaint per rejected file"},
      {{"\xe9t\xe9.ngp"}, "romid: \xe9t\xe9.ngp: \"NAME\" (#9) Black/White 0 Mbit, Ver 9\n", "",
       "name bytes from 0x80 up pass through"},
      {{"big.ngp"}, "romid: big.ngp: \"BIG\" (#4) Colour 24576 Mbit, Ver 2\n", "",
       "sizes beyond 32 bits"},
      {{"fifo"}, "", "romid: error reading NGP header in file: fifo (#1)\n",
       "a FIFO without a writer neither blocks the open nor the read"},
      {{"/dev/zero"}, "", "romid: /dev/zero: is NOT a valid NGP rom\n",
       "an endless device: 64 bytes read, no size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RunResult r = runRomid(c.args, dir.path());
    EXPECT_EQ(r.standardOutput, c.out);
    EXPECT_EQ(r.standardError, c.err);
    // Complaints about single names do not change the exit status, so 0 holds for every case,
    // including those where no file could be inspected.
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.signal, 0);
  }
}

TEST(InspectEndToEnd, UnreadableFileGetsTheOpenComplaint) {
  // Root can open a file whatever its mode bits say, so the complaint would never appear.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  TempDir dir;
  const std::string path = dir.writeFile("locked.ngp", romImage({.title = "LOCKED"}));
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  const RunResult r = runRomid({"locked.ngp"}, dir.path());
  EXPECT_EQ(r.standardOutput, "");
  EXPECT_EQ(r.standardError, "romid: unable to open input file: locked.ngp\n\n");
  EXPECT_EQ(r.exitStatus, 0);
}

// The bundled samples are what their script makes, and romid says of them
// what the README shows.
TEST(InspectEndToEnd, BundledSamples) {
  const std::vector<std::string> names = {"colour.ngp", "invalid.ngp", "mono.ngp", "short.ngp"};
  TempDir dir;
  const RunResult made = runBinary("/bin/sh", {"sh", ROMID_SOURCE_DIR "/samples/make_samples.sh",
                                               dir.path()}, dir.path());
  // Stops here if the script failed, since the comparisons below need the files it makes.
  ASSERT_EQ(made.exitStatus, 0) << made.standardError;
  std::vector<std::string> args;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_EQ(readFileBytes(dir.path() + "/" + name), readFileBytes(ROMID_SOURCE_DIR "/samples/" + name));
    args.push_back("samples/" + name);
  }
  // Run from the source folder so that the relative "samples/" names resolve and appear unchanged
  // in the output.
  const RunResult r = runRomid(args, ROMID_SOURCE_DIR);
  EXPECT_EQ(r.standardOutput,
            "romid: samples/colour.ngp: \"ROMID COLOUR\" (#101) Colour 2 Mbit, Ver 2\n"
            "romid: samples/mono.ngp: \"ROMID MONO\" (#102) Black/White 1 Mbit, Ver 1\n");
  // The sample gives #2 where the 10-byte file above gives #1: the number tells which part of the
  // header the read failed in.
  EXPECT_EQ(r.standardError,
            "romid: samples/invalid.ngp: is NOT a valid NGP rom\n"
            "romid: error reading NGP header in file: samples/short.ngp (#2)\n");
  EXPECT_EQ(r.exitStatus, 0);
}

// The runner itself: both streams as bytes, large output without deadlock,
// standard input, the environment, and death by a signal.
TEST(RunBinary, CapturesStreamsStatusAndEnvironment) {
  TempDir dir;
  // The explicit length keeps the NUL and the 'y' after it; built from the bare literal, the
  // string would end at "x".
  dir.writeFile("a/b.txt", std::string("x\0y", 3));
  // 200000 bytes are more than a Linux pipe holds by default (65536), so the runner must drain the
  // output while the child still runs. The last cat copies standard input and ends only when that
  // is closed.
  const RunResult r = runBinary(
      "/bin/sh", {"sh", "-c", "cat a/b.txt; echo err >&2; head -c 200000 /dev/zero; cat; exit 3"},
      dir.path(), {}, "input");
  EXPECT_EQ(r.exitStatus, 3);
  EXPECT_EQ(r.signal, 0);
  EXPECT_EQ(r.standardOutput, std::string("x\0y", 3) + std::string(200000, '\0') + "input");
  EXPECT_EQ(r.standardError, "err\n");

  ::setenv("FNCASE", "y", 1);
  ::setenv("LFN", "n", 1);
  // "${FNCASE-unset}" prints "unset" only for a variable that is absent, not for an empty one, so
  // this proves that the runner removes both from the child's environment.
  const RunResult e = runBinary("/bin/sh", {"sh", "-c", "echo \"${FNCASE-unset} ${LFN-unset} $EXTRA\""},
                                dir.path(), {{"EXTRA", "2"}});
  ::unsetenv("FNCASE");
  ::unsetenv("LFN");
  EXPECT_EQ(e.standardOutput, "unset unset 2\n");

  // $$ is the shell's own process id, so the direct child dies by the signal. There is no exit
  // status then, and the runner reports -1.
  const RunResult k = runBinary("/bin/sh", {"sh", "-c", "kill -9 $$"}, dir.path());
  EXPECT_EQ(k.signal, 9);
  EXPECT_EQ(k.exitStatus, -1);
}

}  // namespace
}  // namespace romid
