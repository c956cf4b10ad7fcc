#pragma once
// Trees expanded on several threads, their items used in depth-first
// pre-order on the calling thread.
//
// OrderedTreeExpansion<Item, Scratch>(threads, startAt, heldLimit) holds the
// workers; each run(root, expand, deliver) calls expand(item, children,
// scratch) exactly once for every item of one tree: first the root, then
// every item an expansion appends to children (which it is handed empty).
// It calls deliver(item) on the calling thread for every item, after that
// item's expansion, in depth-first pre-order: an item, then the subtree of
// each of its children in the order they were appended. So what deliver sees
// does not depend on the threads; only the time does. run returns once
// every item is delivered; runs follow one another on the thread that made
// the expansion.
//
// Threads: with threads < 2 everything runs on the calling thread, each item
// expanded just before its delivery. Otherwise up to threads - 1 workers
// start once the runs have made startAt items between them (small trees cost
// no thread), and wait between runs. Items wait on one stack, newest on top
// and the children of an item with the first one on top, so every thread
// goes depth first and the workers stay close to the order of delivery. The
// calling thread expands itself any item it comes to that no worker has
// taken; while a worker is still expanding the one it needs next, it
// expands waiting items rather than sleep. Nobody takes a waiting item while
// more than heldLimit items of the run have been made and not delivered:
// memory stays bounded however large the tree, and the calling thread goes
// on alone until it has delivered enough.
//
// Scratch is each thread's own working storage, default constructed on that
// thread before its first expansion and kept from run to run.
//
// Failure: an exception from expand or deliver, on any thread, ends the
// run: nobody takes an item any more, the items no worker has taken are
// dropped, run waits for those being expanded and rethrows the first
// exception on the calling thread; the expansion can run again. The one
// exception to that: std::bad_alloc from expand on a worker only hands the
// item back, and the calling thread expands it again in its turn, so expand
// must clear what it fills before filling it. A thread the system refuses
// (or that there is no memory for) is one worker fewer.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "parallel/ordered_work.h"

namespace romid {

template <class Item, class Scratch>
class OrderedTreeExpansion {
 public:
  using Expand = std::function<void(Item&, std::vector<Item>&, Scratch&)>;

  // startWorker, when given, runs first on each worker (and must not
  // throw).
  OrderedTreeExpansion(unsigned threads, std::size_t startAt, std::size_t heldLimit,
                       std::function<void()> startWorker = {})
      : threads_(threads),
        startAt_(startAt),
        heldLimit_(heldLimit),
        startWorker_(std::move(startWorker)) {}

  // Stops the workers; each is waiting, as no run is going on.
  ~OrderedTreeExpansion() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    workReady_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }

  OrderedTreeExpansion(const OrderedTreeExpansion&) = delete;
  OrderedTreeExpansion& operator=(const OrderedTreeExpansion&) = delete;

