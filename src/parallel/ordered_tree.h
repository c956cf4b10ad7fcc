#pragma once
// A tree expanded on several threads, its items used in depth-first
// pre-order on the calling thread.
//
// expandTreeInOrder<Scratch>(root, threads, startAt, heldLimit, expand,
// deliver) calls expand(item, children, scratch) exactly once for every item
// of the tree: first the root, then every item an expansion appends to
// children (which it is handed empty). It calls deliver(item) on the calling
// thread for every item, after that item's expansion, in depth-first
// pre-order: an item, then the subtree of each of its children in the order
// they were appended. So what deliver sees does not depend on the threads;
// only the time does.
//
// Threads: with threads < 2 everything runs on the calling thread, each item
// expanded just before its delivery. Otherwise up to threads - 1 workers
// start once the calling thread has made startAt items (a small tree costs
// no thread). Items wait on one stack, newest on top and the children of an
// item with the first one on top, so every thread goes depth first and the
// workers stay close to the order of delivery. The calling thread expands
// itself any item it comes to that no worker has taken; while a worker is
// still expanding the one it needs next, it expands waiting items rather
// than sleep. Nobody takes a waiting item while more than heldLimit items
// have been made and not delivered: memory stays bounded however large the
// tree, and the calling thread goes on alone until it has delivered enough.
//
// Scratch is each thread's own working storage, default constructed on that
// thread before its first expansion and handed to every expansion there.
//
// Failure: an exception from expand or deliver on the calling thread stops
// the workers (each finishes the item it is expanding) and propagates. On a
// worker, expand may throw std::bad_alloc and nothing else; the calling
// thread then expands that item again, so expand must clear what it fills
// before filling it. A thread the system refuses is one worker fewer.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "parallel/ordered_work.h"

