#include "verify/dat_index.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace romid {
namespace {

// A DAT ROM entry giving the chosen digests of bytes (any digest may be
// replaced to make it disagree).
struct Entry {
  std::string game;
  std::string bytes;
  std::string fields;  // "crc md5 sha1 sha256" subset
  std::string flags;   // text-form flags, or empty
  std::string sha1 = {};  // a SHA-1 to give instead of the true one
};

// One ROM of the text form: name, size and the chosen digests of bytes.
std::string romText(const Entry& e) {
  const Digests d = digestOf(e.bytes);
  std::string text = " rom ( name \"" + e.game + ".ngp\" size " + std::to_string(e.bytes.size());
  if (e.fields.find("crc") != std::string::npos) text += " crc " + crc32Hex(d.crc32);
  if (e.fields.find("md5") != std::string::npos) text += " md5 " + lowerHex(d.md5.data(), 16);
  if (e.fields.find("sha1") != std::string::npos)
    text += " sha1 " + (e.sha1.empty() ? lowerHex(d.sha1.data(), 20) : e.sha1);
  if (e.fields.find("sha256") != std::string::npos)
    text += " sha256 " + lowerHex(d.sha256.data(), 32);
  if (!e.flags.empty()) text += " flags " + e.flags;
  return text + " )";
}

Dat parsed(const std::string& text) {
  Dat dat;
  DatError error;
  EXPECT_TRUE(parseDat(text, dat, error)) << error.line << ": " << error.reason;
  return dat;
}

// A DAT of one game per entry, named as the entry says; entries of the same
// game one after another make one game of several ROMs.
Dat makeDat(const std::vector<Entry>& entries) {
  std::string text = "clrmamepro ( name Sys )\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i == 0 || entries[i - 1].game != entries[i].game)
      text += (i == 0 ? "" : " )\n") + std::string("game ( name \"") + entries[i].game + "\"";
    text += romText(entries[i]);
  }
  if (!entries.empty()) text += " )\n";
  return parsed(text);
}

const std::string otherSha1(40, '7');

TEST(DatLookup, Verdicts) {
  // Two dumps that share size and CRC-32 but not SHA-1 (the second entry
  // gives a SHA-1 no dump here has), and entries that decide by MD5, by
  // SHA-256, by CRC-32 alone, by SHA-1 without a CRC-32, and a nodump.
  const Dat dat = makeDat({
      {"Verified", "verified bytes", "crc md5 sha1 sha256", "verified"},
      {"Good", "good bytes", "crc sha1", ""},
      {"Bad", "bad bytes", "crc sha1", "baddump"},
      {"Twin A", "twin", "crc sha1", "", otherSha1},
      {"Twin B", "twin", "crc sha1", "verified"},
      {"Other", "other", "crc sha1", "", otherSha1},
      {"By MD5", "md5 bytes", "crc md5", ""},
      {"By SHA-256", "sha256 bytes", "crc sha256", ""},
      {"CRC only", "crc bytes", "crc", ""},
      {"No CRC", "no crc bytes", "sha1", ""},
      {"Size only", "size bytes", "", ""},
      {"Nodump", "nodump bytes", "crc sha1", "nodump"},
  });
  const DatIndex index(dat);
  struct Case {
    std::string bytes;
    std::string line;
    MatchKind kind;
    const char* why;
  };
  // A dump with the size and CRC-32 of one entry but other bytes: the
  // entry's digests are altered instead, by giving it these bytes' CRC-32.
  const std::vector<Case> cases = {
      {"verified bytes", "= Verified (verified) [Sys]", MatchKind::verified, "verified"},
      {"good bytes", "= Good [Sys]", MatchKind::good, "good, no status"},
      {"bad bytes", "= Bad (bad dump) [Sys]", MatchKind::badDump, "bad dump"},
      {"twin", "= Twin B (verified) [Sys]", MatchKind::verified,
       "the entry whose SHA-1 agrees, not the first of the same size and CRC-32"},
      {"other", "!= Other: size and CRC-32 match, SHA-1 differs [Sys]", MatchKind::mismatch,
       "SHA-1 contradicts"},
      {"md5 bytes", "= By MD5 [Sys]", MatchKind::good, "MD5 decides"},
      {"sha256 bytes", "= By SHA-256 [Sys]", MatchKind::good, "SHA-256 decides"},
      {"crc bytes", "= CRC only [Sys]", MatchKind::good, "CRC-32 alone"},
      {"no crc bytes", "= No CRC [Sys]", MatchKind::good, "size and SHA-1 without a CRC-32"},
      {"size bytes", "not in DAT [Sys]", MatchKind::none, "an entry with no digest never matches"},
      {"nodump bytes", "not in DAT [Sys]", MatchKind::none, "nodump never matches"},
      {"verified bytez", "not in DAT [Sys]", MatchKind::none, "same size, other CRC-32"},
      {"good bytes!", "not in DAT [Sys]", MatchKind::none, "other size"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Verdict verdict = index.lookup(c.bytes.size(), digestOf(c.bytes));
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdictText(dat, verdict, "Sys"), c.line);
  }
}