  template <class Deliver>
  void run(Item root, const Expand& expand, Deliver&& deliver) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      expand_ = &expand;
      running_ = true;
    }
    const RunEnd end{*this};
    held_.store(1);
    std::vector<Level> levels;
    const auto visit = [&](NodePointer node) {
      obtain(*node);
      throwIfFailed();
      deliver(node->item);
      std::vector<NodePointer> below = std::move(node->children);
      node.reset();
      if (held_.fetch_sub(1) == heldLimit_ + 1) {
        std::lock_guard<std::mutex> hold(lock_);
        workReady_.notify_all();
      }
      if (!below.empty()) levels.push_back(Level{std::move(below), 0});
    };
    visit(std::make_shared<Node>(std::move(root)));
    while (!levels.empty()) {
      Level& level = levels.back();
      if (level.next == level.nodes.size()) {
        levels.pop_back();
        continue;
      }
      visit(std::move(level.nodes[level.next++]));
    }
  }

 private:
  enum State : int { waiting, expanding, expanded, failed };

  struct Node {
    explicit Node(Item&& value) : item(std::move(value)) {}
    Item item;
    // waiting -> expanding -> expanded or failed. Written before expanded:
    // item and children.
    std::atomic<int> state{waiting};
    std::vector<std::shared_ptr<Node>> children;
  };
  using NodePointer = std::shared_ptr<Node>;

  // Children still to deliver, on the calling thread's way down.
  struct Level {
    std::vector<NodePointer> nodes;
    std::size_t next = 0;
  };

  // Ends a run however the calling thread leaves it: no item of it stays
  // on the stack, and no worker still expands one.
  struct RunEnd {
    OrderedTreeExpansion& owner;
    ~RunEnd() {
      std::unique_lock<std::mutex> hold(owner.lock_);
      owner.running_ = false;  // what workers still expand adds nothing
      owner.stack_.clear();
      owner.runEnded_.wait(hold, [this] { return owner.busy_ == 0; });
      owner.expand_ = nullptr;
      owner.failure_ = nullptr;
      owner.failed_.store(false);
    }
  };

  // On the calling thread: what an expansion elsewhere threw, if anything,
  // comes out here.
  void throwIfFailed() {
    if (!failed_.load(std::memory_order_relaxed)) return;
    std::exception_ptr failure;
    {
      std::lock_guard<std::mutex> hold(lock_);
      failure = failure_;
    }
    std::rethrow_exception(failure);
  }

  // An expansion threw what is not a shortage of memory: the run stops
  // taking items, and the calling thread rethrows it when it comes to its
  // next item.
  void noteFailure(std::exception_ptr failure) {
    std::lock_guard<std::mutex> hold(lock_);
    if (!failure_) failure_ = std::move(failure);
    running_ = false;
    failed_.store(true);
  }

  bool roomToTake() const { return held_.load(std::memory_order_relaxed) <= heldLimit_; }

  // Expands node, which this thread has taken, and makes the nodes of its
  // children; throws what the expansion throws.
  void expandNode(Node& node, std::vector<Item>& items, Scratch& scratch,
                  std::vector<NodePointer>& made) {
    items.clear();
    made.clear();
    (*expand_)(node.item, items, scratch);
    made.reserve(items.size());
    for (Item& item : items) made.push_back(std::make_shared<Node>(std::move(item)));
    items.clear();
  }

  // With the lock held: the nodes made for a child list go on the stack,
  // the first one on top; says how many idle workers to wake for them.
  // When the stack cannot grow they are left to the calling thread, which
  // comes to each of them in its turn.
  std::size_t pushLocked(const std::vector<NodePointer>& made) {
    held_.fetch_add(made.size());
    try {
      const std::size_t needed = stack_.size() + made.size();
      if (needed > stack_.capacity()) stack_.reserve(std::max(needed, 2 * stack_.capacity()));
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) stack_.push_back(*it);
    return std::min(made.size(), idle_);
  }

  // With the lock held: the waiting node on top of the stack, now being
  // expanded, or null when none waits; nodes taken already are dropped.
  NodePointer popLocked() {
    while (!stack_.empty()) {
      NodePointer node = std::move(stack_.back());
      stack_.pop_back();
      int state = waiting;
      if (node->state.compare_exchange_strong(state, expanding)) return node;
    }
    return nullptr;
  }

  // Ends an expansion on any thread: publishes the children and the state,
  // takes the next node for a worker (next is given on workers only), then
  // wakes whoever waits.
  void finish(Node& node, std::vector<NodePointer>& made, int result, NodePointer* next) {
    std::size_t wake = 0;
    bool ended = false;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Nodes on top that somebody has taken already are dropped, so the
      // stack does not fill with them while nobody pops it.
      while (!stack_.empty() && stack_.back()->state.load() != waiting) stack_.pop_back();
      if (result == expanded && running_) {
        wake = pushLocked(made);
        node.children = std::move(made);
      }
      node.state.store(result);
      if (next != nullptr) ended = --busy_ == 0;  // a worker's
      if (next != nullptr && running_ && roomToTake() && (*next = popLocked()) != nullptr) {
        ++busy_;
        ended = false;
        if (wake > 0) --wake;  // this thread takes one of them
      }
    }
    if (awaited_.load() == &node) {
      std::lock_guard<std::mutex> hold(lock_);
      itemDone_.notify_one();
    }
    if (ended) {
      std::lock_guard<std::mutex> hold(lock_);
      runEnded_.notify_all();
    }
    for (std::size_t i = 0; i < wake; ++i) workReady_.notify_one();
  }

  // Expands node on a thread that may not throw: a failure leaves it to the
  // calling thread.
  void expandAhead(Node& node, std::vector<Item>& items, Scratch& scratch,
                   std::vector<NodePointer>& made, NodePointer* next) {
    int result = expanded;
    try {
      expandNode(node, items, scratch, made);
    } catch (const std::bad_alloc&) {
      result = failed;
      made.clear();
    } catch (...) {
      noteFailure(std::current_exception());
      result = failed;
      made.clear();
    }
    finish(node, made, result, next);
  }

  void work() {
    if (startWorker_) startWorker_();
    Scratch scratch{};
    std::vector<Item> items;
    std::vector<NodePointer> made;
    NodePointer node;
    for (;;) {
      if (node == nullptr) {
        std::unique_lock<std::mutex> hold(lock_);
        for (;;) {
          if (stopping_) return;
          if (running_ && roomToTake() && (node = popLocked()) != nullptr) break;
          ++idle_;
          workReady_.wait(hold);
          --idle_;
        }
        ++busy_;
      }
      NodePointer next;
      expandAhead(*node, items, scratch, made, &next);
      node = std::move(next);
    }
  }

  // The calling thread's own expansion of node, taken by it.
  void expandHere(Node& node) {
    expandNode(node, children_, scratch_, made_);
    madeHere_ += made_.size();
    finish(node, made_, expanded, nullptr);
    if (workers_.empty() && madeHere_ >= startAt_) {
      for (unsigned i = 1; i < threads_; ++i) {
        try {
          workers_.emplace_back([this] { work(); });
        } catch (...) {
          // No more threads to be had (std::system_error), or no memory for
          // one: those started do the work.
          break;
        }
      }
    }
  }

  // Brings node to expanded, on this thread or by waiting for a worker.
  void obtain(Node& node) {
    int state = waiting;
    if (node.state.compare_exchange_strong(state, expanding)) {
      expandHere(node);
      return;
    }
    while (state == expanding) {
      if (roomToTake()) {
        NodePointer other;
        {
          std::lock_guard<std::mutex> hold(lock_);
          other = popLocked();
        }
        if (other != nullptr) {
          expandAhead(*other, children_, scratch_, made_, nullptr);
          state = node.state.load();
          continue;
        }
      }
      const auto done = [&node] { return node.state.load() != expanding; };
      if (!detail::spinUntil(done)) {
        awaited_.store(&node);
        std::unique_lock<std::mutex> hold(lock_);
        itemDone_.wait(hold, done);
        awaited_.store(nullptr);
      }
      state = node.state.load();
    }
    if (state == failed) {
      throwIfFailed();
      node.state.store(expanding);
      expandHere(node);
    }
  }

  const unsigned threads_;
  const std::size_t startAt_;
  const std::size_t heldLimit_;
  const std::function<void()> startWorker_;

  // The calling thread's own.
  Scratch scratch_{};
  std::vector<Item> children_;
  std::vector<NodePointer> made_;
  std::size_t madeHere_ = 0;  // items made on this thread, over every run

  std::mutex lock_;
  std::condition_variable workReady_;  // workers wait for an item or room
  std::condition_variable itemDone_;   // the calling thread waits for its item
  std::condition_variable runEnded_;   // a run ending waits for the workers' last items
  // Items to expand, newest on top. One the calling thread has taken itself
  // stays until somebody comes across it.
  std::vector<NodePointer> stack_;
  const Expand* expand_ = nullptr;  // the run's; read by workers only for the run's items
  std::size_t idle_ = 0;            // workers waiting
  std::size_t busy_ = 0;            // workers expanding an item
  bool running_ = false;            // a run is going on and wants what is expanded
  bool stopping_ = false;
  std::atomic<std::size_t> held_{0};  // items of the run made and not delivered
  std::atomic<const Node*> awaited_{nullptr};
  std::exception_ptr failure_;       // guarded by lock_: the run's first, see noteFailure
  std::atomic<bool> failed_{false};  // failure_ is set
  std::vector<std::thread> workers_;
};

}  // namespace romid
