#include "module/compute_call.h"

#if __has_include(<cxxabi.h>)  // the Itanium C++ ABI (not MSVC)
#include <cxxabi.h>  // abi::__cxa_current_exception_type
#define TEVRA_HAS_CXXABI 1
#endif

#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "python/py_ref.h"
#include "python/series_input.h"
#include "python/type_name.h"
#include "runtime/failure.h"
#include "signature/walk/compute_iss.h"

namespace tevra {
namespace {

constexpr char kNativeFailure[] = "tevra: native code failed";

struct Parameter {
  std::string_view name;
  Py_ssize_t position;  // counted from 1
};

constexpr Parameter kParameters[] = {{"x", 1}, {"level", 2}};

// Everything a call holds a reference to between binding and its releases,
// which go in this order: x, level, the argument tuple, the keywords.
struct CallRefs {
  PyRef kwargs;
  PyRef args;
  PyRef level;
  PyRef x;
  ~CallRefs() { release_in_order(x, level, args, kwargs); }
};

struct CallOutcome {
  HeldError error;
  std::vector<double> result;
};

// Binds one parameter into `slot` from the keywords or the positional
// arguments; counts a keyword that it uses in `used_keywords`.
HeldError bind_parameter(const Parameter& parameter, PyObject* args, PyObject* kwargs,
                         PyRef& slot, Py_ssize_t& used_keywords) {
  const std::string name(parameter.name);
  const Py_ssize_t given = PyTuple_GET_SIZE(args);
  if (kwargs != nullptr) {
    PyObject* key = PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
    if (key == nullptr) python_api_failed();
    PyObject* value = interpreter_call([kwargs, key] { return PyDict_GetItem(kwargs, key); });
    Py_DECREF(key);
    if (value != nullptr) {
      slot = PyRef::new_ref(value);
      if (parameter.position <= given) {
        return type_error("Argument given by name ('" + name + "') and position (" +
                          std::to_string(parameter.position) + ")");
      }
      ++used_keywords;
      return {};
    }
  }
  if (parameter.position <= given) {
    slot = PyRef::new_ref(PyTuple_GET_ITEM(args, parameter.position - 1));
    return {};
  }
  return type_error("Required argument ('" + name + "') (pos " +
                    std::to_string(parameter.position) + ") not found");
}

// Finds the first keyword that names no parameter. With only required
// parameters and the argument count checked first, binding has already
// failed on a missing parameter whenever such a keyword exists.
HeldError check_keyword_names(PyObject* kwargs) {
  Py_ssize_t position = 0;
  PyObject* key = nullptr;
  PyObject* value = nullptr;
  while (PyDict_Next(kwargs, &position, &key, &value)) {
    if (!PyUnicode_Check(key)) {
      return type_error("Expected type that converts to PyString but received " + type_name(key));
    }
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(key, &size);
    if (text == nullptr) return hold_pending_error();
    const std::string_view name(text, static_cast<std::size_t>(size));
    bool known = false;
    for (const Parameter& parameter : kParameters) known = known || parameter.name == name;
    if (!known) {
      std::string message(name);
      message.insert(0, 1, '\'');
      message.append("' is an invalid keyword argument for this function");
      return type_error(message);
    }
  }
  return {};
}

HeldError bind_arguments(CallRefs& refs) {
  PyObject* args = refs.args.get();
  PyObject* kwargs = refs.kwargs.get();
  Py_ssize_t keywords = 0;
  if (kwargs != nullptr) {
    keywords = PyDict_Size(kwargs);
    if (keywords < 0) return hold_pending_error();
  }
  const Py_ssize_t given = PyTuple_GET_SIZE(args) + keywords;
  if (given > 2) {
    return type_error("compute_py() takes at most 2 arguments (" + std::to_string(given) + " given)");
  }
  Py_ssize_t used_keywords = 0;
  PyRef* slots[] = {&refs.x, &refs.level};
  for (std::size_t i = 0; i < 2; ++i) {
    HeldError error = bind_parameter(kParameters[i], args, kwargs, *slots[i], used_keywords);
    if (error.type) return error;
  }
  if (used_keywords != keywords) return check_keyword_names(kwargs);
  return {};
}

HeldError read_level(PyObject* integer, std::uint32_t& level) {
  const unsigned long long value = PyLong_AsUnsignedLongLong(integer);
  if (value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return hold_pending_error();
  if (value > std::numeric_limits<std::uint32_t>::max()) return make_bare_error(PyExc_OverflowError);
  level = static_cast<std::uint32_t>(value);
  return {};
}

HeldError convert_level(PyObject* object, std::uint32_t& level) {
  if (PyLong_Check(object)) return read_level(object, level);
  const TempRef integer(interpreter_call([object] { return PyNumber_Long(object); }));
  if (integer.object == nullptr) return hold_pending_error();
  return read_level(integer.object, level);
}

// Binding, conversions and the computation. Every reference the call took is
// released before this returns, so that finalisers run with no exception
// pending and before the result list exists.
CallOutcome bind_and_compute(PyObject* args, PyObject* kwargs) {
  CallRefs refs{PyRef::new_ref(kwargs), PyRef::new_ref(args), PyRef(), PyRef()};
  CallOutcome outcome;
  outcome.error = bind_arguments(refs);
  if (outcome.error.type) return outcome;
  std::vector<double> series;
  outcome.error = convert_series(refs.x.get(), series);
  if (outcome.error.type) return outcome;
  std::uint32_t level = 0;
  outcome.error = convert_level(refs.level.get(), level);
  if (outcome.error.type) return outcome;
  outcome.result = compute_iss(std::move(series), level);
  return outcome;
}

PyObject* build_list(const std::vector<double>& values) {
  PyRef list(PyList_New(static_cast<Py_ssize_t>(values.size())));
  if (!list) python_api_failed();
  for (std::size_t i = 0; i < values.size(); ++i) {
    PyObject* item = PyFloat_FromDouble(values[i]);
    if (item == nullptr) {
      // The list still has empty slots, and printing the error runs
      // sys.excepthook, which may reach it through the collector: it goes
      // first, with the error set aside while it does.
      HeldError error = hold_pending_error();
      list.reset();
      restore_error(std::move(error));
      python_api_failed();
    }
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item);
  }
  return list.release();
}

PyObject* run_call(PyObject* args, PyObject* kwargs) {
  CallOutcome outcome = bind_and_compute(args, kwargs);
  if (outcome.error.type) {
    restore_error(std::move(outcome.error));
    return nullptr;
  }
  return build_list(outcome.result);
}

}  // namespace

// UBSan takes the binding of abi::__forced_unwind& below for a reference to
// null (the unwinding carries no C++ object); it is libstdc++'s documented
// way to let that unwinding through.
#if defined(__GNUC__) || defined(__clang__)
__attribute__((no_sanitize("undefined")))
#endif
PyObject* compute_entry(PyObject*, PyObject* args, PyObject* kwargs) {
  // No C++ exception may unwind into the interpreter's C frames, but the
  // unwinding by which the interpreter ends a thread (pthread_exit) must go
  // on through them: it is not an error of the call.
  const NestedCallScope nested;
  try {
    return run_call(args, kwargs);
#if defined(__GLIBCXX__)
  } catch (abi::__forced_unwind&) {
    // libstdc++'s form of that unwinding, which catch (...) would stop.
    throw;
#endif
  } catch (const InternalFailure&) {
    // Already reported where it happened.
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
    return nullptr;
  } catch (const std::length_error&) {
    // A container asked for more than it can ever hold: memory that cannot
    // be had, like any other.
    PyErr_NoMemory();
    return nullptr;
  } catch (...) {
    // An exception of no C++ type (another language's, or the unwinding of
    // pthread_exit where the C++ library gives it no type) goes on.
#if defined(TEVRA_HAS_CXXABI)
    if (abi::__cxa_current_exception_type() == nullptr) throw;
#endif
    report_failure("unexpected C++ exception", std::source_location::current());
  }
  PyErr_SetString(PyExc_SystemError, kNativeFailure);
  return nullptr;
}

}  // namespace tevra