TEST(DatLookup, MismatchNamesTheDigestThatDiffered) {
  Dat dat = makeDat({{"M", "aaaa", "crc md5", ""}, {"S", "bbbb", "crc sha256", ""}});
  dat.roms[0].md5[0] ^= 1;
  dat.roms[1].sha256[31] ^= 1;
  const DatIndex index(dat);
  EXPECT_EQ(verdictText(dat, index.lookup(4, digestOf("aaaa")), "X"),
            "!= M: size and CRC-32 match, MD5 differs [X]");
  EXPECT_EQ(verdictText(dat, index.lookup(4, digestOf("bbbb")), "X"),
            "!= S: size and CRC-32 match, SHA-256 differs [X]");
}

// The best of the entries a dump matches, whatever their order, and every
// entry it matches (a ROM shared by games, an entry without a CRC-32).
TEST(DatLookup, BestOfEveryEntryMatched) {
  const Dat dat = makeDat({
      {"Bad first", "shared", "crc sha1", "baddump"},
      {"Good", "shared", "crc", ""},
      {"Verified", "shared", "sha1", "verified"},
      {"Good again", "shared", "crc md5", ""},
      {"Bad only", "bad", "crc sha1", "baddump"},
      {"Good one", "goods", "crc", ""},
      {"Good two", "goods", "crc sha1", ""},
      {"Wrong", "shared", "crc sha1", "verified", otherSha1},
  });
  const DatIndex index(dat);
  struct Case {
    std::string bytes;
    MatchKind kind;
    std::uint32_t rom;
    std::vector<std::uint32_t> matches;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"shared", MatchKind::verified, 2, {0, 1, 2, 3},
       "verified beats good and bad dump; the entry without a CRC-32 is in DAT order"},
      {"bad", MatchKind::badDump, 4, {4}, "a bad dump alone"},
      {"goods", MatchKind::good, 5, {5, 6}, "ties go to the DAT's order"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const Verdict verdict = index.lookup(c.bytes.size(), digestOf(c.bytes));
    EXPECT_EQ(verdict.kind, c.kind);
    EXPECT_EQ(verdict.rom, c.rom);
    EXPECT_EQ(verdict.matches, c.matches);
  }
}

TEST(DatTally, GamesCompleteIncompleteMissingAndSummary) {
  const Dat dat = makeDat({
      {"Pair", "left", "crc", ""},
      {"Pair", "right", "crc", ""},
      {"Pair", "no dump", "crc", "nodump"},
      {"Shared A", "shared", "crc sha1", ""},
      {"Shared B", "shared", "crc sha1", "verified"},
      {"Nodump only", "nodump", "crc", "nodump"},
      {"No digest", "size only", "", ""},
      {"Never", "never", "crc", "baddump"},
      {"Trio", "t1", "crc", ""},
      {"Trio", "t2", "crc", ""},
      {"Trio", "t3", "crc sha1", "", otherSha1},
  });
  const DatIndex index(dat);
  DatTally tally(dat);
  for (const char* bytes : {"left", "shared", "shared", "t1", "t3", "nothing", "size only"})
    tally.record(index.lookup(std::string(bytes).size(), digestOf(bytes)));
  tally.recordUnreadable();
  const std::vector<GameAudit> games = tally.games();
  struct Expected {
    GameState state;
    std::uint32_t have, of;
    std::string line;
  };
  const std::vector<Expected> expected = {
      {GameState::incomplete, 1, 2, "incomplete: Pair (1 of 2 ROMs)"},
      {GameState::complete, 1, 1, ""},
      {GameState::complete, 1, 1, ""},
      {GameState::cannotBeHad, 0, 0, ""},
      {GameState::cannotBeHad, 0, 0, ""},
      {GameState::missing, 0, 1, "missing: Never"},
      {GameState::incomplete, 1, 3, "incomplete: Trio (1 of 3 ROMs)"},
  };
  ASSERT_EQ(games.size(), expected.size());
  for (std::size_t i = 0; i < games.size(); ++i) {
    SCOPED_TRACE(dat.games[i]);
    EXPECT_EQ(games[i].state, expected[i].state);
    EXPECT_EQ(games[i].have, expected[i].have);
    EXPECT_EQ(games[i].of, expected[i].of);
    EXPECT_EQ(missingText(dat.games[i], games[i]), expected[i].line);
  }
  EXPECT_TRUE(tally.had(3) && tally.had(4)) << "a shared ROM is had in both games";
  const GameCounts counts = countGames(games);
  EXPECT_EQ(counts.cannotBeHad, 2u);
  EXPECT_EQ(summaryText(tally, counts, "Sys"),
            "Sys: 2 of 5 games complete, 2 incomplete, 1 missing; 4 matched (2 verified), "
            "0 bad dumps, 1 mismatched, 2 not in DAT, 1 unreadable");
  EXPECT_STREQ(matchName(MatchKind::badDump), "bad_dump");
  EXPECT_STREQ(matchName(MatchKind::none), "none");
}

}  // namespace
}  // namespace romid
