#include "parallel/ordered_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace romid {
namespace {

struct Item {
  std::string path;
  std::string seen;  // what its expansion wrote
};

// A tree of uneven shape: up to six levels, zero to seven children each,
// chosen by the path.
std::size_t childCount(const std::string& path) {
  if (std::count(path.begin(), path.end(), '.') >= 5) return 0;
  std::size_t hash = 5381;
  for (char c : path) hash = hash * 33 + static_cast<unsigned char>(c);
  return path.size() == 1 ? 7 : hash % 8;
}

std::vector<std::string> preOrder() {
  std::vector<std::string> order;
  std::vector<std::string> stack{"r"};
  while (!stack.empty()) {
    const std::string path = stack.back();
    stack.pop_back();
    order.push_back(path);
    for (std::size_t i = childCount(path); i-- > 0;)
      stack.push_back(path + "." + std::to_string(i));
  }
  return order;
}

struct Scratch {
  std::thread::id owner = std::this_thread::get_id();
};

using Expansion = OrderedTreeExpansion<Item, Scratch>;

void appendChildren(const Item& item, std::vector<Item>& children) {
  for (std::size_t i = 0; i < childCount(item.path); ++i) {
    children.push_back(Item{item.path + "." + std::to_string(i), ""});
  }
}

// Every item delivered once, in pre-order, after its own expansion, on the
// calling thread; each expanded once (a failure on a worker once more on
// the calling thread); scratch never shared between threads; the items
// held bounded. Each case runs the tree twice on one expansion.
TEST(OrderedTreeExpansion, DeliversInPreOrderWhateverTheThreads) {
  struct Case {
    const char* why;
    unsigned threads;
    std::size_t startAt;
    std::size_t heldLimit;
    bool failOnWorkers;
  };
  const std::vector<std::string> expected = preOrder();
  ASSERT_GT(expected.size(), 500u);
  const Case cases[] = {
      {"one thread", 1, 1, 1000, false},
      {"two threads: the caller expands too", 2, 1, 1000, false},
      {"eight threads", 8, 1, 100000, false},
      {"too small a tree to start threads", 8, 100000, 100000, false},
      {"threads only once two trees have been met", 8, expected.size() + 10, 100000, false},
      {"room for one item: the caller goes on alone", 8, 1, 1, false},
      {"workers out of memory: the caller expands again", 8, 1, 100000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Expansion expansion(c.threads, c.startAt, c.heldLimit);
    std::size_t madeHere = 0;  // children made on the calling thread, over both runs
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "first run" : "second run");
      // Workers start once the calling thread has made startAt items. With
      // room for one item, whether a worker ever finds room is a matter of
      // timing, so that case has no gate.
      const bool workersStarted =
          c.threads > 1 && c.startAt <= (run == 0 ? 1 : expected.size() + 10);
      const bool gateRuns = workersStarted && c.heldLimit > 1;
      const std::thread::id caller = std::this_thread::get_id();
      std::mutex lock;
      std::map<std::string, int> expansions;
      std::condition_variable workerTook;
      bool onWorker = false;  // guarded by lock
      bool gated = false;     // the calling thread's gate, once a run
      std::atomic<std::size_t> made{1};
      std::size_t delivered = 0;
      std::size_t mostHeld = 0;
      std::vector<std::string> order;
      expansion.run(
          Item{"r", ""},
          [&](Item& item, std::vector<Item>& children, Scratch& scratch) {
            EXPECT_EQ(scratch.owner, std::this_thread::get_id());
            EXPECT_TRUE(children.empty());
            const bool worker = std::this_thread::get_id() != caller;
            {
              std::unique_lock<std::mutex> hold(lock);
              ++expansions[item.path];
              if (worker && !onWorker) {
                onWorker = true;
                workerTook.notify_all();
              }
              // The gate: once the workers are running and items wait
              // beside this one, the calling thread goes no further until
              // a worker has taken one, so the workers take part however
              // the threads are scheduled.
              if (!worker && gateRuns && !gated && item.path != "r" && madeHere >= c.startAt) {
                gated = true;
                EXPECT_TRUE(workerTook.wait_for(hold, std::chrono::minutes(2),
                                                [&] { return onWorker; }))
                    << "no worker took an item";
              }
            }
            if (c.failOnWorkers && worker && item.path.size() % 3 == 0) throw std::bad_alloc();
            if (item.path.size() % 5 == 0)
              std::this_thread::sleep_for(std::chrono::microseconds(50));
            item.seen = item.path;
            appendChildren(item, children);
            made += children.size();
            if (!worker) madeHere += children.size();
          },
          [&](Item& item) {
            EXPECT_EQ(std::this_thread::get_id(), caller);
            EXPECT_EQ(item.seen, item.path);
            order.push_back(item.path);
            ++delivered;
            mostHeld = std::max(mostHeld, made.load() - delivered);
          });
      EXPECT_EQ(order, expected);
      EXPECT_EQ(expansions.size(), expected.size());
      for (const auto& [path, count] : expansions) {
        const bool mayFail = c.failOnWorkers && path.size() % 3 == 0;
        EXPECT_TRUE(count == 1 || (mayFail && count == 2)) << path << " expanded " << count;
      }
      if (!workersStarted) {
        EXPECT_FALSE(onWorker);
      }
      if (gateRuns) {
        EXPECT_TRUE(onWorker);
      }
      // An expansion can add up to seven children beyond the limit; the
      // calling thread's own way down adds one level's worth more.
      if (c.heldLimit == 1) {
        EXPECT_LE(mostHeld, 1 + 7 * 7u);
      }
    }
  }
}

