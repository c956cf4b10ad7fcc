#include "platform/cores.h"

#include <sched.h>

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

}  // namespace romid
