// Type names and TypeErrors in the boundaries' own messages.
#ifndef TEVRA_PYTHON_TYPE_NAME_H_
#define TEVRA_PYTHON_TYPE_NAME_H_

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include "python/py_ref.h"

namespace tevra {

// The name in the type object of `object` (its tp_name) as UTF-8, each
// invalid byte sequence replaced by U+FFFD as the "replace" handler would.
std::string type_name(PyObject* object);

// A TypeError whose value is the str `message`; an internal failure if the
// str cannot be made.
HeldError type_error(const std::string& message);

}  // namespace tevra

#endif  // TEVRA_PYTHON_TYPE_NAME_H_
