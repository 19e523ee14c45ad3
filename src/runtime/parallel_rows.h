// Independent tasks spread over native threads that stay between calls,
// with a caller that can stop the work between tasks.
#ifndef TEVRA_RUNTIME_PARALLEL_ROWS_H_
#define TEVRA_RUNTIME_PARALLEL_ROWS_H_

#include <cstddef>
#include <functional>

namespace tevra {

// How often, at most, run_rows asks whether to go on.
inline constexpr int kPollMilliseconds = 50;

// Runs task(i, worker) for every i in [0, count) on up to `threads`
// threads, the calling thread among them and the others from the process's
// worker pool (no more than count - 1 of them, fewer when the system starts
// no more threads); tasks start in increasing order of i, each
// exactly once unless the work stops. `worker`, below `threads`, names the
// thread that runs the task (0 is the calling one), so that a task may use
// memory of its thread's own. Each thread runs with the floating-point
// environment the calling thread had when the call began. Between its
// tasks, at most every kPollMilliseconds, the calling thread calls
// keep_going(); once it returns false no task starts any more, and run_rows
// returns false when the running ones have finished. If a task throws, no
// task starts any more and the first exception is rethrown once the running
// ones have finished. No task runs once run_rows has returned (a thread of
// the pool may still be on its way out of the call, holding nothing of the
// caller's). Returns true when every task ran.
bool run_rows(std::size_t count, unsigned threads,
              const std::function<void(std::size_t, unsigned)>& task,
              const std::function<bool()>& keep_going);

}  // namespace tevra

#endif  // TEVRA_RUNTIME_PARALLEL_ROWS_H_