// An exception ends the run and comes out on the calling thread, whether
// deliver throws there or expand throws on a worker; nothing of that run is
// expanded in the next one, which is whole. For the worker's exception, the
// calling thread's second expansion waits until a worker has thrown, so one
// does.
TEST(OrderedTreeExpansion, AFailureOnEitherSideEndsTheRun) {
  struct Case {
    bool onWorker;
    const char* why;
  };
  const Case cases[] = {
      {false, "deliver throws on the calling thread"},
      {true, "expand throws on a worker"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Expansion expansion(8, 1, 100000);
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex lock;
    std::condition_variable threw;
    bool workerThrew = false;  // guarded by lock
    std::size_t expandedHere = 0;
    std::size_t delivered = 0;
    const auto firstRun = [&] {
      expansion.run(
          Item{"r", "first"},
          [&](Item& item, std::vector<Item>& children, Scratch&) {
            if (c.onWorker && std::this_thread::get_id() != caller) {
              std::lock_guard<std::mutex> hold(lock);
              workerThrew = true;
              threw.notify_all();
              throw std::runtime_error("worker");
            }
            if (c.onWorker && ++expandedHere == 2) {
              std::unique_lock<std::mutex> hold(lock);
              threw.wait(hold, [&] { return workerThrew; });
            }
            appendChildren(item, children);
            for (Item& child : children) child.seen = "first";
          },
          [&](Item&) {
            if (++delivered == 100 && !c.onWorker) throw std::runtime_error("caller");
          });
    };
    EXPECT_THROW(firstRun(), std::runtime_error);
    if (c.onWorker) {
      EXPECT_LT(delivered, preOrder().size());
    } else {
      EXPECT_EQ(delivered, 100u);
    }
    std::atomic<int> strays{0};
    std::atomic<std::size_t> expansions{0};
    std::vector<std::string> order;
    expansion.run(
        Item{"r", ""},
        [&](Item& item, std::vector<Item>& children, Scratch&) {
          if (item.seen == "first") ++strays;
          ++expansions;
          appendChildren(item, children);
        },
        [&](Item& item) { order.push_back(item.path); });
    EXPECT_EQ(strays.load(), 0);
    EXPECT_EQ(order, preOrder());
    EXPECT_EQ(expansions.load(), order.size());
  }
}

}  // namespace
}  // namespace romid
