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
// early may run for several indexes at once; deliver runs on the calling
// thread only, one index at a time.
//
// Failure: an exception from start, early or deliver, on any thread, stops
// the run: no index is taken any more, the workers finish the step they are
// in and are joined, and the first exception is rethrown on the calling
// thread; indexes not yet delivered are not. A Result is default
// constructible and move assignable; a slot's result is reset to a default
// one before the slot is filled again, so a delivered result lives on until
// then (at most window of them) or until runInOrder returns.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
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

namespace detail {

// One runInOrder: the slots, the workers and how they meet the calling
// thread.
template <class Result, class Early>
class OrderedRun {
 public:
  OrderedRun(std::size_t count, std::size_t window, Early& early)
      : count_(count),
        window_(window),
        wakeStep_(window / 8 > 0 ? window / 8 : 1),
        slots_(new Slot[window]),
        early_(early) {}

  // Starts up to wanted workers, each calling start() first, and waits
  // until every one has; the number started (a thread the system refuses,
  // or that there is no memory for, is one worker fewer).
  template <class Start>
  std::size_t startWorkers(std::size_t wanted, Start& start) {
    threads_.reserve(wanted);
    startsLeft_ = wanted;
    for (std::size_t t = 0; t < wanted; ++t) {
      try {
        threads_.emplace_back([this, &start] { work(start); });
      } catch (...) {  // no thread (std::system_error) or no memory for one
        std::lock_guard<std::mutex> hold(lock_);
        startsLeft_ -= wanted - t;
        break;
      }
    }
    std::unique_lock<std::mutex> hold(lock_);
    started_.wait(hold, [&] { return startsLeft_ == 0; });
    return threads_.size();
  }

