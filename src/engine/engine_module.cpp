// The native engine of tevra_features: signatures of many series read in
// place from arrays, computed on native threads with the interpreter lock
// released (batch.h), chosen words over several channels in any semiring
// (words.h), and streams of points (stream.h, word_stream.h). The Python layer
// (tevra_features) checks the arguments and allocates the results; the
// functions here check again whatever would make them read or write out of
// bounds.
#include <nanobind/nanobind.h>
#include <nanobind/stl/string.h>

#include <exception>
#include <string>

#include "engine/batch.h"
#include "engine/interpreter_lock.h"
#include "engine/stream.h"
#include "engine/word_stream.h"
#include "engine/words.h"
#include "runtime/failure.h"
#include "signature/signature_walk.h"
#include "signature/variants.h"

namespace nb = nanobind;

NB_MODULE(_engine, m) {
  using namespace tevra;
  m.doc() = "The native engine of tevra_features (see that package for the interface).";
  nb::register_exception_translator([](const std::exception_ptr& error, void*) {
    try {
      std::rethrow_exception(error);
    } catch (const InternalFailure& failure) {
      PyErr_SetString(PyExc_RuntimeError, failure.message.c_str());
    }
  });
  define_batch(m);
  define_stream(m);
  define_words(m);
  define_word_stream(m);
  watch_interpreter_exit(m);
  // Objects still held at exit (by daemon threads, say) are not leaks of the
  // engine's making; nanobind would list them on standard error.
  nb::set_leak_warnings(false);
  m.def("variant", [] { return std::string(signature_variant_name()); });
  m.def("exact_powers", [] { return best_signature_variant().exact_powers_enabled(); });
}
