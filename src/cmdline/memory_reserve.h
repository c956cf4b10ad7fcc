// The memory message (exitNoMemory) and the reserve that lets it be written
// when memory runs short (MemoryReserve). gatherArguments turns every
// std::bad_alloc of the gathering into the message (cmdline/arguments.h).
#pragma once

namespace romid {

// Keeps, while it lives, the little memory that raising std::bad_alloc needs
// (the exception object): when a request fails, operator new's handler gives
// the reserve back just before raising. Without it, memory short from the
// very start (before the runtime could set any aside) would end the process
// through std::terminate without a word instead of the memory message. One
// made first in main covers everything; gatherArguments makes its own, and
// only the outermost of those alive acts. When not even the reserve can be
// had, the constructor writes the memory message and ends the process with
// status 1. Not for concurrent construction; renew may run on any thread.
class MemoryReserve {
 public:
  MemoryReserve();
  ~MemoryReserve();
  MemoryReserve(const MemoryReserve&) = delete;
  MemoryReserve& operator=(const MemoryReserve&) = delete;
  // Takes the reserve again after it was spent (a failure that was caught
  // and survived), when memory allows; nothing when no reserve is alive.
  static void renew();
};

// Writes "No memory to gather arguments\r\n" to the standard error handle
// (straight to the handle, nothing buffered is flushed) and ends the process
// at once with status 1.
[[noreturn]] void exitNoMemory();

}  // namespace romid
