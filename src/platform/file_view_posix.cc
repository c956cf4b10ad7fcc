// Large files: off_t is 64-bit on every host.
#define _FILE_OFFSET_BITS 64

#include "platform/file_view.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

namespace romid {

namespace {

// Reading a page of a mapping that the file no longer reaches raises SIGBUS.
// The handler looks the address up among the views held (a few slots of
// atomics, as a handler may read them) and maps zero pages over the rest of
// that view, so the read goes on and the view is marked cut; an address in
// no view goes to the handler that was there before.
struct Slot {
  std::atomic<std::uintptr_t> begin{0};  // 0: free
  std::atomic<std::uintptr_t> end{0};
  std::atomic<bool> cut{false};
};
constexpr int slotCount = 16;
Slot slots[slotCount];
std::uintptr_t pageSize = 4096;
struct sigaction before;
bool handlerInstalled = false;

void onBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& slot : slots) {
    const std::uintptr_t begin = slot.begin.load(std::memory_order_acquire);
    const std::uintptr_t end = slot.end.load(std::memory_order_acquire);
    if (begin == 0 || at < begin || at >= end) continue;
    const std::uintptr_t page = at & ~(pageSize - 1);
    const std::uintptr_t last = (end + pageSize - 1) & ~(pageSize - 1);
    if (::mmap(reinterpret_cast<void*>(page), last - page, PROT_READ,
               MAP_FIXED | MAP_PRIVATE | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
      slot.cut.store(true, std::memory_order_relaxed);
      return;  // the read is made again, of zeros
    }
  }
  if ((before.sa_flags & SA_SIGINFO) != 0) {
    before.sa_sigaction(signal, info, context);
  } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
    before.sa_handler(signal);
  } else {
    // The fault comes again when the read is made again, and then ends the
    // process as it would have without this handler.
    ::sigaction(SIGBUS, &before, nullptr);
  }
}

// Installs the handler once; false where it cannot be.
bool installHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long size = ::sysconf(_SC_PAGESIZE);
    if (size > 0) pageSize = static_cast<std::uintptr_t>(size);
    struct sigaction action {};
    action.sa_sigaction = onBusError;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    handlerInstalled = ::sigaction(SIGBUS, &action, &before) == 0;
  });
  return handlerInstalled;
}

// Takes a free slot for the mapping at [begin, begin + size); -1 when
// none is free.
int takeSlot(std::uintptr_t begin, std::size_t size) {
  for (int i = 0; i < slotCount; ++i) {
    std::uintptr_t free = 0;
    // Claimed with a begin that matches no address, then filled in.
    if (!slots[i].begin.compare_exchange_strong(free, 1, std::memory_order_acq_rel)) continue;
    slots[i].cut.store(false, std::memory_order_relaxed);
    slots[i].end.store(begin + size, std::memory_order_release);
    slots[i].begin.store(begin, std::memory_order_release);
    return i;
  }
  return -1;
}

}  // namespace

FileView::~FileView() { release(); }

bool FileView::cut() const {
  return slot_ >= 0 && slots[slot_].cut.load(std::memory_order_relaxed);
}

void FileView::release() {
  // The slot goes first, so that the handler never takes a later mapping at
  // the same address for this one.
  if (slot_ >= 0) {
    slots[slot_].end.store(0, std::memory_order_release);    // matches nothing now
    slots[slot_].begin.store(0, std::memory_order_release);  // free for another view
  }
  if (address_ != nullptr) ::munmap(const_cast<void*>(address_), size_);
  address_ = nullptr;
  size_ = 0;
  slot_ = -1;
}

bool FileView::map(const char* path) {
  release();
  // Only a regular file is opened: opening a FIFO would meet its writer,
  // and a device's open may act. The look at the name comes first; the
  // descriptor's own look settles it (O_NONBLOCK: should the name have
  // become a FIFO in between, its open does not wait).
  struct stat info;
  if (::stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  int fd;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0 &&
                       static_cast<std::uint64_t>(info.st_size) <= SIZE_MAX;
  // Its pages are mapped as they are first read, on whichever thread reads
  // them (mapping them all at once, ahead, was slower).
  void* const address =
      regular ? ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0)
              : MAP_FAILED;
  ::close(fd);
  if (address == MAP_FAILED) return false;
  const std::size_t size = static_cast<std::size_t>(info.st_size);
  const int slot = installHandler() ? takeSlot(reinterpret_cast<std::uintptr_t>(address), size) : -1;
  if (slot < 0) {
    ::munmap(address, size);  // not to be read unguarded: the caller reads the file
    return false;
  }
  address_ = address;
  size_ = size;
  slot_ = slot;
  return true;
}

}  // namespace romid
