#include "engine/interpreter_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace tevra {
namespace {

// Whether the interpreter exits, which thread runs its exit, and how many
// threads are between the check below and holding the lock.
struct ExitState {
  std::mutex lock;
  bool handlers_run = false;  // the main interpreter's atexit handlers run
  bool exiting = false;
  std::thread::id exit_thread;
  unsigned taking = 0;
};

ExitState& exit_state() noexcept;

#ifndef _WIN32
// fork() copies only the thread that calls it: the lock is held across it,
// and the child counts none of the threads it does not have.
void before_fork() { exit_state().lock.lock(); }
void after_fork_in_parent() { exit_state().lock.unlock(); }
void after_fork_in_child() {
  exit_state().taking = 0;
  exit_state().lock.unlock();
}
#endif

ExitState& exit_state() noexcept {
  static ExitState* const state = [] {
    auto* made = new ExitState;  // never destroyed: used at exit
#ifndef _WIN32
    pthread_atfork(before_fork, after_fork_in_parent, after_fork_in_child);
#endif
    return made;
  }();
  return *state;
}

// Returns once the calling thread may ask for the interpreter lock, having
// counted it among those taking it; never returns on a thread other than the
// exiting one once the interpreter exits.
void wait_to_take() noexcept {
  ExitState& state = exit_state();
  {
    const std::lock_guard<std::mutex> hold(state.lock);
    if (!state.exiting || state.exit_thread == std::this_thread::get_id()) {
      ++state.taking;
      return;
    }
  }
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void taken() noexcept {
  ExitState& state = exit_state();
  const std::lock_guard<std::mutex> hold(state.lock);
  --state.taking;
}

// Called on the exiting thread, which holds the interpreter lock, once the
// atexit handlers have run (see watch_interpreter_exit): from now on threads
// wait instead of taking the lock, and those already asking for it get it
// (this thread lets it go until they have) before the interpreter can end
// them.
void note_exit() noexcept {
  ExitState& state = exit_state();
  {
    const std::lock_guard<std::mutex> hold(state.lock);
    if (!state.handlers_run) return;  // the token was dropped without an exit
    state.exiting = true;
    state.exit_thread = std::this_thread::get_id();
  }
  for (;;) {
    {
      const std::lock_guard<std::mutex> hold(state.lock);
      if (state.taking == 0) return;
    }
    nanobind::gil_scoped_release released;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The atexit handler: the main interpreter's exit has begun. Other handlers
// may still wait for threads that are in the engine.
void exit_begins(nanobind::handle) {
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) return;
  const std::lock_guard<std::mutex> hold(exit_state().lock);
  exit_state().handlers_run = true;
}

}  // namespace

ReleasedInterpreter::ReleasedInterpreter() noexcept : state_(PyEval_SaveThread()) {}

ReleasedInterpreter::~ReleasedInterpreter() {
  wait_to_take();
  PyEval_RestoreThread(state_);
  taken();
}

HeldInterpreter::HeldInterpreter() noexcept {
  wait_to_take();
  state_ = PyGILState_Ensure();
  taken();
}

HeldInterpreter::~HeldInterpreter() { PyGILState_Release(state_); }

void watch_interpreter_exit(nanobind::module_& m) {
  // atexit holds the only reference to the token and drops it after every
  // handler has run, those registered before this one too, and before the
  // interpreter begins to end daemon threads.
  nanobind::capsule token(&exit_state(), [](void*) noexcept { note_exit(); });
  m.def("_exit_begins", &exit_begins, nanobind::arg("token"));
  nanobind::module_::import_("atexit").attr("register")(m.attr("_exit_begins"), token);
}

}  // namespace tevra
