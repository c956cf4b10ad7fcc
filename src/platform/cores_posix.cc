#include "platform/cores.h"

#include <sched.h>
#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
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

namespace {

// A worker's stack under a limit on the address space.
constexpr std::size_t workerStack = std::size_t{1} << 20;

}  // namespace

int threadsTheMemoryAllows(int wanted) {
  rlimit space{};
  if (wanted <= 1 || ::getrlimit(RLIMIT_AS, &space) != 0 || space.rlim_cur == RLIM_INFINITY)
    return wanted;
#if defined(__GLIBC__)
  // The C library would give each thread a heap of its own, reserving
  // 64 MiB of the address space for each: under a limit they share one.
  // And the threads' stacks are made small: what a worker does (reading,
  // digesting, decompressing, listing) needs far less than the main
  // thread's limit, and what it leaves free is for libraries to load into.
  ::mallopt(M_ARENA_MAX, 1);
  pthread_attr_t attributes;
  if (::pthread_attr_init(&attributes) == 0) {
    if (::pthread_attr_setstacksize(&attributes, workerStack) == 0)
      ::pthread_setattr_default_np(&attributes);
    ::pthread_attr_destroy(&attributes);
  }
#endif
  // Each thread beyond the first is counted at 8 MiB, a stack as the
  // C library gives by default, though it gets less here: room besides for
  // what it holds while it works (a file's start, an archive's buffers).
  // Such threads take an eighth of the limit at most.
  const rlim_t others = space.rlim_cur / 8 / (rlim_t{8} << 20);
  return others + 1 < static_cast<rlim_t>(wanted) ? static_cast<int>(others) + 1 : wanted;
}

}  // namespace romid
