#include "platform/cores.h"

#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/resource.h>

#include <cerrno>
#include <cstddef>

namespace romid {

int availableCores() {
#ifdef CPU_ALLOC
  // The kernel refuses a mask smaller than its own (EINVAL); grow it until
  // it fits, so machines with more than CPU_SETSIZE processors count right.
  for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
    cpu_set_t* mask = CPU_ALLOC(processors);
    if (mask == nullptr) return 1;
    const std::size_t size = CPU_ALLOC_SIZE(processors);
    CPU_ZERO_S(size, mask);
    const int failed = sched_getaffinity(0, size, mask);
    const int count = failed == 0 ? CPU_COUNT_S(size, mask) : 0;
    const bool tooSmall = failed != 0 && errno == EINVAL;
    CPU_FREE(mask);
    if (!tooSmall) return count > 0 ? count : 1;
  }
#endif
  return 1;
}

int threadsTheMemoryAllows(int wanted) {
  rlimit space{};
  if (wanted <= 1 || ::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY)
    return wanted;
#if defined(__GLIBC__)
  // The C library would give each thread a heap of its own, reserving
  // 64 MiB of the address space for each: under a limit they share one.
  ::mallopt(M_ARENA_MAX, 1);
#endif
  // A thread's stack is as large as the stack limit says (8 MiB when it
  // sets none, as the C library then takes).
  rlimit stack{};
  rlim_t stackSize = rlim_t{8} << 20;
  if (::getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY &&
      stack.rlim_cur > 0)
    stackSize = stack.rlim_cur;
  const rlim_t others = space.rlim_cur / 4 / stackSize;
  return others + 1 < static_cast<rlim_t>(wanted) ? static_cast<int>(others) + 1 : wanted;
}

}  // namespace romid
