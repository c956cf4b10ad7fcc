#include "parallel/ordered_work.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace romid {
namespace {

struct Done {
  bool done = false;
  std::size_t index = 0;
  std::thread::id by;
};

// Every index delivered once, in order, with its own result; never more
// than the window in flight; the work done ahead on other threads, or not
// at all without workers. Uneven step times make later indexes finish
// before earlier ones; a caller slower than the workers keeps them waiting
// for room, and those still waiting at the end are let go.
TEST(RunInOrder, DeliversInOrderWithinTheWindow) {
  struct Case {
    std::size_t count;
    int workers;
    std::size_t window;
    bool slowCaller;
    const char* why;
  };
  const Case cases[] = {
      {0, 4, 8, false, "nothing to do"},
      {1, 8, 8, false, "more workers than indexes"},
      {500, 4, 1, false, "a window of one: one index at a time"},
      {500, 8, 16, false, "a small window, wrapped round many times"},
      {300, 3, 4096, false, "a window larger than the run"},
      {200, 0, 16, false, "no workers: nothing done ahead"},
      {300, 12, 16, true, "workers wait for room; those still waiting at the end are let go"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::atomic<std::size_t> inFlight{0};
    std::atomic<std::size_t> mostInFlight{0};
    std::vector<std::size_t> delivered;
    bool allAhead = true;
    bool anyAhead = false;
    std::atomic<int> starts{0};
    runInOrder<Done>(
        c.count, c.workers, c.window, [&] { ++starts; },
        [&](std::size_t i, Done& result) {
          const std::size_t now = inFlight.fetch_add(1) + 1;
          for (std::size_t most = mostInFlight.load(); now > most && !mostInFlight.compare_exchange_weak(most, now);) {
          }
          if (i % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
          result = {true, i, std::this_thread::get_id()};
        },
        [&](std::size_t i, Done& result) {
          if (i == 0) {
            EXPECT_EQ(starts.load(), c.workers == 0 ? 0 : std::min<int>(c.workers, static_cast<int>(c.count)));
          }
          delivered.push_back(i);
          if (c.slowCaller) std::this_thread::sleep_for(std::chrono::microseconds(20));
          if (result.done) {
            anyAhead = true;
            EXPECT_EQ(result.index, i);
            inFlight.fetch_sub(1);
          } else {
            allAhead = false;
          }
        });
    std::vector<std::size_t> expected(c.count);
    for (std::size_t i = 0; i < c.count; ++i) expected[i] = i;
    EXPECT_EQ(delivered, expected);
    EXPECT_LE(mostInFlight.load(), c.window);
    if (c.workers == 0) {
      EXPECT_FALSE(anyAhead);
    } else {
      EXPECT_TRUE(allAhead);
    }
  }
}

// An exception from any side stops the run and comes out on the calling
// thread once the workers are joined; nothing is delivered after it. (The
// window ends far before the last index, so workers not told to stop
// would wait for room for ever and the run would not return.) A
// worker that takes the index after a failing delivery is held inside
// early until the delivery has thrown, so a worker is mid-step then.
TEST(RunInOrder, AnExceptionFromEitherSideStopsTheRunAndComesOut) {
  enum class Side { start, early, deliver };
  struct Case {
    Side side;
    const char* why;
  };
  const Case cases[] = {
      {Side::deliver, "deliver throws while the workers run"},
      {Side::early, "early throws, on whichever thread takes the index"},
      {Side::start, "a worker's start throws"},
  };
  constexpr std::size_t count = 2000;
  constexpr std::size_t failAt = 700;
  constexpr int workers = 4;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable threw;
    bool thrown = false;  // guarded by lock
    std::size_t delivered = 0;
    const auto fail = [&](const char* what) {
      std::lock_guard<std::mutex> hold(lock);
      thrown = true;
      threw.notify_all();
      throw std::runtime_error(what);
    };
    const auto run = [&] {
      runInOrder<Done>(
          count, workers, 64,
          [&] {
            if (c.side == Side::start) fail("start");
          },
          [&](std::size_t i, Done& result) {
            std::unique_lock<std::mutex> hold(lock);
            if (c.side == Side::deliver && i == failAt + 1 && std::this_thread::get_id() != caller)
              threw.wait(hold, [&] { return thrown; });
            hold.unlock();
            if (c.side == Side::early && i == failAt) fail("early");
            result.done = true;
          },
          [&](std::size_t i, Done&) {
            if (c.side == Side::deliver && i == failAt) fail("deliver");
            ++delivered;
          });
    };
    EXPECT_THROW(run(), std::runtime_error);
    if (c.side == Side::start) {
      EXPECT_EQ(delivered, 0u);
    } else if (c.side == Side::deliver) {
      EXPECT_EQ(delivered, failAt);
    } else {
      EXPECT_LE(delivered, failAt);
    }
  }
}

}  // namespace
}  // namespace romid
