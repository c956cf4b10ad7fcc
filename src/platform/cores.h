// How many processors this process may run on: the default number of threads
// for work that can be spread. Each host has its sibling (cores_posix.cc,
// cores_win32.cc).
#pragma once

namespace romid {

// The processors the process is allowed to use (its affinity, not merely
// the machine's count), at least 1; 1 when the host cannot say.
int availableCores();

// How many threads, of wanted (at least 1), the process's limit on its
// address space leaves room for: every thread but the first takes a stack
// and working memory of its own there, counted at 8 MiB, and at most an
// eighth of the limit goes to them, so that a run short of memory starts
// fewer threads rather than failing for the memory they hold; where the C library would give each thread a
// heap of its own, the threads then share one, and the threads started
// afterwards get stacks of 1 MiB. wanted itself where the host sets no
// limit.
int threadsTheMemoryAllows(int wanted);

}  // namespace romid
