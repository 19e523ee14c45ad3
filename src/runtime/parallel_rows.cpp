#include "runtime/parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "runtime/spin.h"
#include "runtime/worker_pool.h"

namespace tevra {
namespace {

// What the threads of one run share; the pool's threads join it as helpers.
struct RowQueue final : PoolJob {
  RowQueue(std::size_t count, const std::function<void(std::size_t, unsigned)>& task)
      : count(count), task(task) {
    std::fegetenv(&environment);
  }

  std::size_t count;
  const std::function<void(std::size_t, unsigned)>& task;
  std::fenv_t environment{};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;  // guards error, and helped's changes
  std::condition_variable finished;
  std::exception_ptr error;
  std::atomic<unsigned> helped{0};  // helpers that have finished

  // Runs the next task, if there is one and the work goes on; false when
  // this thread is done.
  bool run_next(unsigned worker) {
    if (stop.load(std::memory_order_relaxed)) return false;
    const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
    if (i >= count) return false;
    try {
      task(i, worker);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(lock);
      if (!error) error = std::current_exception();
      stop = true;
      return false;
    }
    return true;
  }

  void help(unsigned worker) noexcept override {
    std::fesetenv(&environment);
    while (run_next(worker)) {
    }
    // The caller may destroy the queue as soon as the lock is released.
    const std::lock_guard<std::mutex> hold(lock);
    ++helped;
    finished.notify_all();
  }

  // Waits for `helpers` helpers to finish, asking keep_going() every
  // kPollMilliseconds until the work stops; true if it was asked to stop.
  bool wait_for_helpers(unsigned helpers, const std::function<bool()>& keep_going) {
    // The helpers are usually within a task of their last: polled for a
    // moment, then slept on. Holding the lock once, after, ensures that
    // the last helper has let it go.
    spin_until([&] { return helped.load(std::memory_order_acquire) == helpers; });
    bool interrupted = false;
    std::unique_lock<std::mutex> hold(lock);
    while (helped < helpers) {
      if (finished.wait_for(hold, std::chrono::milliseconds(kPollMilliseconds)) ==
              std::cv_status::timeout &&
          !stop) {
        hold.unlock();
        if (!keep_going()) {
          stop = true;
          interrupted = true;
        }
        hold.lock();
      }
    }
    return interrupted;
  }
};

// The places a queue offers to the pool's threads; on every way out, the
// places not taken are withdrawn and the helpers that took one are waited
// for, so that no thread uses the queue once it is gone.
class Helpers {
 public:
  Helpers(RowQueue& queue, std::size_t helpers)
      : queue_(queue), offered_(helpers > 0 ? offer_job(queue, static_cast<unsigned>(helpers)) : 0) {}
  Helpers(const Helpers&) = delete;
  Helpers& operator=(const Helpers&) = delete;

  ~Helpers() {
    if (offered_ == 0) return;
    queue_.stop = true;  // only reached here when the work ended early
    const unsigned joined = withdraw_job(queue_);
    std::unique_lock<std::mutex> hold(queue_.lock);
    queue_.finished.wait(hold, [&] { return queue_.helped == joined; });
  }

  // Withdraws the places not taken and waits for the helpers that took one
  // (see RowQueue::wait_for_helpers); true if keep_going() stopped the work.
  bool finish(const std::function<bool()>& keep_going) {
    if (offered_ == 0) return false;
    offered_ = 0;
    return queue_.wait_for_helpers(withdraw_job(queue_), keep_going);
  }

 private:
  RowQueue& queue_;
  unsigned offered_;
};

}  // namespace

bool run_rows(std::size_t count, unsigned threads,
              const std::function<void(std::size_t, unsigned)>& task,
              const std::function<bool()>& keep_going) {
  RowQueue queue(count, task);
  // No more threads than tasks, and at least the calling one.
  const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), std::max<std::size_t>(count, 1));
  Helpers helpers(queue, wanted - 1);
  using Clock = std::chrono::steady_clock;
  auto last_poll = Clock::now();
  bool interrupted = false;
  while (queue.run_next(0)) {
    if (Clock::now() - last_poll < std::chrono::milliseconds(kPollMilliseconds)) continue;
    last_poll = Clock::now();
    if (!keep_going()) {
      queue.stop = true;
      interrupted = true;
    }
  }
  // Tasks may still run on the other threads: a stop asked for meanwhile
  // is seen as well.
  if (helpers.finish(keep_going)) interrupted = true;
  if (queue.error) std::rethrow_exception(queue.error);
  return !interrupted;
}

}  // namespace tevra
