#include "runtime/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "runtime/spin.h"

#ifndef _WIN32
#include <pthread.h>
#endif
#ifdef __linux__
#include <sched.h>
#endif

namespace tevra {

// The threads and the jobs with places to take, guarded by the lock of the
// process's PoolSlot. Never destroyed: its threads may still wait on it
// while the process exits, and the child of a fork() leaves its parent's
// pool behind.
class WorkerPool {
 public:
  // Both with the slot's lock held; offer sets `wake` to the threads
  // that wake() must wake once the lock is released.
  unsigned offer(PoolJob& job, unsigned helpers, unsigned& wake) noexcept;
  unsigned withdraw(PoolJob& job) noexcept;
  // With the slot's lock held: whether job has places not taken, and in
  // `wake` whether a sleeping thread should be woken for them.
  bool open(const PoolJob& job, bool& wake) const noexcept;

  // Wakes `count` sleeping threads.
  void wake(unsigned count) noexcept;

 private:
  bool start_thread() noexcept;
  void serve();
  void append(PoolJob& job) noexcept;
  void remove(PoolJob& job) noexcept;

  std::condition_variable wake_;
  PoolJob* first_ = nullptr;  // jobs with places not taken, oldest first
  PoolJob* last_ = nullptr;
  unsigned threads_ = 0;   // started and not ended
  unsigned busy_ = 0;      // in a job's help
  unsigned spinning_ = 0;  // polling for a job, without the lock
  unsigned sleeping_ = 0;  // waiting on wake_
  // Places offered and not taken, over all jobs; read without the lock by
  // the threads that poll.
  std::atomic<unsigned> untaken_{0};
};

namespace {

// How long a thread beyond one per usable processor stays idle before it ends, so
// that a call with very many threads leaves no lasting cost (their stacks'
// address space, above all, under a limit on it).
constexpr std::chrono::seconds kSpareIdle{2};

// The pool of the process, made on first use, and the lock that guards it.
struct PoolSlot {
  std::mutex lock;
  WorkerPool* pool = nullptr;
};

PoolSlot& slot() noexcept;

#ifndef _WIN32
// fork() copies only the thread that calls it. The slot's lock is held
// across it, so that the child's copy of the pool is consistent; the child
// then forgets that pool, whose threads it does not have, and starts its own
// on first use.
void before_fork() { slot().lock.lock(); }
void after_fork_in_parent() { slot().lock.unlock(); }
void after_fork_in_child() {
  slot().pool = nullptr;
  slot().lock.unlock();
}
#endif

PoolSlot& slot() noexcept {
  static PoolSlot* const the_slot = [] {
    auto* made = new PoolSlot;  // never destroyed: used at exit
#ifndef _WIN32
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
#endif
    return made;
  }();
  return *the_slot;
}

// The processors this process may run on: those of its affinity mask where
// the system has one (as n_jobs=-1 counts them), else all of the machine's.
unsigned usable_processors() noexcept {
#ifdef __linux__
  cpu_set_t mask;
  CPU_ZERO(&mask);
  // Fails only for a mask wider than cpu_set_t (over 1024 processors).
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<unsigned>(count);
  }
#endif
  return std::thread::hardware_concurrency();
}

// The threads kept once idle: one per usable processor.
unsigned spare_threshold() noexcept { return std::max(1u, usable_processors()); }

}  // namespace

bool WorkerPool::start_thread() noexcept {
  try {
    std::thread([this] { serve(); }).detach();
  } catch (const std::system_error&) {
    return false;  // the system starts no more threads: fewer help
  } catch (const std::bad_alloc&) {
    return false;
  }
  ++threads_;
  return true;
}

