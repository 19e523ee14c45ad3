#include "python/series_input.h"

#include <string>
#include <string_view>

#include "python/element_types.h"
#include "python/type_name.h"

namespace tevra {
namespace {

// PyFloat_AsDouble of one item, with an exact float read in place.
inline bool append_item(PyObject* item, std::vector<double>& series, HeldError& error) {
  const double value = PyFloat_CheckExact(item) ? PyFloat_AS_DOUBLE(item)
                                                 : interpreter_call([item] { return PyFloat_AsDouble(item); });
  if (value == -1.0 && PyErr_Occurred()) {
    error = hold_pending_error();
    return false;
  }
  series.push_back(value);
  return true;
}

HeldError convert_by_iteration(PyObject* x, std::vector<double>& series) {
  const TempRef iterator(interpreter_call([x] { return PyObject_GetIter(x); }));
  if (iterator.object == nullptr) return hold_pending_error();
  HeldError error;
  for (;;) {
    // Growing the series may throw while the item is held.
    const TempRef item(interpreter_call([&iterator] { return PyIter_Next(iterator.object); }));
    if (item.object == nullptr) break;
    // The error is taken out before the item goes, so that a finaliser run
    // by its release does not run with the exception pending.
    if (!append_item(item.object, series, error)) return error;
  }
  if (PyErr_Occurred()) return hold_pending_error();
  return error;
}

// An exact list or tuple, item by item as its iterator would go: the length
// is read again before every item, because converting an item may run code
// that changes the list, and each item is held while it is converted. The
// sequence itself is held as well, as its iterator would hold it.
HeldError convert_list_or_tuple(PyObject* x, std::vector<double>& series) {
  const bool is_list = PyList_CheckExact(x);
  Py_INCREF(x);
  const TempRef held(x);
  series.reserve(static_cast<std::size_t>(Py_SIZE(x)));
  HeldError error;
  for (Py_ssize_t i = 0; i < Py_SIZE(x); ++i) {
    PyObject* item = is_list ? PyList_GET_ITEM(x, i) : PyTuple_GET_ITEM(x, i);
    if (PyFloat_CheckExact(item)) {
      series.push_back(PyFloat_AS_DOUBLE(item));
      continue;
    }
    // Converting the item may grow the list past the space reserved, and
    // growing the series may then throw while the item is held.
    Py_INCREF(item);
    const TempRef held_item(item);
    if (!append_item(item, series, error)) return error;
  }
  return error;
}

// A one-dimensional buffer in a format whose items convert exactly as the
// object's own iteration converts them.
struct BufferView {
  Py_buffer view{};
  bool held = false;
  ~BufferView() {
    if (held && interpreter_held()) interpreter_call([this] { PyBuffer_Release(&view); return 0; });
  }
};

// The in-place element type of a buffer's items (an index into
// kInPlaceTypes, or its size for none): native-order, native-size formats
// only ("d", "@d", ...); anything with a byte-order or standard-size prefix
// goes through iteration.
std::size_t item_type(const Py_buffer& view) {
  const std::size_t size = static_cast<std::size_t>(view.itemsize);
  if (view.format == nullptr) {
    return in_place_index({ElementKind::kUnsigned, size == 1 ? std::size_t{1} : std::size_t{0}});
  }
  std::string_view format(view.format);
  if (!format.empty() && format[0] == '@') format.remove_prefix(1);
  if (format.size() != 1) return kInPlaceTypes.size();
  switch (format[0]) {
    case 'd': return size == 8 ? in_place_index({ElementKind::kFloat, 8}) : kInPlaceTypes.size();
    case 'f': return size == 4 ? in_place_index({ElementKind::kFloat, 4}) : kInPlaceTypes.size();
    case 'b': case 'h': case 'i': case 'l': case 'q': case 'n':
      return in_place_index({ElementKind::kSigned, size});
    case 'B': case 'H': case 'I': case 'L': case 'Q': case 'N':
      return in_place_index({ElementKind::kUnsigned, size});
    default: return kInPlaceTypes.size();
  }
}

// Whether `type` is the object that the already imported module `module`
// binds to `name`. Nothing is imported: a module missing from sys.modules
// means no.
bool is_type_of_module(PyTypeObject* type, const char* module, const char* name) {
  PyObject* found = PyDict_GetItemString(PyImport_GetModuleDict(), module);
  if (found == nullptr || !PyModule_Check(found)) return false;
  // A lookup may call a colliding key's __eq__, which could drop the module
  // and its namespace; the namespace is held meanwhile.
  PyObject* namespace_dict = PyModule_GetDict(found);
  Py_INCREF(namespace_dict);
  const TempRef held(namespace_dict);
  return PyDict_GetItemString(namespace_dict, name) == reinterpret_cast<PyObject*>(type);
}

// Exact types whose iteration yields their buffer's items one by one.
bool iterates_its_buffer(PyObject* x) {
  PyTypeObject* type = Py_TYPE(x);
  if (type == &PyBytes_Type || type == &PyByteArray_Type || type == &PyMemoryView_Type) return true;
  // numpy and array are not imported or linked. Their types are the ones
  // their modules hold, when those have been imported; the name only rules
  // out other types quickly. Subclasses, which may iterate otherwise, and
  // other types of the same name do not qualify.
  const std::string_view name(type->tp_name);
  if (name == "numpy.ndarray") return is_type_of_module(type, "numpy", "ndarray");
  if (name == "array.array") return is_type_of_module(type, "array", "array");
  return false;
}

// Reads x's buffer into `series` when it has one of the forms above;
// returns false, with nothing pending and `series` untouched, otherwise.
bool convert_buffer(PyObject* x, std::vector<double>& series) {
  if (!iterates_its_buffer(x)) return false;
  BufferView buffer;
  if (interpreter_call([x, &buffer] { return PyObject_GetBuffer(x, &buffer.view, PyBUF_RECORDS_RO); }) < 0) {
    // Iteration raises the error that this object's own iteration raises.
    PyErr_Clear();
    return false;
  }
  buffer.held = true;
  const std::size_t type = item_type(buffer.view);
  if (buffer.view.ndim != 1 || type == kInPlaceTypes.size()) return false;
  read_row({buffer.view.buf, static_cast<std::size_t>(buffer.view.shape[0]), buffer.view.strides[0], type},
           series);
  return true;
}

}  // namespace

HeldError convert_series(PyObject* x, std::vector<double>& series) {
  if (!PySequence_Check(x)) {
    return type_error("Expected type that converts to PySequence but received " + type_name(x));
  }
  if (PyList_CheckExact(x) || PyTuple_CheckExact(x)) return convert_list_or_tuple(x, series);
  if (convert_buffer(x, series)) return {};
  return convert_by_iteration(x, series);
}

}  // namespace tevra
