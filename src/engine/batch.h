// The batch entry points of the engine: many series at once on native
// threads with the interpreter lock released, and the conversion of one
// series.
#ifndef TEVRA_ENGINE_BATCH_H_
#define TEVRA_ENGINE_BATCH_H_

#include <nanobind/nanobind.h>

namespace tevra {

// Defines signatures_of_array, signatures_of_series and as_series in `m`.
void define_batch(nanobind::module_& m);

}  // namespace tevra

#endif  // TEVRA_ENGINE_BATCH_H_
