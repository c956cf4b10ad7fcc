// romid end to end with --hash, --dat and --missing, on the collection that
// tests/verify/make_dat_fixtures.py writes (the build runs it into
// ROMID_DAT_FIXTURES): every verdict, the summaries, two DATs at once, both
// DAT forms alike, malformed DATs and the usage errors.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/read_file.h"
#include "support/run_binary.h"
#include "verify/digest.h"

namespace romid {
namespace {

// Runs the romid binary over prepared dumps and DATs and compares standard output, standard error
// and exit status with expected text. Each test builds an argument list, passes it to audit() or
// straight to the run helpers, and checks the streams against strings put together from summary(),
// digests() and the shared audit constants. Those constants are built from one another at
// start-up, so they must stay below summary() and in their present order. Tests that need damaged
// or empty input write it to a temporary folder and run there instead of in the fixtures.
const std::string fixtures = ROMID_DAT_FIXTURES;

// The run's streams with Windows' text-stream line ends made plain.
RunResult audit(const std::vector<std::string>& args, const std::string& dir = fixtures) {
  RunResult r = runRomid(args, dir);
#ifdef _WIN32
  for (std::string* s : {&r.standardOutput, &r.standardError}) {
    std::string plain;
    // Only a '\r' directly before '\n' is dropped: "a\r\nb\rc" becomes "a\nb\rc". The bound on i +
    // 1 keeps a '\r' that ends the text and prevents a read past it.
    for (std::size_t i = 0; i < s->size(); ++i)
      if (!((*s)[i] == '\r' && i + 1 < s->size() && (*s)[i + 1] == '\n')) plain += (*s)[i];
    *s = plain;
  }
#endif
  return r;
}

// Builds the line romid prints for a dump it accepts. The title follows from the file name, with
// rfind(prefix, 0) == 0 as a starts-with test: "twin_c" and 4 give romid: twin_c.ngp: "TWIN" (#4)
// Colour 0 Mbit, Ver 1. A name no branch knows is expected as STRANGER, so a fixture with a new
// title needs its own branch.
std::string summary(const std::string& name, int catalogue) {
  return "romid: " + name + ".ngp: \"" +
         (name == "verified" ? "FISH" : name == "baddump" ? "BAD" : name == "plain" ? "CAFE"
          : name.rfind("twin", 0) == 0 ? "TWIN" : name.rfind("two", 0) == 0 ? "TWO"
          : name == "nodump" ? "NODUMP" : "STRANGER") +
         "\" (#" + std::to_string(catalogue) + ") Colour 0 Mbit, Ver 1\n";
}

// romid reports in argument order, so auditOfTwo must list its blocks in this order. Of the game
// Two ROMs only two_1.ngp is passed, which is what makes that game incomplete at 1 of 2.
const std::vector<std::string> dumps = {"verified.ngp", "baddump.ngp", "plain.ngp",
                                        "twin_a.ngp",   "twin_b.ngp",  "twin_c.ngp",
                                        "two_1.ngp",    "nodump.ngp",  "stranger.ngp"};

// What the audit of one dump against a DAT of the collection and other.dat
// says, whichever form the first DAT is in.
const std::string verifiedAudit = summary("verified", 1) +
                                  "    = Fish & Chips (Europe) (Rev 1) (verified) [Pocket Test]\n"
                                  "    not in DAT [other.dat]\n";
// A bad dump completes its game without counting as matched: in auditOfTwo the five complete games
// include this one, while the five matched dumps include two_1.ngp instead.
const std::string badDumpAudit = summary("baddump", 2) +
                                 "    = Bad <Dump> (Japan) (bad dump) [Pocket Test]\n"
                                 "    not in DAT [other.dat]\n";
// A mismatch has a count of its own and leaves its game missing unless another dump supplies it.
// In auditOfTwo Twin A is complete through twin_a.ngp; the quiet test passes twin_c.ngp alone and
// expects Twin A among the missing.
const std::string twinCAudit = summary("twin_c", 4) +
                               "    != Twin A: size and CRC-32 match, SHA-1 differs [Pocket Test]\n"
                               "    not in DAT [other.dat]\n";

// The audit of the dumps above.
const std::string auditOfTwo =
    verifiedAudit + badDumpAudit +
    summary("plain", 3) +
    "    = Caf\xC3\xA9 \xE3\x83\x9D (World) [Pocket Test]\n"
    "    = Plain Again [other.dat]\n" +
    summary("twin_a", 4) +
    "    = Twin A [Pocket Test]\n"
    "    not in DAT [other.dat]\n" +
    summary("twin_b", 4) +
    "    = Twin B (verified) [Pocket Test]\n"
    "    not in DAT [other.dat]\n" +
    twinCAudit +
    summary("two_1", 6) +
    "    = Two ROMs [Pocket Test]\n"
    "    not in DAT [other.dat]\n" +
    summary("nodump", 8) +
    "    not in DAT [Pocket Test]\n"
    "    not in DAT [other.dat]\n" +
    summary("stranger", 9) +
    "    not in DAT [Pocket Test]\n"
    "    not in DAT [other.dat]\n"
    "Pocket Test: 5 of 7 games complete, 1 incomplete, 1 missing; 5 matched (2 verified), "
    "1 bad dumps, 1 mismatched, 2 not in DAT, 0 unreadable\n"
    "incomplete: Two ROMs (1 of 2 ROMs)\n"
    "missing: Never Seen (USA)\n"
    "other.dat: 1 of 2 games complete, 0 incomplete, 1 missing; 1 matched (0 verified), "
    "0 bad dumps, 0 mismatched, 8 not in DAT, 0 unreadable\n"
    "missing: Other Never\n";

// A single expected text serves both forms, so any difference in how they are read fails one of
// the two rounds.
TEST(VerifyEndToEnd, BothFormsAndTwoDats) {
  for (const char* dat : {"pocket.xml", "pocket.dat"}) {
    SCOPED_TRACE(dat);
    // The order of the --dat options sets the order of the verdict lines under each dump and of
    // the summaries at the end.
    std::vector<std::string> args = {"--dat", dat, "--dat", "other.dat", "--missing"};
    args.insert(args.end(), dumps.begin(), dumps.end());
    const RunResult r = audit(args);
    EXPECT_EQ(r.standardOutput, auditOfTwo);
    EXPECT_EQ(r.standardError, "");
    // Mismatches, bad dumps and missing games are findings, not failures, so the status stays 0.
    EXPECT_EQ(r.exitStatus, 0);
  }
}

// Without --missing only the summary; a rejected file is digested and judged
// too, its detail lines after its complaint on the error stream; a name that
// cannot be opened is unreadable.
TEST(VerifyEndToEnd, HashesAndSummaryAlone) {
  // other.dat is both the DAT and a name to judge; as it is no ROM, it takes the rejected path.
  // The three names land in three counts: plain.ngp matched, other.dat not in DAT, nothing
  // unreadable.
  const RunResult r = audit({"--hash", "--dat", "other.dat", "plain.ngp", "other.dat", "nothing"});
  // The expected digests come from digestOf too, so this checks which bytes are digested and where
  // the line appears, not the hash algorithms themselves.
  EXPECT_EQ(r.standardOutput,
            summary("plain", 3) + "    " + digestLine(digestOf(readFileBytes(fixtures + "/plain.ngp"))) +
                "\n    = Plain Again [other.dat]\n"
                "other.dat: 1 of 2 games complete, 0 incomplete, 1 missing; 1 matched (0 verified), "
                "0 bad dumps, 0 mismatched, 1 not in DAT, 1 unreadable\n");
  // The name that cannot be opened has no digest or verdict lines, and its complaint ends with an
  // empty line.
  EXPECT_EQ(r.standardError,
            "romid: other.dat: is NOT a valid NGP rom\n    " +
                digestLine(digestOf(readFileBytes(fixtures + "/other.dat"))) +
                "\n    not in DAT [other.dat]\n"
                "romid: unable to open input file: nothing\n\n");
  EXPECT_EQ(r.exitStatus, 0);
}

// A member of a zip is read whole and judged as a file is.
TEST(VerifyEndToEnd, ZipMemberLikeAFile) {
  // The expected digest is that of the loose plain.ngp, so hashing the archive's own bytes would
  // fail here. The name shown is the archive, a slash and the member.
  const RunResult r = audit({"--hash", "--dat", "pocket.dat", "set.zip"});
  EXPECT_EQ(r.standardOutput,
            "romid: set.zip/plain.ngp: \"CAFE\" (#3) Colour 0 Mbit, Ver 1\n    " +
                digestLine(digestOf(readFileBytes(fixtures + "/plain.ngp"))) +
                "\n    = Caf\xC3\xA9 \xE3\x83\x9D (World) [Pocket Test]\n"
                "Pocket Test: 1 of 7 games complete, 0 incomplete, 6 missing; 1 matched "
                "(0 verified), 0 bad dumps, 0 mismatched, 0 not in DAT, 0 unreadable\n");
  EXPECT_EQ(r.standardError, "");
  EXPECT_EQ(r.exitStatus, 0);
}

// The same audit as JSON Lines: digests and verdicts in each record, then
// the summary and the missing games as records of their own.
TEST(VerifyEndToEnd, JsonFieldsAndRecords) {
  const RunResult r = audit({"--json", "--hash", "--dat", "pocket.xml", "--dat", "other.dat",
                             "--missing", "twin_c.ngp", "plain.ngp", "nothing"});
  // Even the name that cannot be opened leaves this stream empty: with --json the failure is a
  // record.
  EXPECT_EQ(r.standardError, "");
  EXPECT_EQ(r.exitStatus, 0);
  std::vector<nlohmann::json> records;
  std::istringstream lines(r.standardOutput);
  for (std::string line; std::getline(lines, line);) records.push_back(nlohmann::json::parse(line));
  // Three items, the Pocket Test summary, its six missing games, the other.dat summary and its one
  // missing game: 12 records. The second summary is therefore at index 10. This is an ASSERT
  // because the indexing below must not run past a shorter list.
  ASSERT_EQ(records.size(), 3u + 1u + 6u + 1u + 1u);
  const Digests twin = digestOf(readFileBytes(fixtures + "/twin_c.ngp"));
  EXPECT_EQ(records[0]["crc32"], crc32Hex(twin.crc32));
  // The lengths are in bytes, and the hex text is twice as long: 16 bytes of MD5 give 32 digits.
  EXPECT_EQ(records[0]["md5"], lowerHex(twin.md5.data(), 16));
  EXPECT_EQ(records[0]["sha1"], lowerHex(twin.sha1.data(), 20));
  EXPECT_EQ(records[0]["sha256"], lowerHex(twin.sha256.data(), 32));
  // Parsed values are compared, so the order of keys does not matter, but a key too many or too
  // few fails. A mismatch still names the game and ROM it resembles, while no match gives null for
  // both.
  EXPECT_EQ(records[0]["dat"], nlohmann::json::parse(R"([
      {"system": "Pocket Test", "match": "mismatch", "game": "Twin A", "rom": "twin a.ngp"},
      {"system": "other.dat", "match": "none", "game": null, "rom": null}])"));
  EXPECT_EQ(records[1]["dat"][0]["game"], "Caf\xC3\xA9 \xE3\x83\x9D (World)");
  EXPECT_EQ(records[1]["dat"][1]["match"], "good");
  EXPECT_EQ(records[2], nlohmann::json::parse(R"({"name": "nothing", "status": "unopenable"})"));
  EXPECT_EQ(records[3], nlohmann::json::parse(R"({"summary": {"system": "Pocket Test",
      "matched": 1, "verified": 0, "bad_dumps": 0, "mismatched": 1, "not_in_dat": 0,
      "games_not_seen": 6, "games": 7, "complete": 1, "incomplete": 0, "missing": 6,
      "unreadable": 1, "cannot_be_had": 1}})"));
  // The delimiter j is needed because the game's name ends in a parenthesis followed by a quote,
  // which would close a plain raw string early.
  EXPECT_EQ(records[4], nlohmann::json::parse(R"j({"missing": "Fish & Chips (Europe) (Rev 1)",
      "system": "Pocket Test"})j"));
  EXPECT_EQ(records[10], nlohmann::json::parse(R"({"summary": {"system": "other.dat",
      "matched": 1, "verified": 0, "bad_dumps": 0, "mismatched": 0, "not_in_dat": 1,
      "games_not_seen": 1, "games": 2, "complete": 1, "incomplete": 0, "missing": 1,
      "unreadable": 1, "cannot_be_had": 0}})"));
}

