#include "runtime/parallel_rows.h"

#include <algorithm>
#include <atomic>
#include <cfenv>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tevra {
namespace {

// What the threads of one run share.
struct RowQueue {
  RowQueue(std::size_t count, const std::function<void(std::size_t, unsigned)>& task)
      : count(count), task(task) {
    std::fegetenv(&environment);
  }

  std::size_t count;
  const std::function<void(std::size_t, unsigned)>& task;
  std::fenv_t environment{};
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::mutex lock;  // guards error and running
  std::condition_variable finished;
  std::exception_ptr error;
  std::size_t running = 0;  // workers besides the calling thread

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

  void run_worker(unsigned worker) {
    std::fesetenv(&environment);
    while (run_next(worker)) {
    }
    const std::lock_guard<std::mutex> hold(lock);
    --running;
    finished.notify_all();
  }

  // Waits for the workers, asking keep_going() every kPollMilliseconds
  // until the work stops; true if it was asked to stop.
  bool wait_for_workers(const std::function<bool()>& keep_going) {
    bool interrupted = false;
    std::unique_lock<std::mutex> hold(lock);
    while (running > 0) {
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

// Joins the threads it watches when it goes, on every way out (std::jthread
// does this, but libc++ does not have it everywhere).
class JoinAll {
 public:
  explicit JoinAll(std::vector<std::thread>& threads) : threads_(threads) {}
  JoinAll(const JoinAll&) = delete;
  JoinAll& operator=(const JoinAll&) = delete;
  ~JoinAll() { join(); }

  void join() {
    for (std::thread& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
  }

 private:
  std::vector<std::thread>& threads_;
};

}  // namespace

bool run_rows(std::size_t count, unsigned threads,
              const std::function<void(std::size_t, unsigned)>& task,
              const std::function<bool()>& keep_going) {
  RowQueue queue(count, task);
  std::vector<std::thread> workers;
  JoinAll joined(workers);
  // No more threads than tasks, and at least the calling one.
  const std::size_t extra = std::min<std::size_t>(std::max(threads, 1u), std::max<std::size_t>(count, 1)) - 1;
  try {
    for (std::size_t i = 0; i < extra; ++i) {
      {
        const std::lock_guard<std::mutex> hold(queue.lock);
        ++queue.running;
      }
      try {
        const unsigned worker = static_cast<unsigned>(i + 1);
        workers.emplace_back([&queue, worker] { queue.run_worker(worker); });
      } catch (...) {
        const std::lock_guard<std::mutex> hold(queue.lock);
        --queue.running;
        throw;
      }
    }
  } catch (...) {
    queue.stop = true;
    throw;  // the threads started so far join on the way out
  }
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
  if (queue.wait_for_workers(keep_going)) interrupted = true;
  joined.join();
  if (queue.error) std::rethrow_exception(queue.error);
  return !interrupted;
}

}  // namespace tevra
