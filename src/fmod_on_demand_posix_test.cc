#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// The program's own fmod, linked into this test as into romid, gives the
// maths library's results; the inputs are volatile so that no call is
// folded by the compiler.
TEST(FmodOnDemand, GivesTheMathsLibrarysResults) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double x, y, expected;
    const char* why;
  };
  const Case cases[] = {
      {7.5, 2.0, 1.5, "the remainder keeps the dividend's sign"},
      {-7.5, 2.0, -1.5, "a negative dividend"},
      {1e300, 7.0, 1.0, "computed exactly, however large the quotient"},
      {5.0, inf, 5.0, "an infinite divisor gives the dividend back"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    volatile double x = c.x;
    volatile double y = c.y;
    EXPECT_EQ(fmod(x, y), c.expected);
  }
  volatile double one = 1.0;
  volatile double zero = 0.0;
  EXPECT_TRUE(std::isnan(fmod(one, zero)));
  EXPECT_TRUE(std::isnan(fmod(inf, one)));
}