// Gives the digest line as printed below an item, indented and with its line end. It reads from
// the fixtures, whatever folder the run uses.
std::string digests(const std::string& file) {
  return "    " + digestLine(digestOf(readFileBytes(fixtures + "/" + file))) + "\n";
}

// The detail lines go with their file's line or complaint: each stream read
// alone makes sense, and one pipe for both keeps the names' order.
TEST(VerifyEndToEnd, DetailsStayOnTheStreamOfTheirFile) {
  const std::string out = summary("plain", 3) + digests("plain.ngp") +
                          "    = Plain Again [other.dat]\n" + summary("stranger", 9) +
                          digests("stranger.ngp") + "    not in DAT [other.dat]\n";
  const std::string err = "romid: other.dat: is NOT a valid NGP rom\n" + digests("other.dat") +
                          "    not in DAT [other.dat]\n";
  // Fits both runs below: the first has other.dat and stranger.ngp not in the DAT, the second has
  // other.dat twice, since a name given twice is counted twice.
  const std::string tail =
      "other.dat: 1 of 2 games complete, 0 incomplete, 1 missing; 1 matched (0 verified), 0 bad "
      "dumps, 0 mismatched, 2 not in DAT, 0 unreadable\n";
  const RunResult r = audit({"--hash", "--dat", "other.dat", "plain.ngp", "other.dat", "stranger.ngp"});
  EXPECT_EQ(r.standardOutput, out + tail);
  EXPECT_EQ(r.standardError, err);
#ifndef _WIN32
  // The word after the script becomes $0, so the binary's path reaches the shell as an argument
  // and, being quoted, may hold spaces. With both streams on one pipe, output held in a buffer
  // past the next complaint would break the expected order.
  const RunResult both = runBinary(
      "/bin/sh",
      {"sh", "-c", "\"$0\" --hash --dat other.dat other.dat plain.ngp other.dat 2>&1", ROMID_BINARY},
      fixtures);
  EXPECT_EQ(both.standardOutput,
            err + summary("plain", 3) + digests("plain.ngp") + "    = Plain Again [other.dat]\n" +
                err + tail);
#endif
}

