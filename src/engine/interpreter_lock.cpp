#include "engine/interpreter_lock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tevra {
namespace {

// Whether the interpreter exits, which thread runs its exit, and how many
// threads are between the check below and holding the lock.
struct ExitState {
  std::mutex lock;
  bool exiting = false;
  std::thread::id exit_thread;
  unsigned taking = 0;
};

ExitState& exit_state() {
  static ExitState* state = new ExitState;  // never destroyed: used at exit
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

// Called by atexit on the exiting thread, which holds the interpreter lock:
// from now on threads wait instead of taking the lock, and those already
// asking for it get it (this thread lets it go until they have) before the
// interpreter can end them.
void note_exit() {
  ExitState& state = exit_state();
  {
    const std::lock_guard<std::mutex> hold(state.lock);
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
  m.def("_note_exit", &note_exit);
  nanobind::module_::import_("atexit").attr("register")(m.attr("_note_exit"));
}

}  // namespace tevra
