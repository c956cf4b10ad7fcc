/*
 * Lists directories on worker threads before a depth-first descent asks for them. Each listing
 * makes jobs for its subdirectories, which go into pending_ for the workers and, on the descent's
 * side, onto the expected_ stack. list matches the requested path with the job due next, then
 * takes the worker's result, waits for it or lists the directory itself. The job's atomic state
 * settles who does the work, while mutex_ guards the queue and the waiting. list must be called
 * from one thread at a time, since expected_, scratch_ and nextStart_ have no lock.
 */
#include "cmdline/listing_ahead.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

namespace romid {

ListingAhead::ListingAhead(FileSystem& fileSystem, unsigned threads, ChildPaths childPaths,
                           std::size_t startAt, std::size_t heldEntries)
    : fileSystem_(fileSystem),
      threads_(threads),
      childPaths_(std::move(childPaths)),
      startAt_(startAt),
      heldEntries_(heldEntries) {}

ListingAhead::~ListingAhead() {
  {
    // Set under the lock so that a worker about to sleep cannot miss it. A worker in the middle of
    // a job finishes it first; jobs still pending are abandoned.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  workReady_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

// The highest byte goes first, so comparing the bytes as unsigned values gives the numeric order:
// 258 becomes 0, 0, 1, 2. A child's key is its parent's plus four bytes and so begins with it.
void ListingAhead::appendPosition(Order& order, std::uint32_t position) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    order.push_back(static_cast<char>((position >> shift) & 0xFF));
  }
}

std::vector<ListingAhead::JobPointer> ListingAhead::makeJobs(std::vector<std::string>& paths,
                                                             char separator, const Order& order) {
  std::vector<JobPointer> jobs;
  jobs.reserve(paths.size());
  for (std::string& path : paths) {
    JobPointer job = std::make_shared<Job>();
    job->path = std::move(path);
    job->separator = separator;
    job->order.reserve(order.size() + 4);
    job->order = order;
    appendPosition(job->order, static_cast<std::uint32_t>(jobs.size()));
    jobs.push_back(std::move(job));
  }
  // Only moved-from strings are left; clearing keeps the vector's capacity for the next directory.
  paths.clear();
  return jobs;
}

// Needs mutex_ held. Returns how many sleeping workers are worth waking, at most one for each new
// job.
std::size_t ListingAhead::queue(const std::vector<JobPointer>& jobs) {
  for (const JobPointer& job : jobs) pending_.push(job);
  met_ += jobs.size();
  if (workers_.empty() && met_ >= startAt_) {
    try {
      // Counts from 1 because the calling thread is one of threads_. New workers look at the queue
      // before they sleep, so they need no wake-up.
      for (unsigned i = 1; i < threads_; ++i) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      // No more threads to be had: those started do the work.
    }
  }
  return std::min(jobs.size(), idle_);
}

void ListingAhead::wakeWorkers(std::size_t count) {
  // One worker per new job, not all of them for each: a crowd of woken
  // workers would only queue for the lock.
  for (std::size_t i = 0; i < count; ++i) workReady_.notify_one();
}

ListingAhead::JobPointer ListingAhead::nextQueued() {
  while (!pending_.empty()) {
    JobPointer job = pending_.top();
    pending_.pop();
    int state = queued;
    // Competes with the change from queued to dropped in list; only one of the two can succeed, so
    // a job is never listed by both.
    if (job->state.compare_exchange_strong(state, running)) return job;
    // Dropped: the descent has listed it itself.
  }
  return nullptr;
}

// The job must already be running and mutex_ must be free, because the listing is done unlocked.
void ListingAhead::take(Job& job, std::vector<std::string>& scratch) {
  int result = done;
  std::vector<JobPointer> found;
  try {
    fileSystem_.listDirectory(job.path, ListSelection::everything, job.entries);
    childPaths_(job.path, job.entries, job.separator, scratch);
    found = makeJobs(scratch, job.separator, job.order);
  } catch (const std::bad_alloc&) {
    result = failed;  // the descent tries it itself
    scratch.clear();
    found.clear();
  }
  std::size_t wake = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    try {
      wake = queue(found);
    } catch (const std::bad_alloc&) {
      // Those not queued are left to the descent.
    }
    if (result == done) {
      held_ += job.entries.size();
      job.children = std::move(found);
    }
    // Stored last, with release order, so that whoever reads done also sees entries and children.
    // Holding the lock keeps a waiter from missing the signal between its check and its sleep.
    job.state.store(result, std::memory_order_release);
    if (awaited_ == &job) jobEnded_.notify_one();
  }
  // This thread takes one of the new jobs itself.
  wakeWorkers(wake > 0 ? wake - 1 : 0);
}

