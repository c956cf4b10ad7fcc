/*
 * Feeds readToEnd from a string in memory that plays files, pipes and devices, varying the size
 * hint, the limit, the length of each read and the point of failure. A complete read must give
 * exactly the stream's first bytes up to the limit; a failed one must leave contents empty.
 */
#include "platform/read_to_end.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace romid {
namespace {

TEST(ReadToEnd, JoinsEveryPieceOfAStreamWhateverItsSizeHintSays) {
  std::string data;
  // The largest case needs all of it: after the first 64 KiB come chunks of 128 KiB doubling to 4
  // MiB, then another 4 MiB chunk that is only partly filled.
  for (std::size_t i = 0; data.size() < 10 * 1024 * 1024 + 7; ++i) data += static_cast<char>(i * 131 >> 3);
  struct Case {
    std::size_t size;      // bytes of data the stream holds
    std::uint64_t hint;    // the size it is said to have
    std::uint64_t limit;   // bytes to read at most
    std::size_t perRead;   // bytes a read returns at most
    long long failAt;      // a read starting at this offset fails; -1 never
    const char* why;
  };
  const Case cases[] = {
      {0, 0, UINT64_MAX, 65536, -1, "empty, size unknown"},
      {5000, 5000, UINT64_MAX, 65536, -1, "a file of the size its hint gives"},
      {5000, 0, UINT64_MAX, 7, -1, "short reads"},
      {10 * 1024 * 1024 + 7, 0, UINT64_MAX, 1 << 20, -1, "a pipe: many chunks, the last one short"},
      {300000, 1000, UINT64_MAX, 65536, -1, "a file that grew after its size was taken"},
      {1000, 300000, UINT64_MAX, 65536, -1, "a file that shrank"},
      {300000, 0, 200000, 65536, -1, "a device read as far as its end says"},
      {300000, 0, 0, 65536, -1, "a device whose end is 0"},
      {300000, 0, UINT64_MAX, 65536, 200000, "a read error after some chunks"},
      {3000, 3000, UINT64_MAX, 65536, 0, "a read error at once"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::size_t at = 0;
    auto readSome = [&](char* into, std::size_t most) -> long long {
      // Reads can step over failAt: with 200000 and reads of 65536, the one starting at 196608
      // succeeds and the next, at 262144, fails.
      if (c.failAt >= 0 && at >= static_cast<std::size_t>(c.failAt)) return -1;
      // At the end of the data n is 0, which readToEnd takes as the end of the stream.
      const std::size_t n = std::min({most, c.perRead, c.size - at});
      data.copy(into, n, at);
      at += n;
      return static_cast<long long>(n);
    };
    std::string contents = "stale";
    const bool complete = readToEnd(readSome, c.hint, c.limit, contents);
    if (c.failAt >= 0) {
      EXPECT_FALSE(complete);
      EXPECT_EQ(contents, "");
      continue;
    }
    ASSERT_TRUE(complete);
    const std::size_t expected = static_cast<std::size_t>(std::min<std::uint64_t>(c.size, c.limit));
    EXPECT_EQ(contents.size(), expected);
    // Compared as a bool so that a mismatch does not print megabytes.
    EXPECT_TRUE(contents == data.substr(0, expected));
  }
}

}  // namespace
}  // namespace romid