// Every item without a verdict is counted once: a name that cannot be
// opened, a member that cannot be read to its end; an archive that holds no
// files holds no items.
TEST(VerifyEndToEnd, ItemsWithoutAVerdictAreUnreadable) {
  TempDir dir;
  // The first 200 bytes keep the member's name but not all its data, so the complaint can still
  // name plain.ngp inside the archive.
  dir.writeFile("cut.zip", readFileBytes(fixtures + "/set.zip").substr(0, 200));
  // A zip end record alone, 22 bytes with every count zero: a valid archive without members.
  dir.writeFile("empty.zip", "PK\x05\x06" + std::string(18, '\0'));
  dir.writeFile("other.dat", readFileBytes(fixtures + "/other.dat"));
  dir.mkdir("folder");
  // The three unreadable items are the cut member, folder and gone. empty.zip adds nothing, and
  // other.dat is read and judged as not in the DAT.
  const RunResult r =
      audit({"--dat", "other.dat", "cut.zip", "folder", "empty.zip", "gone", "other.dat"}, dir.path());
  EXPECT_EQ(r.standardOutput,
            "other.dat: 0 of 2 games complete, 0 incomplete, 2 missing; 0 matched (0 verified), "
            "0 bad dumps, 0 mismatched, 1 not in DAT, 3 unreadable\n");
  // "romid: " is seven characters long, so searching from 7 skips its colon and finds the one
  // after the name. Only the first complaint's name is compared.
  EXPECT_EQ(r.standardError.substr(0, r.standardError.find(':', 7)), "romid: cut.zip/plain.ngp");
  EXPECT_EQ(r.exitStatus, 0);
}

