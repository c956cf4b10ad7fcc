#include "platform/cores.h"

#include <windows.h>

namespace romid {

int availableCores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0) return 1;
  int count = 0;
  for (DWORD_PTR bits = process; bits != 0; bits &= bits - 1) ++count;
  // The mask covers one processor group. A process left free to use every
  // processor of a machine with several groups may run on all of them.
  if (process == system && ::GetActiveProcessorGroupCount() > 1) {
    const DWORD all = ::GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    if (all > static_cast<DWORD>(count)) count = static_cast<int>(all);
  }
  return count;
}

int threadsTheMemoryAllows(int wanted) { return wanted; }

}  // namespace romid
