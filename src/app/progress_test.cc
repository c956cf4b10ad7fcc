/*
 * Drives a Progress display with a hand-moved clock and compares the exact characters it writes to
 * a temporary file. The display checks read the file back from its start, so expected strings grow
 * by appending to what was there before. The first test ends the display's life in an inner block,
 * since its end writes too.
 */
#include "app/progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace romid {
namespace {

using namespace std::chrono_literals;

// The flush and rewind let a stream just written be read from its start; the final seek puts the
// next write after what was read.
std::string contents(std::FILE* stream) {
  std::fflush(stream);
  std::rewind(stream);
  std::string text;
  for (int c; (c = std::fgetc(stream)) != EOF;) text += static_cast<char>(c);
  std::fseek(stream, 0, SEEK_END);
  return text;
}

// The clock the display reads, moved on by the test alone.
struct FakeClock {
  std::chrono::steady_clock::time_point now{};
  Progress::Clock clock() {
    // The lambda holds this, so a FakeClock must outlive the displays given its clock.
    return [this] { return now; };
  }
};

TEST(Progress, CountsNamesOfTheTotalEstimatesAndErasesBeforeOtherLines) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  FakeClock time;
  {
    Progress progress(stream, true, 2000, time.clock());
    progress.reading("dir/\x1b[2Jname.ngp");
    progress.addBytes(1024 * 1024);
    EXPECT_EQ(contents(stream), "") << "nothing in the first tenth of a second";
    time.now += 200ms;
    // 2 MiB in 0.2 s makes the 10.0 MiB/s expected below.
    progress.addBytes(1024 * 1024);
    const std::string drawn = contents(stream);
    EXPECT_EQ(drawn, "\r0 of 2,000 names, 2.0 MiB, 10.0 MiB/s: dir/\\x1b[2Jname.ngp");

    progress.suspend();
    const std::string erased = contents(stream);
    EXPECT_EQ(erased, drawn + "\r" + std::string(drawn.size() - 1, ' ') + "\r");
    time.now += 1s;
    progress.nameDone();
    EXPECT_EQ(contents(stream), erased) << "never drawn while suspended";
    progress.resume();
    progress.nameDone();
    // The name done while suspended still counts, hence 2; 2 MiB over 1.2 s is 1.7 MiB/s.
    const std::string resumed = erased + "\r2 of 2,000 names, 2.0 MiB, 1.7 MiB/s: dir/\\x1b[2Jname.ngp";
    EXPECT_EQ(contents(stream), resumed) << "drawn again once resumed";
    for (int i = 2; i < 1234; ++i) progress.nameDone();  // not due: no time has passed
    EXPECT_EQ(contents(stream), resumed);

    // Five seconds on, an estimate from the names done per second: 766
    // names left at 2 names a second.
    time.now += 617s - 1200ms;
    progress.reading(std::string(200, 'n'));
    progress.addBytes(0);
    const std::string late = contents(stream).substr(resumed.size());
    EXPECT_EQ(late.rfind("\r1,234 of 2,000 names, 2.0 MiB, 0.0 MiB/s, 6:23 left: ...nnn", 0), 0u)
        << late;
    EXPECT_EQ(late.size(), 1u + 79u) << "within 80 columns, the name's end kept";
  }
  EXPECT_EQ(contents(stream).back(), '\r') << "erased at the end";
  std::fclose(stream);

  std::FILE* quiet = std::tmpfile();
  {
    Progress off(quiet, false, 1, time.clock());
    // Time moves on so that a display switched on would be due to draw.
    time.now += 1s;
    off.addBytes(1);
    off.nameDone();
  }
  EXPECT_EQ(contents(quiet), "");
  std::fclose(quiet);
}

TEST(Progress, NoEstimateBeforeFiveSeconds) {
  std::FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  FakeClock time;
  {
    Progress progress(stream, true, 10, time.clock());
    progress.nameDone();
    time.now += 4900ms;
    progress.nameDone();
    // No name follows the rate, as reading() was not called.
    EXPECT_EQ(contents(stream), "\r2 of 10 names, 0.0 MiB, 0.0 MiB/s");
  }
  std::fclose(stream);
}

TEST(Progress, CommasEveryThreeDigits) {
  const struct {
    std::uint64_t value;
    const char* text;
  } cases[] = {{0, "0"}, {999, "999"}, {1000, "1,000"}, {1234567, "1,234,567"},
               {18446744073709551615u, "18,446,744,073,709,551,615"}};
  for (const auto& c : cases) EXPECT_EQ(withCommas(c.value), c.text);
}

}  // namespace
}  // namespace romid