// The loop of each thread: take a place in the oldest open job, help, and
// wait for the next, polling for a moment (calls in quick succession then
// find their threads awake) and then asleep; end after kSpareIdle asleep if
// the pool has more threads than usable processors.
void WorkerPool::serve() {
  std::unique_lock<std::mutex> hold(slot().lock);
  for (;;) {
    if (first_ == nullptr) {
      ++spinning_;
      hold.unlock();
      spin_until([this] { return untaken_.load(std::memory_order_relaxed) > 0; });
      hold.lock();
      --spinning_;
      if (first_ != nullptr) continue;
      ++sleeping_;
      const bool woken = wake_.wait_for(hold, kSpareIdle, [this] { return first_ != nullptr; });
      --sleeping_;
      if (!woken && threads_ > spare_threshold()) {
        --threads_;
        return;
      }
      continue;
    }
    PoolJob& job = *first_;
    const unsigned worker = ++job.taken_;
    --untaken_;
    if (job.taken_ == job.places_) remove(job);
    job.retain();
    ++busy_;
    const bool wake_next = first_ != nullptr && sleeping_ > 0;
    hold.unlock();
    if (wake_next) wake_.notify_one();  // see offer
    job.help(worker);
    hold.lock();
    --busy_;
  }
}

unsigned WorkerPool::offer(PoolJob& job, unsigned helpers, unsigned& wake) noexcept {
  // Every place not taken is promised to one thread that is not busy.
  const unsigned free = threads_ - busy_ - untaken_;
  unsigned places = std::min(helpers, free);
  // Threads that poll, or are new, see the job without being woken; those
  // that poll may be on their way to earlier jobs' places. The caller wakes
  // one sleeping thread at most, and each thread that takes a place wakes
  // the next: waking a thread can cost microseconds (an idle processor of
  // a virtual machine, say), which the caller would spend before its own
  // tasks.
  const unsigned polling = spinning_ - std::min<unsigned>(spinning_, untaken_);
  wake = std::min({1u, places - std::min(places, polling), sleeping_});
  while (places < helpers && start_thread()) ++places;
  job.places_ = places;
  job.taken_ = 0;
  if (places == 0) return 0;
  untaken_ += places;
  append(job);
  return places;
}

void WorkerPool::wake(unsigned count) noexcept {
  for (; count > 0; --count) wake_.notify_one();
}

bool WorkerPool::open(const PoolJob& job, bool& wake) const noexcept {
  const unsigned untaken = job.places_ - job.taken_;
  wake = untaken > 0 && sleeping_ > 0 && untaken_ > spinning_;
  return untaken > 0;
}

unsigned WorkerPool::withdraw(PoolJob& job) noexcept {
  if (job.taken_ < job.places_) {
    untaken_ -= job.places_ - job.taken_;
    job.places_ = job.taken_;
    remove(job);
  }
  return job.taken_;
}

void WorkerPool::append(PoolJob& job) noexcept {
  job.next_ = nullptr;
  if (last_ == nullptr) {
    first_ = &job;
  } else {
    last_->next_ = &job;
  }
  last_ = &job;
}

void WorkerPool::remove(PoolJob& job) noexcept {
  PoolJob* before = nullptr;
  for (PoolJob* at = first_; at != nullptr; before = at, at = at->next_) {
    if (at != &job) continue;
    (before == nullptr ? first_ : before->next_) = job.next_;
    if (last_ == &job) last_ = before;
    job.next_ = nullptr;
    return;
  }
}

unsigned offer_job(PoolJob& job, unsigned helpers) noexcept {
  job.places_ = job.taken_ = 0;
  if (helpers == 0) return 0;
  PoolSlot& the_slot = slot();
  WorkerPool* pool;
  unsigned places, wake = 0;
  {
    const std::lock_guard<std::mutex> hold(the_slot.lock);
    if (the_slot.pool == nullptr) the_slot.pool = new (std::nothrow) WorkerPool;
    if (the_slot.pool == nullptr) return 0;
    pool = the_slot.pool;
    places = pool->offer(job, helpers, wake);
  }
  // Woken after the lock is released, so that they do not wait for it.
  pool->wake(wake);
  return places;
}

bool wake_for_job(PoolJob& job) noexcept {
  PoolSlot& the_slot = slot();
  WorkerPool* pool;
  bool open, wake = false;
  {
    const std::lock_guard<std::mutex> hold(the_slot.lock);
    pool = the_slot.pool;
    if (pool == nullptr) return false;
    open = pool->open(job, wake);
  }
  if (wake) pool->wake(1);
  return open;
}

unsigned withdraw_job(PoolJob& job) noexcept {
  PoolSlot& the_slot = slot();
  const std::lock_guard<std::mutex> hold(the_slot.lock);
  if (the_slot.pool == nullptr) return job.taken_;
  return the_slot.pool->withdraw(job);
}

}  // namespace tevra
