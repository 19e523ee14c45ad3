// The batch entry points of the engine: many series at once on native
// threads with the interpreter lock released, and the conversion of one
// series.
#ifndef TEVRA_ENGINE_BATCH_H_
#define TEVRA_ENGINE_BATCH_H_

#include <nanobind/nanobind.h>

#include <cstddef>
#include <functional>

#include "engine/arrays.h"
#include "python/element_types.h"

namespace tevra {

// How the series of an equal-length batch are spread over the walk: as
// their shape suits, one series at a time, or one series per vector lane
// (the tests ask for each).
enum class Batching { kByShape, kSeries, kLanes };

// The index in InPlaceElements of the element type of `array`; ValueError
// for a type not read in place.
std::size_t element_type(const InputArray& array);

// The row of `length` elements of `array`, of in-place type `type`, that
// starts `offset` elements from its data and steps `stride` elements.
RowView array_row(const InputArray& array, std::size_t type, std::ptrdiff_t offset,
                  std::size_t length, std::ptrdiff_t stride);

// Runs task(i, worker) for i in [0, rows) on `threads` threads (see
// run_rows) with the interpreter lock released, checking for signals
// (Ctrl-C) between rows; raises the signal's exception if one stopped the
// work. ValueError for threads == 0.
void run_released(std::size_t rows, unsigned threads,
                  const std::function<void(std::size_t, unsigned)>& task);

// Defines signatures_of_array, signatures_of_series and as_series in `m`.
void define_batch(nanobind::module_& m);

}  // namespace tevra

#endif  // TEVRA_ENGINE_BATCH_H_