// With --json or --dat, no names is a run over no names, not a usage error.
TEST(VerifyEndToEnd, NoNamesInTheMachineFacingModes) {
  TempDir dir;
  dir.writeFile("empty.lst", "");
  dir.writeFile("pocket.dat", readFileBytes(fixtures + "/pocket.dat"));
  const std::string allMissing =
      "Pocket Test: 0 of 7 games complete, 0 incomplete, 7 missing; 0 matched (0 verified), "
      "0 bad dumps, 0 mismatched, 0 not in DAT, 0 unreadable\n"
      "missing: Fish & Chips (Europe) (Rev 1)\nmissing: Bad <Dump> (Japan)\n"
      "missing: Caf\xC3\xA9 \xE3\x83\x9D (World)\nmissing: Twin A\nmissing: Twin B\n"
      "missing: Two ROMs\nmissing: Never Seen (USA)\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;
    const char* why;
  };
  // The JSON here is compared as raw text, so key order and spacing count, unlike in the tests
  // that parse it.
  const std::vector<Case> cases = {
      {{"--json", "@empty.lst"}, "", "JSON over an empty list: nothing"},
      {{"--json"}, "", "JSON typed alone: nothing"},
      {{"--dat", "pocket.dat", "--missing", "@empty.lst"}, allMissing, "every game missing"},
      {{"--json", "--dat", "pocket.dat", "@empty.lst"},
       "{\"summary\":{\"system\":\"Pocket Test\",\"matched\":0,\"verified\":0,\"bad_dumps\":0,"
       "\"mismatched\":0,\"not_in_dat\":0,\"games_not_seen\":7,\"games\":7,\"complete\":0,"
       "\"incomplete\":0,\"missing\":7,\"unreadable\":0,\"cannot_be_had\":1}}\n",
       "the DAT's records alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const RunResult r = audit(c.args, dir.path());
    EXPECT_EQ(r.standardOutput, c.out);
    EXPECT_EQ(r.standardError, "");
    EXPECT_EQ(r.exitStatus, 0);
  }
}

