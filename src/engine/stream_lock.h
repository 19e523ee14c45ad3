// The lock of a stream of the engine, and the turns of its pushes, made so
// that a process forked while another of its threads pushes can go on with
// the stream.
//
// A push of much work computes on a copy of the stream's state with the
// interpreter lock released, and puts the result back when it is done.
// `state` guards the stream's state and is held only briefly, and (where
// there is an interpreter lock) only by a thread that holds the interpreter
// lock. os.fork holds it too, so a child finds `state` free and the stream
// as it was before the pushes then running, whose threads the child does
// not have; a turn taken by one of those is free in the child.
#ifndef TEVRA_ENGINE_STREAM_LOCK_H_
#define TEVRA_ENGINE_STREAM_LOCK_H_

#include <chrono>
#include <mutex>
#include <thread>

#include "engine/interpreter_lock.h"
#include "runtime/process_id.h"

namespace tevra {

// The locks of one stream (see above).
struct StreamLock {
  std::mutex state;
  // Whether a push has the turn, and the process whose thread took it; both
  // guarded by `state`.
  bool pushing = false;
  pid_t pusher = 0;
};

// The turn of one push (or restore) of a stream: while it lasts, no other
// push of this process changes the stream. Taken and given back with the
// interpreter lock held; while another push has the turn, it waits with the
// interpreter lock released.
class PushTurn {
 public:
  explicit PushTurn(StreamLock& lock) : lock_(lock) {
    const pid_t process = current_process();
    for (;;) {
      {
        const std::lock_guard<std::mutex> hold(lock_.state);
        if (!lock_.pushing || lock_.pusher != process) {
          lock_.pushing = true;
          lock_.pusher = process;
          return;
        }
      }
      // Pushes of one stream at once are rare: a short sleep serves them
      // without a condition variable, which a fork could leave waited on.
      const ReleasedInterpreter released;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  ~PushTurn() {
    const std::lock_guard<std::mutex> hold(lock_.state);
    lock_.pushing = false;
  }
  PushTurn(const PushTurn&) = delete;
  PushTurn& operator=(const PushTurn&) = delete;

 private:
  StreamLock& lock_;
};

// Runs compute(copy) on a copy of `state` with the interpreter lock
// released (the caller holds it and a PushTurn), then makes the copy the
// state. An exception leaves the state as it was.
template <class State, class Compute>
void push_on_copy(StreamLock& lock, State& state, Compute compute) {
  State copy;
  {
    const std::lock_guard<std::mutex> hold(lock.state);
    copy = state;
  }
  {
    const ReleasedInterpreter released;
    compute(copy);
  }
  const std::lock_guard<std::mutex> hold(lock.state);
  std::swap(state, copy);
}

}  // namespace tevra

#endif  // TEVRA_ENGINE_STREAM_LOCK_H_