  // Delivers every index in order; on an exception from either side, stops
  // the workers, joins them and rethrows here.
  template <class Deliver>
  void deliverAll(Deliver& deliver) {
    try {
      for (std::size_t i = 0; i < count_; ++i) {
        if (stopped_.load(std::memory_order_relaxed)) throw StopSeen{};
        Slot& slot = await(i);
        deliver(i, slot.result);
        delivered_.store(i + 1);
        if ((i + 1) % wakeStep_ == 0) wakeWorkers(false);
      }
    } catch (...) {
      stop(std::current_exception());
    }
    // Workers still waiting for room are let go.
    stop(nullptr);
    joinAll();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  // Slot i % window holds index i's result; ready is i + 1 (mod 2^32) once
  // it is there, a value no other index in the window shares.
  struct Slot {
    std::atomic<std::uint32_t> ready{0};
    Result result{};
  };

  bool isReady(const Slot& slot, std::size_t i) const {
    return slot.ready.load(std::memory_order_acquire) == static_cast<std::uint32_t>(i + 1);
  }

  // Stops the run: no index is taken any more, and whoever waits is woken.
  // The first failure (failure, when not null) is kept for the calling
  // thread.
  void stop(std::exception_ptr failure) {
    std::lock_guard<std::mutex> hold(lock_);
    if (failure && !failure_) failure_ = failure;
    stopped_.store(true);
    roomFree_.notify_all();
    itemReady_.notify_all();
  }

  void joinAll() {
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

  // Wakes one worker waiting for room, or every one.
  void wakeWorkers(bool all) {
    if (workersWaiting_.load() == 0) return;
    std::lock_guard<std::mutex> hold(lock_);
    if (all)
      roomFree_.notify_all();
    else
      roomFree_.notify_one();
  }

  // Whether the next index may be taken now (or there is none left).
  bool roomAhead() const {
    const std::size_t next = next_.load();
    return next >= count_ || next < delivered_.load() + window_;
  }

  // Index i's step, its result published to the calling thread.
  void runEarly(std::size_t i) {
    Slot& slot = slots_[i % window_];
    // The slot's last result is dropped here rather than by the caller
    // after its delivery: what a worker made is mostly freed on a worker,
    // and the caller, which every index waits for, does less.
    slot.result = Result{};
    early_(i, slot.result);
    slot.ready.store(static_cast<std::uint32_t>(i + 1));
    if (callerWaiting_.load()) {
      std::lock_guard<std::mutex> hold(lock_);
      itemReady_.notify_one();
    }
  }

  template <class Start>
  void work(Start& start) {
    try {
      start();
    } catch (...) {
      stop(std::current_exception());
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (--startsLeft_ == 0) started_.notify_one();
    }
    try {
      takeIndexes();
    } catch (...) {
      stop(std::current_exception());
    }
  }

  // A worker waits for room before it takes an index, so that one woken
  // holds none yet; two that see the same room both take an index, and the
  // later one waits for room holding its own.
  void takeIndexes() {
    while (!stopped_.load()) {
      if (!roomAhead()) {
        std::unique_lock<std::mutex> hold(lock_);
        workersWaiting_.fetch_add(1);
        roomFree_.wait(hold, [&] { return stopped_.load() || roomAhead(); });
        workersWaiting_.fetch_sub(1);
        continue;
      }
      const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
      if (i >= count_) return;
      if (i >= delivered_.load(std::memory_order_acquire) + window_) {
        std::unique_lock<std::mutex> hold(lock_);
        workersWaiting_.fetch_add(1);
        roomFree_.wait(hold, [&] { return stopped_.load() || i < delivered_.load() + window_; });
        workersWaiting_.fetch_sub(1);
        if (stopped_.load()) return;
      }
      runEarly(i);
    }
  }

  // Brings index i's result to its slot: rather than wait idle (and be
  // woken for every index), the calling thread takes the next index itself
  // while the window has room for it. Throws what stopped the run.
  Slot& await(std::size_t i) {
    Slot& slot = slots_[i % window_];
    if (isReady(slot, i)) return slot;
    wakeWorkers(true);
    for (std::size_t j = next_.load(std::memory_order_relaxed); !isReady(slot, i);) {
      if (stopped_.load()) throw StopSeen{};
      if (j < count_ && j < i + window_) {
        if (next_.compare_exchange_weak(j, j + 1, std::memory_order_relaxed)) {
          runEarly(j);
          j = next_.load(std::memory_order_relaxed);
        }
        continue;
      }
      if (!spinUntil([&] { return isReady(slot, i) || stopped_.load(); })) {
        std::unique_lock<std::mutex> hold(lock_);
        callerWaiting_.store(true);
        itemReady_.wait(hold, [&] { return isReady(slot, i) || stopped_.load(); });
        callerWaiting_.store(false);
      }
      if (!isReady(slot, i)) throw StopSeen{};
      break;
    }
    return slot;
  }

  // Thrown on the calling thread when a worker stopped the run; the
  // worker's own exception is what comes out.
  struct StopSeen {};

  const std::size_t count_;
  const std::size_t window_;
  const std::size_t wakeStep_;
  std::unique_ptr<Slot[]> slots_;
  Early& early_;
  std::atomic<std::size_t> next_{0};       // the next index to take
  std::atomic<std::size_t> delivered_{0};  // indexes delivered so far
  std::atomic<bool> stopped_{false};

  // The fast paths are plain atomics; a thread that must wait sleeps on a
  // condition variable (the waiting flags are read and written in one total
  // order, so a wake-up is never lost). Every wakeStep deliveries the caller
  // wakes one worker waiting for room, so workers quicker than the caller
  // run ahead in batches, only as many as keep ahead of it: waking them
  // all, each would take a step or two and sleep again, which costs more
  // than the steps when they are short (a name that does not exist). When
  // the caller has to wait itself it wakes them all, and once it has
  // delivered the last index it lets go any still waiting.
  std::mutex lock_;
  std::condition_variable itemReady_;  // the caller waits for its next index
  std::condition_variable roomFree_;   // workers wait for the window to move
  std::condition_variable started_;
  std::atomic<bool> callerWaiting_{false};
  std::atomic<int> workersWaiting_{0};
  std::size_t startsLeft_ = 0;  // guarded by lock_
  std::exception_ptr failure_;  // guarded by lock_ until the workers are joined
  std::vector<std::thread> threads_;
};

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
  detail::OrderedRun<Result, std::remove_reference_t<Early>> run(count, window, early);
  const std::size_t wanted =
      static_cast<std::size_t>(workers) < count ? static_cast<std::size_t>(workers) : count;
  // With no thread at all, the caller delivers everything with nothing
  // done ahead.
  if (run.startWorkers(wanted, start) == 0) {
    deliverAlone();
    return;
  }
  run.deliverAll(deliver);
}

}  // namespace romid
