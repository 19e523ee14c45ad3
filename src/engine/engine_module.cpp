// The native engine of tevra_features: signatures of many series read in
// place from arrays, computed on native threads with the interpreter lock
// released (batch.h), chosen words over several channels in any semiring
// (words.h), and streams of points (stream.h, word_stream.h). The Python layer
// (tevra_features) checks the arguments and allocates the results; the
// functions here check again whatever would make them read or write out of
// bounds.
#include <nanobind/nanobind.h>
#include <nanobind/stl/pair.h>
#include <nanobind/stl/string.h>

#include <atomic>
#include <exception>
#include <string>

#include "engine/batch.h"
#include "engine/interpreter_lock.h"
#include "engine/stream.h"
#include "engine/word_stream.h"
#include "engine/words.h"
#include "runtime/failure.h"
#include "signature/walk/signature_walk.h"
#include "signature/variants/variants.h"

namespace nb = nanobind;

// nanobind's pointer to its state: declared by nanobind 3's headers, and
// defined by nanobind 2's sources, which this library compiles in.
#if NB_VERSION_MAJOR < 3
namespace nanobind::detail {
struct nb_internals;
extern nb_internals* internals;
}  // namespace nanobind::detail
#endif

namespace {

// Whether the engine's module was made before in this process. nanobind
// keeps the bound types of this library in one registry: a second module of
// it (a legacy sub-interpreter's, which may load it through
// ExtensionFileLoader, or the same file loaded again) would find its types
// taken, come out without them, and leave the process to crash at exit. So
// the module is made once per process, and a second load is refused before
// it binds anything.
std::atomic<bool> engine_made{false};

}  // namespace

NB_MODULE(_engine, m) {
  using namespace tevra;
  if (engine_made.exchange(true)) {
    throw nb::import_error(
        "tevra_features' engine is already loaded in this process, by another interpreter or "
        "another loader; it is loaded once per process (import tevra_features in one interpreter)");
  }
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
  m.def("pooled_walk_levels", [] {
    const LevelRange levels = best_signature_variant().pooled_walk_levels();
    return std::make_pair(levels.first, levels.last);
  });
}
