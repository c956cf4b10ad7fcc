// How many processors this process may run on: the default number of threads
// for work that can be spread. Each host has its sibling (cores_posix.cc,
// cores_win32.cc).
#pragma once

namespace romid {

// The processors the process is allowed to use (its affinity, not merely
// the machine's count), at least 1; 1 when the host cannot say.
int availableCores();

}  // namespace romid
