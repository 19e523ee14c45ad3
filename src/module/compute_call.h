// The native entry function behind tevra.compute.
#ifndef TEVRA_MODULE_COMPUTE_CALL_H_
#define TEVRA_MODULE_COMPUTE_CALL_H_

#define PY_SSIZE_T_CLEAN
#include <Python.h>

namespace tevra {

// Binds compute(x, level) from `args` and `kwargs` (null when no keyword was
// given), computes the signature and returns it as a new list of floats, or
// returns null with an exception set; `self` is unused.
PyObject* compute_entry(PyObject* self, PyObject* args, PyObject* kwargs);

}  // namespace tevra

#endif  // TEVRA_MODULE_COMPUTE_CALL_H_
