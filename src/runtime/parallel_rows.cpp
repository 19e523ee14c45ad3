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

// What the threads of one run share. The calling thread and each helper
// from the pool hold a reference, and the last to let go deletes it: the
// caller waits only for the tasks that started, not for helpers that are
// slow to arrive or to leave. Tasks start only while the caller is in
// run_rows (see close), so `task` outlives every use.
class RowState final : public PoolJob {
 public:
  RowState(std::size_t count, const std::function<void(std::size_t, unsigned)>& task)
      : count_(count), task_(task) {
    std::fegetenv(&environment_);
  }

  void retain() noexcept override { references_.fetch_add(1, std::memory_order_relaxed); }

  void help(unsigned worker) noexcept override {
    std::fesetenv(&environment_);
    while (run_next(worker)) {
    }
    release();
  }

  void release() noexcept {
    if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Runs the next task, if there is one and the work goes on; false when
  // this thread is done.
  bool run_next(unsigned worker) noexcept;

  // Asks that no task start any more.
  void stop() noexcept { stop_.store(true, std::memory_order_relaxed); }
  bool stopped() const noexcept { return stop_.load(std::memory_order_relaxed); }

  // Makes sure that no task starts from now on; returns how many started.
  std::size_t close() noexcept {
    return std::min(next_.exchange(count_, std::memory_order_relaxed), count_);
  }

  // Waits until `started` tasks have finished, asking keep_going() (when
  // given) every kPollMilliseconds; true if it answered false.
  bool wait_for_tasks(std::size_t started, const std::function<bool()>* keep_going);

  // The first exception of a task, once wait_for_tasks has returned.
  std::exception_ptr error() {
    const std::lock_guard<std::mutex> hold(lock_);
    return error_;
  }

 private:
  ~RowState() = default;

  std::size_t count_;
  const std::function<void(std::size_t, unsigned)>& task_;
  std::fenv_t environment_{};
  std::atomic<std::size_t> next_{0};
  std::atomic<std::size_t> finished_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> waiting_{false};  // the caller may sleep on done_
  std::atomic<unsigned> references_{1};
  std::mutex lock_;  // guards error_, and done_'s sleeper
  std::condition_variable done_;
  std::exception_ptr error_;
};

bool RowState::run_next(unsigned worker) noexcept {
  if (stopped()) return false;
  const std::size_t i = next_.fetch_add(1, std::memory_order_relaxed);
  if (i >= count_) return false;
  bool went_on = true;
  try {
    task_(i, worker);
  } catch (...) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!error_) error_ = std::current_exception();
    stop();
    went_on = false;
  }
  // Either the caller sees this count, or this thread sees that the caller
  // waits and wakes it (both sequentially consistent).
  finished_.fetch_add(1, std::memory_order_seq_cst);
  if (waiting_.load(std::memory_order_seq_cst)) {
    const std::lock_guard<std::mutex> hold(lock_);
    done_.notify_all();
  }
  return went_on;
}

bool RowState::wait_for_tasks(std::size_t started, const std::function<bool()>* keep_going) {
  waiting_.store(true, std::memory_order_seq_cst);
  const auto all_done = [&] { return finished_.load(std::memory_order_seq_cst) == started; };
  // The helpers are usually within a task of their last: polled for a
  // moment, then slept on.
  if (spin_until(all_done)) return false;
  bool interrupted = false;
  std::unique_lock<std::mutex> hold(lock_);
  while (!all_done()) {
    if (done_.wait_for(hold, std::chrono::milliseconds(kPollMilliseconds)) ==
            std::cv_status::timeout &&
        keep_going != nullptr && !interrupted && !stopped()) {
      hold.unlock();
      interrupted = !(*keep_going)();
      hold.lock();
    }
  }
  return interrupted;
}

// One run with helpers, from the offer to the pool until no task of it
// runs, on every way out.
class SharedRun {
 public:
  SharedRun(std::size_t count, const std::function<void(std::size_t, unsigned)>& task,
            std::size_t helpers)
      : state_(*new RowState(count, task)) {
    offer_job(state_, static_cast<unsigned>(helpers));
  }
  SharedRun(const SharedRun&) = delete;
  SharedRun& operator=(const SharedRun&) = delete;

  ~SharedRun() {
    if (!finished_) {  // only on an exception of keep_going
      state_.stop();
      finish(nullptr);
    }
    state_.release();
  }

  RowState& state() { return state_; }

  // Withdraws the places not taken, lets no task start any more and waits
  // for those that started (see RowState::wait_for_tasks).
  bool finish(const std::function<bool()>* keep_going) {
    finished_ = true;
    withdraw_job(state_);
    return state_.wait_for_tasks(state_.close(), keep_going);
  }

 private:
  RowState& state_;
  bool finished_ = false;
};

// The calling thread's part of a run: its tasks, asking keep_going()
// between them at most every kPollMilliseconds; true if it answered false.
// Every kWakeInterval while places of the run are not taken, it also wakes
// a helper itself (see wake_for_job): about one wake's latency on a virtual
// machine, so that a call too short to gain from more helpers wakes none.
bool run_own_tasks(RowState& state, const std::function<bool()>& keep_going) {
  using Clock = std::chrono::steady_clock;
  constexpr std::chrono::microseconds kWakeInterval{100};
  auto last_poll = Clock::now();
  auto next_wake = last_poll + kWakeInterval;
  bool open = true;
  bool interrupted = false;
  while (state.run_next(0)) {
    const auto now = Clock::now();
    if (open && now >= next_wake) {
      open = wake_for_job(state);
      next_wake = now + kWakeInterval;
    }
    if (now - last_poll < std::chrono::milliseconds(kPollMilliseconds)) continue;
    last_poll = now;
    if (!keep_going()) {
      state.stop();
      interrupted = true;
    }
  }
  return interrupted;
}

// A run on the calling thread alone.
bool run_alone(std::size_t count, const std::function<void(std::size_t, unsigned)>& task,
               const std::function<bool()>& keep_going) {
  using Clock = std::chrono::steady_clock;
  auto last_poll = Clock::now();
  for (std::size_t i = 0; i < count; ++i) {
    task(i, 0);
    if (i + 1 == count || Clock::now() - last_poll < std::chrono::milliseconds(kPollMilliseconds)) {
      continue;
    }
    last_poll = Clock::now();
    if (!keep_going()) return false;
  }
  return true;
}

}  // namespace

bool run_rows(std::size_t count, unsigned threads,
              const std::function<void(std::size_t, unsigned)>& task,
              const std::function<bool()>& keep_going) {
  // No more threads than tasks, and at least the calling one.
  const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), std::max<std::size_t>(count, 1));
  if (wanted == 1) return run_alone(count, task, keep_going);
  SharedRun run(count, task, wanted - 1);
  bool interrupted = run_own_tasks(run.state(), keep_going);
  // Tasks may still run on the other threads: a stop asked for meanwhile
  // is seen as well.
  if (run.finish(&keep_going)) interrupted = true;
  if (const std::exception_ptr error = run.state().error()) std::rethrow_exception(error);
  return !interrupted;
}

}  // namespace tevra
