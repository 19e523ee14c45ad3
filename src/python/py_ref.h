// Owned interpreter references for both Python boundaries: a handle for one
// reference and a record for an exception carried back to the caller.
#ifndef TEVRA_PYTHON_PY_REF_H_
#define TEVRA_PYTHON_PY_REF_H_

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <source_location>
#include <utility>

namespace tevra {

// Whether the calling thread is inside an interpreter call made through
// interpreter_call: the only way for the module's own frames to be unwound
// while it is (no such call throws) is the interpreter ending the thread in
// it, as CPython ends a daemon thread at exit with pthread_exit.
inline thread_local bool t_in_interpreter_call = false;

// Makes `call`, an interpreter call that may run Python code (and so end the
// thread), and returns its result.
template <typename Call>
inline auto interpreter_call(Call call) -> decltype(call()) {
  t_in_interpreter_call = true;
  auto result = call();
  t_in_interpreter_call = false;
  return result;
}

// Whether the calling thread may use the interpreter: false while the
// interpreter ends the thread, so that the frames unwound on its way out
// give their references up to the process's end instead of touching an
// interpreter the thread no longer holds.
inline bool interpreter_held() noexcept { return !t_in_interpreter_call; }

// For a call of the module from within an interpreter call (an item's
// __float__ calling compute): not inside one of its own calls yet, and the
// outer call's state back when it returns or unwinds.
class NestedCallScope {
 public:
  NestedCallScope() noexcept : outer_(std::exchange(t_in_interpreter_call, false)) {}
  ~NestedCallScope() { t_in_interpreter_call = outer_; }
  NestedCallScope(const NestedCallScope&) = delete;
  NestedCallScope& operator=(const NestedCallScope&) = delete;

 private:
  bool outer_;
};

// Holds a PyGILState_Ensure/PyGILState_Release pair for its lifetime where
// the pair nests: when the calling thread's current thread state is the one
// that the GIL-state API knows for it. Elsewhere (a sub-interpreter sharing
// the main interpreter's lock, before 3.12 in particular, where Ensure would
// wait for the lock that the thread already holds) it does nothing, as it
// does while the interpreter ends the thread. The calling thread must hold
// the interpreter lock.
class GilStateScope {
 public:
  GilStateScope() noexcept
      : paired_(interpreter_held() && PyGILState_GetThisThreadState() == PyThreadState_Get()) {
    if (paired_) state_ = PyGILState_Ensure();
  }
  GilStateScope(const GilStateScope&) = delete;
  GilStateScope& operator=(const GilStateScope&) = delete;
  ~GilStateScope() {
    if (paired_ && interpreter_held()) PyGILState_Release(state_);
  }

 private:
  bool paired_;
  PyGILState_STATE state_{};
};

// Sole owner of one strong reference (or of none); it releases the reference
// within a GilStateScope when it goes.
class PyRef {
 public:
  PyRef() noexcept = default;
  // Takes over `owned`, which may be null.
  explicit PyRef(PyObject* owned) noexcept : object_(owned) {}
  PyRef(PyRef&& other) noexcept : object_(other.release()) {}
  PyRef& operator=(PyRef&& other) noexcept {
    PyRef(std::move(other)).swap(*this);
    return *this;
  }
  PyRef(const PyRef&) = delete;
  PyRef& operator=(const PyRef&) = delete;
  ~PyRef() { reset(); }

  // A handle holding a new reference to `borrowed`, which may be null.
  static PyRef new_ref(PyObject* borrowed) noexcept {
    Py_XINCREF(borrowed);
    return PyRef(borrowed);
  }

  // The object, still owned by this handle.
  PyObject* get() const noexcept { return object_; }
  // Whether the handle owns a reference.
  explicit operator bool() const noexcept { return object_ != nullptr; }
  // Gives up ownership and returns the object to the caller.
  PyObject* release() noexcept { return std::exchange(object_, nullptr); }
  // Releases the reference now, leaving the handle empty.
  void reset() noexcept {
    PyObject* object = release();
    if (object == nullptr || !interpreter_held()) return;
    const GilStateScope scope;
    Py_DECREF(object);
  }
  // Exchanges the references of two handles.
  void swap(PyRef& other) noexcept { std::swap(object_, other.object_); }

 private:
  PyObject* object_ = nullptr;
};

// Releases each handle of `handles` in order, all within one
// GilStateScope; empty handles are skipped.
template <typename... Handles>
void release_in_order(Handles&... handles) noexcept {
  if (!interpreter_held()) return;
  const GilStateScope scope;
  (Py_XDECREF(handles.release()), ...);
}

// A reference taken and dropped within one step of a call, released with a
// plain decrement.
struct TempRef {
  PyObject* object;
  explicit TempRef(PyObject* owned) noexcept : object(owned) {}
  TempRef(const TempRef&) = delete;
  TempRef& operator=(const TempRef&) = delete;
  ~TempRef() {
    if (object != nullptr && interpreter_held()) Py_DECREF(object);
  }
};

// An exception taken out of the interpreter (or made by the boundary), held
// as the triple that PyErr_Restore takes; empty when `type` is.
struct HeldError {
  PyRef type;
  PyRef value;
  PyRef traceback;
};

// Takes the pending exception out of the interpreter; SystemError without a
// value stands in when nothing was pending.
HeldError hold_pending_error() noexcept;

// An exception of `type` with the str `message` as its value; an internal
// failure if the str cannot be made.
HeldError make_error(PyObject* type, const char* message, Py_ssize_t length);

// An exception of `type` with no value.
HeldError make_bare_error(PyObject* type) noexcept;

// Puts `error` back as the pending exception; `error` must not be empty.
void restore_error(HeldError error) noexcept;

// For an interpreter call that had to produce an object and returned null:
// prints the pending exception with PyErr_Print, then fails with
// "Python API called failed".
[[noreturn]] void python_api_failed(
    std::source_location where = std::source_location::current());

}  // namespace tevra

#endif  // TEVRA_PYTHON_PY_REF_H_