// Read to its end, an item whose size could not be taken before has it.
TEST(VerifyEndToEnd, ASizeReadIsASizeKnown) {
  const std::string big = "\"BIG\" (#12) Colour 2 Mbit, Ver 1\n";
  const RunResult gz = audit({"--hash", "big.ngp.gz"});
  // Without a line end, find gives npos, npos + 1 wraps to 0 and the empty string fails the
  // comparison instead of throwing.
  EXPECT_EQ(gz.standardOutput.substr(0, gz.standardOutput.find('\n') + 1),
            "romid: big.ngp.gz/big.ngp: " + big);
  const RunResult plain = audit({"big.ngp.gz"});
  EXPECT_EQ(plain.standardOutput, "romid: big.ngp.gz/big.ngp: \"BIG\" (#12) Colour 0 Mbit, Ver 1\n")
      << "without a whole read the size stays unknown";
#ifndef _WIN32
  // Pads the 1024-byte dump to 262144 bytes, which is 2097152 bits or 2 Mbit. A pipe cannot tell
  // its size beforehand, so the figure must come from reading it.
  const std::string bytes = readFileBytes(fixtures + "/plain.ngp") + std::string(262144 - 1024, 'x');
  const RunResult pipe = runRomid({"--hash", "/dev/stdin"}, fixtures, {}, bytes);
  EXPECT_EQ(pipe.standardOutput.substr(0, pipe.standardOutput.find('\n') + 1),
            "romid: /dev/stdin: \"CAFE\" (#3) Colour 2 Mbit, Ver 1\n");
  // No --hash here: judging against a DAT also reads the item to its end, so the size is known.
  const RunResult json = runRomid({"--json", "--dat", "other.dat", "/dev/stdin"}, fixtures, {}, bytes);
  const nlohmann::json record = nlohmann::json::parse(json.standardOutput.substr(0, json.standardOutput.find('\n')));
  EXPECT_EQ(record["size"], 262144);
  EXPECT_EQ(record["mbit"], 2);
#endif
}

