// Releasing the interpreter lock for native work and taking it back, in a
// way that survives the interpreter's exit. While the interpreter finalizes,
// CPython ends a daemon thread that asks for the lock with pthread_exit, an
// unwinding that nanobind's call frames cannot let through (the process
// aborts). A thread of the engine that would take the lock back once the
// interpreter has begun to exit waits for the process's end instead.
#ifndef TEVRA_ENGINE_INTERPRETER_LOCK_H_
#define TEVRA_ENGINE_INTERPRETER_LOCK_H_

#include <nanobind/nanobind.h>

namespace tevra {

// Releases the interpreter lock for its lifetime (the calling thread must
// hold it), and takes it back as described above.
class ReleasedInterpreter {
 public:
  ReleasedInterpreter() noexcept;
  ~ReleasedInterpreter();
  ReleasedInterpreter(const ReleasedInterpreter&) = delete;
  ReleasedInterpreter& operator=(const ReleasedInterpreter&) = delete;

 private:
  PyThreadState* state_;
};

// Holds the interpreter lock for its lifetime, from a thread that released
// it with ReleasedInterpreter, taken as described above.
class HeldInterpreter {
 public:
  HeldInterpreter() noexcept;
  ~HeldInterpreter();
  HeldInterpreter(const HeldInterpreter&) = delete;
  HeldInterpreter& operator=(const HeldInterpreter&) = delete;

 private:
  PyGILState_STATE state_;
};

// Registers, with Python's atexit, the note that the interpreter is
// exiting, taken once every atexit handler has run (a handler may wait for
// a thread in the engine) and before the interpreter begins to end daemon
// threads.
void watch_interpreter_exit(nanobind::module_& m);

}  // namespace tevra

#endif  // TEVRA_ENGINE_INTERPRETER_LOCK_H_
