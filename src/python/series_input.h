// Conversion of a Python sequence of numbers into a series of doubles, as
// tevra.compute converts its argument x (the engine converts separate
// series the same way).
#ifndef TEVRA_PYTHON_SERIES_INPUT_H_
#define TEVRA_PYTHON_SERIES_INPUT_H_

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <vector>

#include "python/py_ref.h"

namespace tevra {

// Appends the items of `x` to `series` as PyFloat_AsDouble converts them, in
// iteration order. `x` must pass PySequence_Check ("Expected type that
// converts to PySequence but received {type}" otherwise). Exact lists and
// tuples are read by index, and one-dimensional buffers of exact
// numpy.ndarray, array.array, memoryview, bytes and bytearray objects in a
// native float or integer format are read directly; every other object is
// iterated. All give the same values and the same exceptions as iteration.
// Returns the exception to raise, or an empty one. Throws std::bad_alloc,
// and InternalFailure when the interpreter cannot make a message.
HeldError convert_series(PyObject* x, std::vector<double>& series);

}  // namespace tevra

#endif  // TEVRA_PYTHON_SERIES_INPUT_H_