namespace romid {

template <class Scratch, class Item, class Expand, class Deliver>
void expandTreeInOrder(Item root, unsigned threads, std::size_t startAt, std::size_t heldLimit,
                       Expand&& expand, Deliver&& deliver) {
  std::vector<Item> children;
  if (threads < 2) {
    // The order a recursion takes, on a stack of lists on the heap.
    Scratch scratch{};
    struct Level {
      std::vector<Item> items;
      std::size_t next = 0;
    };
    std::vector<Level> levels;
    expand(root, children, scratch);
    deliver(root);
    levels.push_back(Level{std::move(children), 0});
    while (!levels.empty()) {
      if (levels.back().next == levels.back().items.size()) {
        levels.pop_back();
        continue;
      }
      Item item = std::move(levels.back().items[levels.back().next++]);
      children.clear();
      expand(item, children, scratch);
      deliver(item);
      if (!children.empty()) levels.push_back(Level{std::move(children), 0});
      children = std::vector<Item>();
    }
    return;
  }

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

  struct Shared {
    std::mutex lock;
    std::condition_variable workReady;  // workers wait for an item or room
    std::condition_variable itemDone;   // the calling thread waits for its item
    // Items to expand, newest on top. One the calling thread has taken
    // itself stays until somebody comes across it.
    std::vector<NodePointer> stack;
    std::size_t idle = 0;  // workers waiting
    bool stopping = false;
    std::atomic<std::size_t> held{0};  // items made and not delivered
    std::atomic<const Node*> awaited{nullptr};
    std::vector<std::thread> workers;
  } shared;

  const auto roomToTake = [&] { return shared.held.load(std::memory_order_relaxed) <= heldLimit; };

  // Expands node, which this thread has taken, and makes the nodes of its
  // children; throws what expand throws.
  const auto expandNode = [&](Node& node, std::vector<Item>& items, Scratch& scratch,
                              std::vector<NodePointer>& made) {
    items.clear();
    made.clear();
    expand(node.item, items, scratch);
    made.reserve(items.size());
    for (Item& item : items) made.push_back(std::make_shared<Node>(std::move(item)));
    items.clear();
  };

  // With the lock held: the nodes made for a child list go on the stack,
  // the first one on top; says how many idle workers to wake for them.
  // When the stack cannot grow they are left to the calling thread, which
  // comes to each of them in its turn.
  const auto pushLocked = [&](const std::vector<NodePointer>& made) -> std::size_t {
    shared.held.fetch_add(made.size());
    try {
      const std::size_t needed = shared.stack.size() + made.size();
      if (needed > shared.stack.capacity()) {
        shared.stack.reserve(std::max(needed, 2 * shared.stack.capacity()));
      }
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) shared.stack.push_back(*it);
    return made.size() < shared.idle ? made.size() : shared.idle;
  };

  // With the lock held: the waiting node on top of the stack, now being
  // expanded, or null when none waits; nodes taken already are dropped.
  const auto popLocked = [&]() -> NodePointer {
    while (!shared.stack.empty()) {
      NodePointer node = std::move(shared.stack.back());
      shared.stack.pop_back();
      int state = waiting;
      if (node->state.compare_exchange_strong(state, expanding)) return node;
    }
    return nullptr;
  };

  // Ends an expansion on any thread: publishes the children and the state,
  // then wakes whoever waits for them.
  const auto finish = [&](Node& node, std::vector<NodePointer>& made, int result,
                          NodePointer* next) {
    std::size_t wake = 0;
    {
      std::lock_guard<std::mutex> hold(shared.lock);
      // Nodes on top that somebody has taken already are dropped, so the
      // stack does not fill with them while nobody pops it.
      while (!shared.stack.empty() && shared.stack.back()->state.load() != waiting) {
        shared.stack.pop_back();
      }
      if (result == expanded) {
        wake = pushLocked(made);
        node.children = std::move(made);
      }
      node.state.store(result);
      if (next != nullptr && !shared.stopping && roomToTake()) *next = popLocked();
      if (next != nullptr && *next != nullptr && wake > 0) --wake;  // this thread takes one
    }
    if (shared.awaited.load() == &node) {
      std::lock_guard<std::mutex> hold(shared.lock);
      shared.itemDone.notify_one();
    }
    for (std::size_t i = 0; i < wake; ++i) shared.workReady.notify_one();
  };

  // Expands node on a thread that may not throw: a failure leaves it to the
  // calling thread.
  const auto expandAhead = [&](Node& node, std::vector<Item>& items, Scratch& scratch,
                               std::vector<NodePointer>& made, NodePointer* next) {
    int result = expanded;
    try {
      expandNode(node, items, scratch, made);
    } catch (const std::bad_alloc&) {
      result = failed;
      made.clear();
    }
    finish(node, made, result, next);
  };

  const auto work = [&] {
    Scratch scratch{};
    std::vector<Item> items;
    std::vector<NodePointer> made;
    NodePointer node;
    for (;;) {
      if (node == nullptr) {
        std::unique_lock<std::mutex> hold(shared.lock);
        for (;;) {
          if (shared.stopping) return;
          if (roomToTake() && (node = popLocked()) != nullptr) break;
          ++shared.idle;
          shared.workReady.wait(hold);
          --shared.idle;
        }
      }
      NodePointer next;
      expandAhead(*node, items, scratch, made, &next);
      node = std::move(next);
    }
  };

  // Stops and joins the workers however the calling thread leaves, before
  // anything the workers use goes.
  struct Joiner {
    Shared& shared;
    ~Joiner() {
      {
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.stopping = true;
      }
      shared.workReady.notify_all();
      for (std::thread& worker : shared.workers) worker.join();
    }
  } joiner{shared};

  Scratch scratch{};
  std::vector<NodePointer> made;
  std::size_t madeHere = 0;  // items made before the workers start
  bool started = false;

  // The calling thread's own expansion of node, taken by it.
  const auto expandHere = [&](Node& node) {
    expandNode(node, children, scratch, made);
    madeHere += made.size();
    finish(node, made, expanded, nullptr);
    if (!started && madeHere >= startAt) {
      started = true;
      for (unsigned i = 1; i < threads; ++i) {
        try {
          shared.workers.emplace_back(work);
        } catch (const std::system_error&) {
          break;  // no more threads to be had: those started do the work
        }
      }
    }
  };

  // Brings node to expanded, on this thread or by waiting for a worker.
  const auto obtain = [&](Node& node) {
    int state = waiting;
    if (node.state.compare_exchange_strong(state, expanding)) {
      expandHere(node);
      return;
    }
    while (state == expanding) {
      if (roomToTake()) {
        NodePointer other;
        {
          std::lock_guard<std::mutex> hold(shared.lock);
          other = popLocked();
        }
        if (other != nullptr) {
          expandAhead(*other, children, scratch, made, nullptr);
          state = node.state.load();
          continue;
        }
      }
      const auto done = [&] { return node.state.load() != expanding; };
      if (!detail::spinUntil(done)) {
        shared.awaited.store(&node);
        std::unique_lock<std::mutex> hold(shared.lock);
        shared.itemDone.wait(hold, done);
        shared.awaited.store(nullptr);
      }
      state = node.state.load();
    }
    if (state == failed) {
      node.state.store(expanding);
      expandHere(node);
    }
  };

  // Delivery, depth first, on a stack of child lists on the heap.
  struct Level {
    std::vector<NodePointer> nodes;
    std::size_t next = 0;
  };
  std::vector<Level> levels;
  const auto visit = [&](NodePointer node) {
    obtain(*node);
    deliver(node->item);
    std::vector<NodePointer> below = std::move(node->children);
    node.reset();
    if (shared.held.fetch_sub(1) == heldLimit + 1) {
      std::lock_guard<std::mutex> hold(shared.lock);
      shared.workReady.notify_all();
    }
    if (!below.empty()) levels.push_back(Level{std::move(below), 0});
  };

  shared.held.store(1);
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

}  // namespace romid
