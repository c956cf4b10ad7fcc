// Listing directories ahead of a descent, on worker threads.
//
// The descent asks for the listing (selection everything) of each directory
// it goes into, in its own depth-first order, through list(). A listing a
// worker has already taken is handed over; any other directory is listed
// there and then on the calling thread. So the descent sees exactly what it
// would see listing every directory itself, and each directory it asks for
// once is listed once; only the time changes.
//
// Workers go ahead by listing the subdirectories of what has been listed,
// predicting the paths the descent will ask for with the descent's own
// naming (childPaths). A wrong prediction costs one listing nobody takes,
// never a wrong result. Workers take the directory that comes first in the
// descent's order among those waiting, so they stay just ahead of it; while
// every worker is busy and the descent would have to wait for a listing in
// progress, it lists the next waiting directory itself.
//
// Bounds: workers start only once the descent has met startAt directories
// (a small tree is listed on the calling thread alone), and they stop going
// ahead while listings not yet asked for hold more than heldEntries
// entries, so memory stays bounded however large the tree.
//
// Thread safety: list() is called by one thread, the descent's. The file
// system's listDirectory and childPaths are called on the workers as well,
// so both must be safe to call on several threads at once. Out of memory on
// a worker leaves that directory to the descent.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "platform/file_system.h"

namespace romid {

class ListingAhead {
 public:
  // Appends to paths the path of each subdirectory the descent goes into
  // from the directory at dirPath whose listing is entries, in the order
  // it goes into them, as it will ask for them with separator after the
  // name.
  using ChildPaths = std::function<void(const std::string& dirPath,
                                        const std::vector<DirectoryEntry>& entries, char separator,
                                        std::vector<std::string>& paths)>;

  // Up to threads - 1 workers, none started yet.
  ListingAhead(FileSystem& fileSystem, unsigned threads, ChildPaths childPaths,
               std::size_t startAt, std::size_t heldEntries = std::size_t{1} << 17);
  // Stops the workers (each finishes the listing it is taking) and drops
  // what was listed and not asked for.
  ~ListingAhead();
  ListingAhead(const ListingAhead&) = delete;
  ListingAhead& operator=(const ListingAhead&) = delete;

  // Appends the listing of dirPath (selection everything) to entries, which
  // the caller hands over empty; separator is the one the descent will put
  // after the names of its subdirectories.
  void list(const std::string& dirPath, std::vector<DirectoryEntry>& entries, char separator);

  // Whether workers have been started (for tests).
  bool started() const { return !workers_.empty(); }

 private:
  // Where a directory comes in the descent's order: its parent's order,
  // then its position among the parent's subdirectories as four bytes,
  // most significant first. Compared as bytes, a parent comes before its
  // children and those before the parent's next sibling; orders of a few
  // levels fit a string without an allocation.
  using Order = std::string;
  static void appendPosition(Order& order, std::uint32_t position);

  enum State : int { queued, running, done, failed, dropped };

  struct Job {
    std::string path;
    char separator = '/';
    Order order;
    // queued -> running (a worker) -> done or failed; queued -> dropped
    // (the descent lists it itself). Written before done: entries and
    // children.
    std::atomic<int> state{queued};
    std::vector<DirectoryEntry> entries;
    std::vector<std::shared_ptr<Job>> children;  // its subdirectories, queued
  };
  using JobPointer = std::shared_ptr<Job>;

  struct LaterFirst {
    bool operator()(const JobPointer& a, const JobPointer& b) const { return a->order > b->order; }
  };

  // Jobs for paths (taken from it), the subdirectories of the directory at
  // order.
  static std::vector<JobPointer> makeJobs(std::vector<std::string>& paths, char separator,
                                          const Order& order);
  // With mutex_ held: puts jobs among the waiting ones; starts the workers
  // when enough wait. Says how many workers to wake.
  std::size_t queue(const std::vector<JobPointer>& jobs);
  // With mutex_ held: the waiting job that comes first, now running; null
  // when none waits.
  JobPointer nextQueued();
  // Lists job (running) with mutex_ not held, then queues what it found.
  void take(Job& job, std::vector<std::string>& scratch);
  // The descent's own listing of dirPath, whose order is order.
  void listHere(const std::string& dirPath, std::vector<DirectoryEntry>& entries, char separator,
                const Order& order);
  // Records, for the descent, the subdirectories it will ask for.
  void expect(std::vector<JobPointer> jobs);
  // The job for dirPath when it is the one the descent was expected to ask
  // for next; null otherwise.
  JobPointer expectedJob(const std::string& dirPath);
  void wakeWorkers(std::size_t count);
  void work();

  FileSystem& fileSystem_;
  const unsigned threads_;
  const ChildPaths childPaths_;
  const std::size_t startAt_;
  const std::size_t heldEntries_;

  // Only the descent's thread: for each directory on the descent's way
  // down, its subdirectories and how many of them it has asked for. The
  // descent asks for them in this order, so the next one asked for is the
  // next one of the innermost directory that has any left.
  struct Expected {
    std::vector<JobPointer> jobs;
    std::size_t next = 0;
  };
  std::vector<Expected> expected_;
  std::uint32_t nextStart_ = 0;  // the order of the next directory the descent lists unasked
  std::vector<std::string> scratch_;

  std::mutex mutex_;
  std::condition_variable workReady_;  // workers wait for a job or room
  std::condition_variable jobEnded_;   // the descent waits for a running job
  std::priority_queue<JobPointer, std::vector<JobPointer>, LaterFirst> pending_;
  std::atomic<std::size_t> held_{0};  // entries in listings done and not asked for
  std::size_t idle_ = 0;              // workers waiting
  std::size_t met_ = 0;               // directories queued so far
  const Job* awaited_ = nullptr;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

}  // namespace romid