// --quiet: nothing for an item every DAT calls verified or good; the rest,
// the summaries and the --missing lines as always.
TEST(VerifyEndToEnd, QuietShowsOnlyWhatIsWrong) {
  // Only plain.ngp is good in both DATs and so stays hidden. verified.ngp is shown because
  // other.dat does not have it.
  const std::vector<std::string> names = {"verified.ngp", "plain.ngp", "baddump.ngp", "twin_c.ngp",
                                          "other.dat", "nothing"};
  std::vector<std::string> args = {"--quiet", "--dat", "pocket.dat", "--dat", "other.dat", "--missing"};
  args.insert(args.end(), names.begin(), names.end());
  const RunResult text = audit(args);
  // Hidden items still count: the two matched in Pocket Test are verified.ngp and the unseen
  // plain.ngp.
  EXPECT_EQ(text.standardOutput,
            verifiedAudit + badDumpAudit + twinCAudit +
                "Pocket Test: 3 of 7 games complete, 0 incomplete, 4 missing; 2 matched (1 verified), "
                "1 bad dumps, 1 mismatched, 1 not in DAT, 1 unreadable\n"
                "missing: Twin A\nmissing: Twin B\nmissing: Two ROMs\nmissing: Never Seen (USA)\n"
                "other.dat: 1 of 2 games complete, 0 incomplete, 1 missing; 1 matched (0 verified), "
                "0 bad dumps, 0 mismatched, 4 not in DAT, 1 unreadable\n"
                "missing: Other Never\n");
  EXPECT_EQ(text.standardError, "romid: other.dat: is NOT a valid NGP rom\n"
                                "    not in DAT [Pocket Test]\n    not in DAT [other.dat]\n"
                                "romid: unable to open input file: nothing\n\n");
  args.insert(args.begin(), "--json");
  const RunResult json = audit(args);
  std::vector<std::string> shown;
  std::istringstream lines(json.standardOutput);
  for (std::string line; std::getline(lines, line);) {
    const nlohmann::json record = nlohmann::json::parse(line);
    // Summary and missing records have no name and are kept as empty strings. Seven are expected:
    // a summary and four missing games, then a summary and one missing game.
    shown.push_back(record.contains("name") ? record["name"].get<std::string>() : "");
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"verified.ngp", "baddump.ngp", "twin_c.ngp",
                                             "other.dat", "nothing", "", "", "", "", "", "",
                                             ""}));
  EXPECT_EQ(json.standardError, "");
}

TEST(VerifyEndToEnd, UsageErrorsAndMalformedDatsStopBeforeAnyName) {
  TempDir dir;
  dir.writeFile("bad.xml", "<datafile>\n<game name=\"g\">\n<rom name=\"r\"/>\n</game></datafile>\n");
  dir.writeFile("digest.dat", "game (\n name g\n rom ( name r size 1 crc 123 )\n)\n");
  dir.writeFile("broken.xml", "<datafile>\n<game name=\"g\">\n</datafile>\n");
  // The literal is split because a hex escape takes every hex digit that follows, and the E of ELF
  // is one.
  dir.writeFile("neither.dat", "\x7f" "ELF\x02\x01\x01");
  // A good dump, so an empty standard output shows that the run stopped before reaching it.
  dir.writeFile("dump.ngp", readFileBytes(fixtures + "/plain.ngp"));
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  // Follows mistakes in the options only; complaints about a DAT's content or a DAT that cannot be
  // read end without it.
  const std::string help = "\nTry 'romid --help' for the options.\n";
  const std::vector<Case> cases = {
      {{"--dat"}, "romid: --dat needs a value: --dat FILE" + help},
      {{"--missing", "dump.ngp"}, "romid: --missing needs --dat FILE" + help},
      {{"--missing", "--hash", "dump.ngp"}, "romid: --missing needs --dat FILE" + help},
      {{"--quiet", "dump.ngp"}, "romid: --quiet needs --dat FILE" + help},
      {{"--quiet", "--json", "dump.ngp"}, "romid: --quiet needs --dat FILE" + help},
      {{"--dat", "bad.xml", "dump.ngp"}, "romid: bad.xml: line 3: rom without a size\n"},
      {{"--dat", "digest.dat", "dump.ngp"}, "romid: digest.dat: line 3: crc is not 8 hex digits\n"},
      {{"--dat", "broken.xml", "dump.ngp"}, "romid: broken.xml: line 3: mismatched tag\n"},
      {{"--dat", "neither.dat", "dump.ngp"},
       "romid: neither.dat: line 1: neither an XML nor a text DAT\n"},
      {{"--dat", "none.dat", "dump.ngp"}, "romid: none.dat: cannot read DAT: No such file or directory\n"},
      {{"--dat", fixtures + "/other.dat", "--dat", "bad.xml", "dump.ngp"},
       "romid: bad.xml: line 3: rom without a size\n"},
  };
  for (const Case& c : cases) {
    // The first case has a single argument, so args[1] is read only after the size check.
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const RunResult r = audit(c.args, dir.path());
    EXPECT_EQ(r.standardOutput, "");
    EXPECT_EQ(r.standardError, c.error);
    EXPECT_EQ(r.exitStatus, 2);
  }
}

}  // namespace
}  // namespace romid