void ListingAhead::expect(std::vector<JobPointer> jobs) {
  if (!jobs.empty()) expected_.push_back(Expected{std::move(jobs), 0});
}

ListingAhead::JobPointer ListingAhead::expectedJob(const std::string& dirPath) {
  while (!expected_.empty()) {
    Expected& innermost = expected_.back();
    if (innermost.next < innermost.jobs.size()) {
      // A path out of turn leaves the stack as it is, and list treats it as a new start.
      if (innermost.jobs[innermost.next]->path != dirPath) return nullptr;
      return std::move(innermost.jobs[innermost.next++]);
    }
    expected_.pop_back();  // every subdirectory asked for
  }
  return nullptr;
}

void ListingAhead::listHere(const std::string& dirPath, std::vector<DirectoryEntry>& entries,
                            char separator, const Order& order) {
  fileSystem_.listDirectory(dirPath, ListSelection::everything, entries);
  if (threads_ < 2) return;  // nobody to list ahead
  childPaths_(dirPath, entries, separator, scratch_);
  if (scratch_.empty()) return;
  std::vector<JobPointer> found = makeJobs(scratch_, separator, order);
  std::size_t wake = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake = queue(found);
  }
  expect(std::move(found));
  wakeWorkers(wake);
}

void ListingAhead::list(const std::string& dirPath, std::vector<DirectoryEntry>& entries,
                        char separator) {
  JobPointer job = expectedJob(dirPath);
  if (job == nullptr) {
    Order order;
    appendPosition(order, nextStart_++);
    listHere(dirPath, entries, separator, order);
    return;
  }
  int state = queued;
  // When the exchange fails, state receives the actual value: running, done or failed.
  if (job->state.compare_exchange_strong(state, dropped)) {
    // No worker has taken it: listed here.
    listHere(dirPath, entries, separator, job->order);
    return;
  }
  if (state == running) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (job->state.load(std::memory_order_acquire) == running) {
      // Rather than wait while every worker is busy, list the directory
      // due next, if there is one.
      if (idle_ == 0 && held_ < heldEntries_) {
        if (JobPointer next = nextQueued()) {
          // take locks mutex_ itself, so it has to be released here.
          lock.unlock();
          take(*next, scratch_);
          lock.lock();
          continue;
        }
      }
      awaited_ = job.get();
      jobEnded_.wait(lock, [&job] { return job->state.load(std::memory_order_acquire) != running; });
      awaited_ = nullptr;
    }
    state = job->state.load(std::memory_order_acquire);
  }
  if (state != done) {
    // A worker ran out of memory on it: tried here.
    listHere(dirPath, entries, separator, job->order);
    return;
  }
  // Read before the swap, after which job->entries holds the caller's former content.
  const std::size_t count = job->entries.size();
  entries.swap(job->entries);
  expect(std::move(job->children));
  // fetch_sub returns the old value, so workers are woken only when the limit is crossed
  // downwards. With a limit of 1000, going from 1200 to 900 wakes them; going from 900 to 600 does
  // not.
  if (held_.fetch_sub(count) >= heldEntries_ && held_ < heldEntries_) {
    std::lock_guard<std::mutex> lock(mutex_);
    workReady_.notify_all();
  }
}

void ListingAhead::work() {
  std::vector<std::string> scratch;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    workReady_.wait(lock, [this] {
      return stopping_ || (!pending_.empty() && held_ < heldEntries_);
    });
    --idle_;
    if (stopping_) return;
    JobPointer job = nextQueued();
    // Every pending job had been dropped, so the worker goes back to waiting.
    if (job == nullptr) continue;
    lock.unlock();
    take(*job, scratch);
    // Lets go of the job before locking, so that freeing a listing does not hold up the others.
    job.reset();
    lock.lock();
  }
}

}  // namespace romid
