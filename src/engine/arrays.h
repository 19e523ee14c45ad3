// The array views the engine takes from Python, and checks of their shape.
#ifndef TEVRA_ENGINE_ARRAYS_H_
#define TEVRA_ENGINE_ARRAYS_H_

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "python/element_types.h"

namespace tevra {

namespace nb = nanobind;

// A read-only array of any element type and layout.
using InputArray = nb::ndarray<nb::ro, nb::device::cpu>;
// A C-contiguous, writable float64 array for results.
using OutputArray = nb::ndarray<double, nb::c_contig, nb::device::cpu>;
// A one-dimensional float64 array of any stride.
using SeriesArray = nb::ndarray<const double, nb::ndim<1>, nb::device::cpu>;

// The number of words of weight 1 .. level: 2^level - 1.
inline std::size_t word_count(unsigned level) { return (std::size_t{1} << level) - 1; }

// ValueError unless `out` has exactly `shape` and its data the alignment of
// a double (a buffer at an odd address can be wrapped as an array).
inline void check_shape(const OutputArray& out, std::initializer_list<std::size_t> shape) {
  bool same = out.ndim() == shape.size();
  std::size_t axis = 0;
  for (const std::size_t size : shape) same = same && out.shape(axis++) == size;
  if (!same) throw nb::value_error("out has the wrong shape");
  if (reinterpret_cast<std::uintptr_t>(out.data()) % alignof(double) != 0) {
    throw nb::value_error("out is not aligned for float64");
  }
}

// The values of a float64 series of any stride and alignment, as a row.
inline RowView series_row(const SeriesArray& series) {
  return {series.data(), series.shape(0), static_cast<std::ptrdiff_t>(series.stride(0) * 8),
          kFloat64Index};
}

// ValueError unless a stream of `points` points can tell its length to
// Python (len() takes at most PY_SSIZE_T_MAX).
inline void check_point_count(std::size_t points) {
  if (points > static_cast<std::size_t>(PY_SSIZE_T_MAX)) {
    throw nb::value_error("a stream holds at most 2**63 - 1 points");
  }
}

}  // namespace tevra

#endif  // TEVRA_ENGINE_ARRAYS_H_
