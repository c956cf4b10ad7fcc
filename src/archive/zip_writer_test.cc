/*
 * Writes zips into strings with writeZip and reads them back with readZip, through helpers that
 * turn strings into members and zips into name and content pairs. One test compares the bytes
 * written under different time zones and the round trip; the other checks that a wrong size and a
 * refusing output fail with a reason.
 */
#include "archive/zip_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace romid {
namespace {

// The lambda holds its own copy of bytes, so the member outlives the arguments. It ignores chunk's
// answer and returns true, leaving writeZip to notice a refusal by itself.
ZipMember memberOf(const std::string& name, const std::string& bytes) {
  return {name, bytes.size(), [bytes](const ZipChunk& chunk, std::string&) {
            chunk(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
            return true;
          }};
}

std::string zipOf(const std::vector<ZipMember>& members) {
  std::string zip, reason;
  EXPECT_TRUE(writeZip(members, [&](const unsigned char* b, std::size_t n) {
    zip.append(reinterpret_cast<const char*>(b), n);
    return true;
  }, reason)) << reason;
  return zip;
}

std::vector<std::pair<std::string, std::string>> membersOf(const std::string& zip) {
  std::vector<std::pair<std::string, std::string>> members;
  std::string reason;
  const bool read = readZip(
      [&](std::uint64_t at, unsigned char* b, std::size_t n) -> std::int64_t {
        // Besides marking the end, this keeps the unsigned subtraction below from wrapping.
        if (at >= zip.size()) return 0;
        n = std::min<std::size_t>(n, zip.size() - at);
        std::copy_n(zip.data() + at, n, b);
        return static_cast<std::int64_t>(n);
      },
      zip.size(),
      [&](const ZipMemberSeen& seen, const std::function<bool(const ZipChunk&)>& bytes) {
        std::string got;
        bytes([&](const unsigned char* b, std::size_t n) {
          got.append(reinterpret_cast<const char*>(b), n);
          return true;
        });
        EXPECT_EQ(got.size(), seen.size);
        members.emplace_back(seen.name, got);
        return true;
      },
      reason);
  EXPECT_TRUE(read) << reason;
  return members;
}

// zone: a TZ value, or empty for the host's own.
void setZone(const char* zone) {
#ifdef _WIN32
  ::_putenv_s("TZ", zone);
  ::_tzset();
#else
  // An empty TZ would mean UTC on POSIX systems, so the variable is removed instead to get the
  // host's default.
  if (*zone != '\0') ::setenv("TZ", zone, 1);
  else ::unsetenv("TZ");
  ::tzset();
#endif
}

TEST(ZipWriter, WritesMembersInOrderTheSameInEveryZone) {
  std::string big(300000, '\0');
  // The pattern repeats after 8192 bytes, well inside deflate's 32 KiB window, so it shrinks far
  // below half.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  // The names are out of alphabetical order, so a writer that sorted them would fail the round
  // trip.
  const std::vector<ZipMember> members{memberOf("b.ngc", big), memberOf("a.ngc", "short"),
                                       memberOf("empty", "")};
  setZone("UTC");
  const std::string utc = zipOf(members);
  setZone("Asia/Tokyo");
  const std::string tokyo = zipOf(members);
  setZone("");
  EXPECT_EQ(utc, tokyo);
  EXPECT_EQ(utc, zipOf(members));
  EXPECT_LT(utc.size(), big.size() / 2) << "deflated";
  ASSERT_GE(utc.size(), 30u);
  // The first local header: its time and date are the format's earliest,
  // 1980-01-01 00:00.
  EXPECT_EQ(utc.substr(0, 4), std::string("PK\3\4"));
  // Time then date, low byte first: 0x0021 is year 0 counted from 1980, month 1 (1 << 5) and day
  // 1. The explicit length is needed because the literal holds zero bytes.
  EXPECT_EQ(utc.substr(10, 4), std::string("\0\0\x21\0", 4));
  EXPECT_EQ(membersOf(utc), (std::vector<std::pair<std::string, std::string>>{
                                {"b.ngc", big}, {"a.ngc", "short"}, {"empty", ""}}));
}

TEST(ZipWriter, MemberOfTheWrongSizeOrARefusingOutputFails) {
  std::string reason;
  ZipMember wrong = memberOf("a", "abc");
  wrong.size = 4;
  EXPECT_FALSE(writeZip({wrong}, [](const unsigned char*, std::size_t) { return true; }, reason));
  EXPECT_FALSE(reason.empty());
  // Cleared so that the first failure's message cannot satisfy the second check.
  reason.clear();
  EXPECT_FALSE(writeZip({memberOf("a", "abc")},
                        [](const unsigned char*, std::size_t) { return false; }, reason));
  EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace romid
