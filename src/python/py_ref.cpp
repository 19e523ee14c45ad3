/*
 * Moves exceptions between the interpreter's pending slot and HeldError records, whose handles own
 * the references in between.
 */
#include "python/py_ref.h"

#include <string>

#include "runtime/failure.h"

namespace tevra {

HeldError hold_pending_error() noexcept {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  // With no type pending the value and traceback are null as well.
  if (type == nullptr) return make_bare_error(PyExc_SystemError);
  // PyErr_Fetch handed over owned references, so the handles adopt them without another increment.
  return HeldError{PyRef(type), PyRef(value), PyRef(traceback)};
}

HeldError make_error(PyObject* type, const char* message, Py_ssize_t length) {
  PyRef text(PyUnicode_FromStringAndSize(message, length));
  if (!text) python_api_failed();
  // `type` is borrowed from the caller and gains a reference; `text` is already owned and moves.
  return HeldError{PyRef::new_ref(type), std::move(text), PyRef()};
}

HeldError make_bare_error(PyObject* type) noexcept {
  return HeldError{PyRef::new_ref(type), PyRef(), PyRef()};
}

void restore_error(HeldError error) noexcept {
  // PyErr_Restore steals all three references; passing get() instead would have the handles drop
  // them a second time.
  PyErr_Restore(error.type.release(), error.value.release(), error.traceback.release());
}

void python_api_failed(std::source_location where) {
  // Printing clears the exception; a pending SystemExit ends the process here, before fail runs.
  PyErr_Print();
  fail("Python API called failed", where);
}

}  // namespace tevra
