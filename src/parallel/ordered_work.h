#pragma once
// Independent steps run ahead on worker threads, their results used strictly
// in order on the calling thread.
//
// runInOrder(count, workers, window, start, early, deliver) calls start()
// once on each worker before anything else, and before the first delivery;
// then early(i, result) for every index i in [0, count), on the workers or,
// while it would otherwise wait for them, on the calling thread; and
// deliver(i, result) on the calling thread for i = 0, 1, ... count - 1, each
// exactly once and in that order, handing deliver the result early filled
// for that index. At most window indexes are between being taken and being
// delivered, which bounds the results held and the work in flight (so the
// files open at once: at most one per thread). With workers == 0 no thread
// starts and early is never called: deliver gets a default-constructed
// result, which the caller takes as "nothing done ahead" and does the work
// itself. Otherwise min(workers, count) threads start (fewer if the system
// refuses some; none at all is as workers == 0) and are joined before
// runInOrder returns.
//
// early must not throw, and may run for several indexes at once; deliver
// runs on the calling thread only, one index at a time. A Result is default
// constructible and move assignable; a slot's result is reset to a default
// one before the slot is filled again, so a delivered result lives on until
// then (at most window of them) or until runInOrder returns.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <system_error>
#include <mutex>
#include <thread>
#include <vector>

namespace romid {

namespace detail {

// One step of a busy wait: tells the processor so, where it can be told.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Waits a little, busily, for ready() to hold: a step takes a few
// microseconds, far less than falling asleep and being woken.
template <class Ready>
bool spinUntil(const Ready& ready) {
  for (int i = 0; i < 1024; ++i) {
    if (ready()) return true;
    relax();
  }
  return ready();
}

}  // namespace detail

template <class Result, class Start, class Early, class Deliver>
void runInOrder(std::size_t count, int workers, std::size_t window, Start&& start, Early&& early,
                Deliver&& deliver) {
  // Everything in turn, nothing done ahead.
  const auto deliverAlone = [&] {
    for (std::size_t i = 0; i < count; ++i) {
      Result result{};
      deliver(i, result);
    }
  };
  if (workers <= 0 || count == 0) {
    deliverAlone();
    return;
  }
  if (window == 0) window = 1;
  if (window > count) window = count;

  // Slot i % window holds index i's result; ready is i + 1 (mod 2^32) once
  // it is there, a value no other index in the window shares.
  struct Slot {
    std::atomic<std::uint32_t> ready{0};
    Result result{};
  };
  std::unique_ptr<Slot[]> slots(new Slot[window]);
  std::atomic<std::size_t> next{0};       // the next index to take
  std::atomic<std::size_t> delivered{0};  // indexes delivered so far

  // The fast paths are plain atomics; a thread that must wait sleeps on a
  // condition variable (the waiting flags are read and written in one total
  // order, so a wake-up is never lost). The caller wakes waiting workers
  // every wakeStep deliveries and whenever it waits itself, so they run
  // ahead in batches rather than being woken for every delivery.
  std::mutex lock;
  std::condition_variable itemReady;  // the caller waits for its next index
  std::condition_variable roomFree;   // workers wait for the window to move
  std::atomic<bool> callerWaiting{false};
  std::atomic<int> workersWaiting{0};
  const std::size_t wakeStep = window / 8 > 0 ? window / 8 : 1;
  const auto wakeWorkers = [&] {
    if (workersWaiting.load() == 0) return;
    std::lock_guard<std::mutex> hold(lock);
    roomFree.notify_all();
  };

  std::size_t startsLeft = 0;  // guarded by lock
  std::condition_variable started;

  // Index i's step, its result published to the caller.
  const auto runEarly = [&](std::size_t i) {
    Slot& slot = slots[i % window];
    // The slot's last result is dropped here rather than by the caller
    // after its delivery: what a worker made is mostly freed on a worker,
    // and the caller, which every index waits for, does less.
    slot.result = Result{};
    early(i, slot.result);
    slot.ready.store(static_cast<std::uint32_t>(i + 1));
    if (callerWaiting.load()) {
      std::lock_guard<std::mutex> hold(lock);
      itemReady.notify_one();
    }
  };

  const auto work = [&] {
    start();
    {
      std::lock_guard<std::mutex> hold(lock);
      if (--startsLeft == 0) started.notify_one();
    }
    for (;;) {
      const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
      if (i >= count) return;
      if (i >= delivered.load(std::memory_order_acquire) + window) {
        std::unique_lock<std::mutex> hold(lock);
        workersWaiting.fetch_add(1);
        roomFree.wait(hold, [&] { return i < delivered.load() + window; });
        workersWaiting.fetch_sub(1);
      }
      runEarly(i);
    }
  };
  // A thread the system refuses is one worker fewer; with none at all, the
  // caller delivers everything with nothing done ahead.
  const std::size_t wanted =
      static_cast<std::size_t>(workers) < count ? static_cast<std::size_t>(workers) : count;
  std::vector<std::thread> threads;
  threads.reserve(wanted);
  startsLeft = wanted;
  for (std::size_t t = 0; t < wanted; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      std::lock_guard<std::mutex> hold(lock);
      startsLeft -= wanted - t;
      break;
    }
  }
  {
    std::unique_lock<std::mutex> hold(lock);
    started.wait(hold, [&] { return startsLeft == 0; });
  }
  if (threads.empty()) {
    deliverAlone();
    return;
  }

  for (std::size_t i = 0; i < count; ++i) {
    Slot& slot = slots[i % window];
    const auto mine = static_cast<std::uint32_t>(i + 1);
    const auto isReady = [&] { return slot.ready.load(std::memory_order_acquire) == mine; };
    if (!isReady()) {
      wakeWorkers();
      // Rather than wait idle (and be woken for every index), the caller
      // takes the next index itself while the window has room for it.
      for (std::size_t j = next.load(std::memory_order_relaxed); !isReady();) {
        if (j < count && j < i + window) {
          if (next.compare_exchange_weak(j, j + 1, std::memory_order_relaxed)) {
            runEarly(j);
            j = next.load(std::memory_order_relaxed);
          }
          continue;
        }
        if (!detail::spinUntil(isReady)) {
          std::unique_lock<std::mutex> hold(lock);
          callerWaiting.store(true);
          itemReady.wait(hold, [&] { return slot.ready.load() == mine; });
          callerWaiting.store(false);
        }
        break;
      }
    }
    deliver(i, slot.result);
    delivered.store(i + 1);
    if ((i + 1) % wakeStep == 0) wakeWorkers();
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace romid
