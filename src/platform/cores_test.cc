#include "platform/cores.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

namespace romid {
namespace {

// Restricting the process (on POSIX: this thread, which is what the kernel
// reports for the caller) to a set of processors must change the count to
// that set's size; the machine's own count must not leak through.
#ifdef _WIN32
TEST(AvailableCores, FollowsTheProcessAffinity) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system));
  const int all = availableCores();
  EXPECT_GE(all, 1);
  if (!::SetProcessAffinityMask(::GetCurrentProcess(), process & (~process + 1)))
    GTEST_SKIP() << "the process affinity cannot be changed here";
  EXPECT_EQ(availableCores(), 1);
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), process));
  EXPECT_EQ(availableCores(), all);
}
#else
TEST(AvailableCores, FollowsTheAffinity) {
  cpu_set_t original;
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  const int all = availableCores();
  EXPECT_EQ(all, CPU_COUNT(&original));
  EXPECT_LE(all, static_cast<int>(std::thread::hardware_concurrency()));

  // The first one and then the first two processors of the set.
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  int kept = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &original)) continue;
    CPU_SET(cpu, &narrowed);
    ++kept;
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    EXPECT_EQ(availableCores(), kept);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_EQ(availableCores(), all);
}
#endif

}  // namespace
}  // namespace romid
