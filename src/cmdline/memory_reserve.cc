#include "cmdline/memory_reserve.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/native_io.h"

namespace romid {

namespace {

// The reserve of the outermost MemoryReserve alive, and how many are.
std::atomic<void*> reserve{nullptr};
int reserveUsers = 0;
std::new_handler previousHandler = nullptr;
constexpr std::size_t reserveSize = 4096;

// operator new's handler: called when a request cannot be met, it frees the
// reserve, so that the exception object can be made, and raises.
void spendReserve() {
  std::free(reserve.exchange(nullptr));
  throw std::bad_alloc();
}

}  // namespace

MemoryReserve::MemoryReserve() {
  if (reserveUsers++ > 0) return;
  renew();
  if (reserve.load() == nullptr) exitNoMemory();
  previousHandler = std::set_new_handler(&spendReserve);
}

MemoryReserve::~MemoryReserve() {
  if (--reserveUsers > 0) return;
  std::set_new_handler(previousHandler);
  std::free(reserve.exchange(nullptr));
}

void MemoryReserve::renew() {
  if (reserveUsers == 0 || reserve.load() != nullptr) return;
  void* fresh = std::malloc(reserveSize);
  void* expected = nullptr;
  if (fresh != nullptr && !reserve.compare_exchange_strong(expected, fresh)) std::free(fresh);
}

void exitNoMemory() {
  static const char message[] = "No memory to gather arguments\r\n";
  writeErrorAndExit(message, sizeof message - 1, 1);
}

}  // namespace romid
