#include "module/compute_call.h"
#include "python/py_ref.h"

namespace {

constexpr char kDocstring[] =
    "Native implementation of the iterated-sums signature (ISS) of a one-dimensional series.";

// The interpreter keeps pointers to both records and writes into the head of
// the module definition, so they are static and writable.
PyModuleDef g_module_def = {
    PyModuleDef_HEAD_INIT,
    "tevra",
    nullptr,  // the docstring is stored as an attribute instead
    0,        // no per-module state
    nullptr,  // compute is stored as an attribute instead
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

PyMethodDef g_compute_def = {
    "compute_py",
    // The keyword-taking signature is announced by METH_KEYWORDS; the detour
    // through void (*)() keeps the cast free of a function-type warning.
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&tevra::compute_entry)),
    METH_VARARGS | METH_KEYWORDS,
    nullptr,
};

tevra::HeldError set_docstring(PyObject* module) {
  PyObject* name = PyUnicode_FromStringAndSize("__doc__", 7);
  if (name == nullptr) return tevra::hold_pending_error();
  PyObject* text = PyUnicode_FromStringAndSize(kDocstring, sizeof kDocstring - 1);
  if (text == nullptr) {
    tevra::HeldError error = tevra::hold_pending_error();
    Py_DECREF(name);
    return error;
  }
  tevra::HeldError error;
  if (PyObject_SetAttr(module, name, text) < 0) error = tevra::hold_pending_error();
  Py_DECREF(text);
  Py_DECREF(name);
  return error;
}

tevra::HeldError set_compute(PyObject* module) {
  tevra::PyRef function(PyCFunction_NewEx(&g_compute_def, nullptr, nullptr));
  if (!function) return tevra::hold_pending_error();
  PyObject* name = PyUnicode_FromStringAndSize("compute", 7);
  if (name == nullptr) return tevra::hold_pending_error();
  tevra::HeldError error;
  if (PyObject_SetAttr(module, name, function.get()) < 0) error = tevra::hold_pending_error();
  // After a successful store the module's attribute holds the function.
  function.reset();
  Py_DECREF(name);
  return error;
}

}  // namespace

// Stands in for PyEval_InitThreads where the interpreter's headers no longer
// declare it: an unqualified call then finds only this template, and where
// they do declare it, overload resolution prefers their plain function.
namespace tevra_no_init_threads {
template <typename... None>
void PyEval_InitThreads(None...) {}
}  // namespace tevra_no_init_threads

// A failure leaves the interpreter's exception pending and returns null, with
// the half-built module destroyed, so that the import raises and the process
// goes on.
PyMODINIT_FUNC PyInit_tevra(void) {
  // A no-op on every interpreter this builds for; older ones needed it
  // before a native module could use PyGILState_*. Called only where the
  // headers declare it (see tevra_no_init_threads).
  {
    using namespace tevra_no_init_threads;
#if defined(_MSC_VER) && !defined(__clang__)
#pragma warning(suppress : 4996)
    PyEval_InitThreads();
#else
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    PyEval_InitThreads();
#pragma GCC diagnostic pop
#endif
  }
  PyObject* module = PyModule_Create2(&g_module_def, 1013);
  if (module == nullptr) return nullptr;
  tevra::PyRef owner(module);
  tevra::HeldError error = set_docstring(module);
  if (!error.type) error = set_compute(module);
  if (error.type) {
    tevra::restore_error(std::move(error));
    return nullptr;
  }
  return owner.release();
}
