#include "engine/batch.h"

#include <nanobind/stl/string.h>
#include <nanobind/stl/vector.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/arrays.h"
#include "engine/interpreter_lock.h"
#include "engine/pooling.h"
#include "engine/words.h"
#include "python/series_input.h"
#include "runtime/parallel_rows.h"
#include "signature/walk/signature_steps.h"
#include "signature/walk/signature_walk.h"

namespace tevra {

std::size_t element_type(const InputArray& array) {
  const nb::dlpack::dtype type = array.dtype();
  const auto code = static_cast<nb::dlpack::dtype_code>(type.code);
  // numpy's bool is one byte of 0 or 1, read as uint8.
  const ElementKind kind = code == nb::dlpack::dtype_code::Float ? ElementKind::kFloat
                           : code == nb::dlpack::dtype_code::Int ? ElementKind::kSigned
                                                                 : ElementKind::kUnsigned;
  const bool known = code == nb::dlpack::dtype_code::Float || code == nb::dlpack::dtype_code::Int ||
                     code == nb::dlpack::dtype_code::UInt || code == nb::dlpack::dtype_code::Bool;
  const std::size_t index = in_place_index({kind, type.bits / 8u});
  if (type.lanes == 1 && type.bits % 8 == 0 && known && index < kInPlaceTypes.size()) return index;
  throw nb::value_error("the engine reads arrays of float64, float32 or integers only");
}

RowView array_row(const InputArray& array, std::size_t type, std::ptrdiff_t offset,
                  std::size_t length, std::ptrdiff_t stride) {
  const auto item = static_cast<std::ptrdiff_t>(array.itemsize());
  return {static_cast<const std::uint8_t*>(array.data()) + offset * item, length, stride * item,
          type};
}

// Runs task(i) for every row on `threads` threads with the interpreter lock
// released, checking for signals (Ctrl-C) between rows; raises the
// signal's exception if one stopped the work.
void run_released(std::size_t rows, unsigned threads,
                  const std::function<void(std::size_t, unsigned)>& task) {
  // The callers keep memory per thread, which a task of worker 0 reads.
  if (threads == 0) throw nb::value_error("threads must be at least 1");
  bool finished;
  {
    const ReleasedInterpreter released;
    finished = run_rows(rows, threads, task, [] {
      const HeldInterpreter held;
      return PyErr_CheckSignals() == 0;
    });
  }
  if (!finished) throw nb::python_error();
}

namespace {

// The memory that one thread of a batch keeps from row to row. Going back
// to the allocator for every row costs system calls where it returns memory
// to the kernel eagerly (dask's workers set MALLOC_TRIM_THRESHOLD_=65536).
struct RowScratch {
  std::vector<double> series;
  WalkScratch walk;
  std::vector<std::vector<double>> lanes;
};

// Writes the signature of each series to targets[i], or its values after
// every increment when `cumulative` (rows[i].length blocks of 2^level - 1),
// discounted by `decay` when it is not 0.
void fill_rows(const std::vector<RowView>& rows, unsigned level, unsigned threads, bool cumulative,
               const std::vector<double*>& targets, double decay = 0.0) {
  std::vector<RowScratch> scratch(threads);
  run_released(rows.size(), threads, [&](std::size_t i, unsigned worker) {
    RowScratch& own = scratch[worker];
    read_row(rows[i], own.series);
    if (decay != 0.0 && cumulative) {
      fill_cumulative_discounted(own.series, level, decay, targets[i]);
    } else if (decay != 0.0) {
      fill_signature_discounted(own.series, level, decay, targets[i]);
    } else if (cumulative) {
      fill_cumulative(own.series, level, targets[i]);
    } else {
      fill_signature(own.series, level, targets[i], own.walk);
    }
  });
}

// Runs `kernel(inputs, count, first)` on the rows in groups of
// signature_lanes(), each group's rows read into its worker's scratch:
// inputs[0 .. count) are the rows first .. first + count.
template <class Kernel>
void run_row_lanes(const std::vector<RowView>& rows, unsigned threads, const Kernel& kernel) {
  const std::size_t lanes = signature_lanes();
  const std::size_t groups = (rows.size() + lanes - 1) / lanes;
  std::vector<RowScratch> scratch(threads);
  run_released(groups, threads, [&](std::size_t group, unsigned worker) {
    std::vector<std::vector<double>>& series = scratch[worker].lanes;
    const std::size_t first = group * lanes;
    const std::size_t count = std::min(lanes, rows.size() - first);
    series.resize(count);
    std::vector<const std::vector<double>*> inputs(count);
    for (std::size_t i = 0; i < count; ++i) {
      read_row(rows[first + i], series[i]);
      inputs[i] = &series[i];
    }
    kernel(inputs.data(), count, first);
  });
}

// The same for rows of one length, signature_lanes() series at a time, one
// per vector lane.
void fill_row_lanes(const std::vector<RowView>& rows, unsigned level, unsigned threads,
                    const std::vector<double*>& targets) {
  run_row_lanes(rows, threads, [&](const std::vector<double>* const* inputs, std::size_t count,
                                   std::size_t first) {
    fill_signature_lanes(inputs, count, level, targets.data() + first);
  });
}

void check_level(unsigned level) {
  if (level < 1 || level > 61) throw nb::value_error("level must be between 1 and 61");
}

// ValueError unless a series of `points` points has a signature at `level`.
void check_points(std::size_t points, unsigned level, std::size_t row) {
  if (points >= level) return;
  throw nb::value_error(("row " + std::to_string(row) + " has " + std::to_string(points) +
                         " point(s), fewer than level " + std::to_string(level))
                            .c_str());
}

// The rows of a 2-D array into `out`: shape (rows, 2^level - 1), or (rows,
// points, 2^level - 1) when cumulative.
void signatures_of_array(const InputArray& x, unsigned level, unsigned threads, OutputArray out,
                         bool cumulative, Batching batching, double decay) {
  check_decay(decay);
  check_level(level);
  if (x.ndim() != 2) throw nb::value_error("X must be a 2-D array");
  const std::size_t rows = x.shape(0), points = x.shape(1), words = word_count(level);
  if (cumulative) {
    check_shape(out, {rows, points, words});
  } else {
    check_shape(out, {rows, words});
  }
  const std::size_t type = element_type(x);
  std::vector<RowView> views(rows);
  std::vector<double*> targets(rows);
  const std::size_t block = (cumulative ? points : 1) * words;
  for (std::size_t i = 0; i < rows; ++i) {
    check_points(points, level, i);
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(i) * x.stride(0);
    views[i] = array_row(x, type, offset, points, static_cast<std::ptrdiff_t>(x.stride(1)));
    targets[i] = out.data() + i * block;
  }
  const bool lanes = batching == Batching::kLanes ||
                     (batching == Batching::kByShape && rows > 1 &&
                      lanes_suit(points, level));
  // The lanes fold without a discount; a decay takes one series at a time.
  if (lanes && !cumulative && decay == 0.0) return fill_row_lanes(views, level, threads, targets);
  fill_rows(views, level, threads, cumulative, targets, decay);
}

// Writes the pools of each series to targets[i]: pooling.columns values,
// pool-major.
void fill_pooled_rows(const std::vector<RowView>& rows, unsigned level, unsigned threads,
                      const Pooling& pooling, const std::vector<double*>& targets) {
  std::vector<RowScratch> scratch(threads);
  run_released(rows.size(), threads, [&](std::size_t i, unsigned worker) {
    RowScratch& own = scratch[worker];
    read_row(rows[i], own.series);
    fill_pooled(own.series, level, pooling.pools, pooling.threshold, pooling.per_word, targets[i]);
  });
}

// The same for rows of one length (at least 2 points), signature_lanes()
// series at a time, one per vector lane, discounted by `decay` when it is
// not 0.
void fill_pooled_row_lanes(const std::vector<RowView>& rows, unsigned level, unsigned threads,
                           const Pooling& pooling, double decay, const std::vector<double*>& targets) {
  run_row_lanes(rows, threads, [&](const std::vector<double>* const* inputs, std::size_t count,
                                   std::size_t first) {
    fill_pooled_lanes(inputs, count, level, pooling.pools, pooling.threshold, pooling.per_word,
                      decay, targets.data() + first);
  });
}

// The pools of the rows of a 2-D array into `out`, of shape (rows,
// pooling.columns), pool-major, discounted by `decay` when it is not 0: a
// series per vector lane where asked for, where that suits the level, and
// for any decay, but for rows of one point.
void pooled_signatures_of_array(const InputArray& x, unsigned level, unsigned threads,
                                OutputArray out, const std::vector<int>& pools,
                                const ThresholdArray& thresholds, Batching batching, double decay) {
  check_decay(decay);
  check_level(level);
  if (x.ndim() != 2) throw nb::value_error("X must be a 2-D array");
  const Pooling pooling = checked_pooling(pools, thresholds, word_count(level));
  const std::size_t rows = x.shape(0), points = x.shape(1), block = pooling.columns;
  check_shape(out, {rows, block});
  const std::size_t type = element_type(x);
  std::vector<RowView> views(rows);
  std::vector<double*> targets(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    check_points(points, level, i);
    const std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(i) * x.stride(0);
    views[i] = array_row(x, type, offset, points, static_cast<std::ptrdiff_t>(x.stride(1)));
    targets[i] = out.data() + i * block;
  }
  const bool lanes = decay != 0.0 || batching == Batching::kLanes ||
                     (batching == Batching::kByShape && rows > 1 && pooled_lanes_suit(level));
  if (points >= 2 && lanes) return fill_pooled_row_lanes(views, level, threads, pooling, decay, targets);
  fill_pooled_rows(views, level, threads, pooling, targets);
}

// The pools of separate series (1-D float64 arrays of any lengths) into
// `out`, of shape (series, pooling.columns), pool-major.
void pooled_signatures_of_series(const std::vector<SeriesArray>& series, unsigned level,
                                 unsigned threads, OutputArray out, const std::vector<int>& pools,
                                 const ThresholdArray& thresholds) {
  check_level(level);
  const Pooling pooling = checked_pooling(pools, thresholds, word_count(level));
  const std::size_t block = pooling.columns;
  check_shape(out, {series.size(), block});
  std::vector<RowView> views(series.size());
  std::vector<double*> targets(series.size());
  for (std::size_t i = 0; i < series.size(); ++i) {
    check_points(series[i].shape(0), level, i);
    views[i] = series_row(series[i]);
    targets[i] = out.data() + i * block;
  }
  fill_pooled_rows(views, level, threads, pooling, targets);
}

// Separate series (1-D float64 arrays of any lengths) into outs[0], of
// shape (series, 2^level - 1), or when cumulative into outs[i], of shape
// (points of series i, 2^level - 1).
void signatures_of_series(const std::vector<SeriesArray>& series, unsigned level, unsigned threads,
                          const std::vector<OutputArray>& outs, bool cumulative, double decay) {
  check_decay(decay);
  check_level(level);
  const std::size_t words = word_count(level);
  if (outs.size() != (cumulative ? series.size() : 1)) throw nb::value_error("wrong number of outs");
  if (!cumulative) check_shape(outs[0], {series.size(), words});
  std::vector<RowView> views(series.size());
  std::vector<double*> targets(series.size());
  for (std::size_t i = 0; i < series.size(); ++i) {
    const std::size_t points = series[i].shape(0);
    check_points(points, level, i);
    views[i] = series_row(series[i]);
    if (cumulative) check_shape(outs[i], {points, words});
    targets[i] = cumulative ? outs[i].data() : outs[0].data() + i * words;
  }
  fill_rows(views, level, threads, cumulative, targets, decay);
}

// x converted to a float64 array as tevra.compute converts its argument,
// with the same exceptions.
nb::object as_series(nb::handle x) {
  auto* values = new std::vector<double>();
  nb::capsule owner(values, [](void* p) noexcept { delete static_cast<std::vector<double>*>(p); });
  HeldError error = convert_series(x.ptr(), *values);
  if (error.type) {
    restore_error(std::move(error));
    throw nb::python_error();
  }
  return nb::cast(nb::ndarray<nb::numpy, double, nb::ndim<1>>(values->data(), {values->size()},
                                                              owner));
}

}  // namespace

void define_batch(nb::module_& m) {
  nb::enum_<Batching>(m, "Batching")
      .value("by_shape", Batching::kByShape)
      .value("series", Batching::kSeries)
      .value("lanes", Batching::kLanes);
  m.def("signatures_of_array", &signatures_of_array, nb::arg("x"), nb::arg("level"),
        nb::arg("threads"), nb::arg("out").noconvert(), nb::arg("cumulative"),
        nb::arg("batching") = Batching::kByShape, nb::arg("decay") = 0.0,
        nb::sig("def signatures_of_array(x: numpy.typing.NDArray[typing.Any], level: int, "
                "threads: int, out: numpy.typing.NDArray[numpy.float64], cumulative: bool, "
                "batching: Batching = ..., decay: float = 0.0) -> None"));
  m.def("signatures_of_series", &signatures_of_series, nb::arg("series"), nb::arg("level"),
        nb::arg("threads"), nb::arg("outs").noconvert(), nb::arg("cumulative"),
        nb::arg("decay") = 0.0);
  // pools: the codes of signature/pools/time_pool.h; thresholds: (words,) or
  // (words, Q), Q per word, whose ppv and lspv columns are word-major.
  m.def("pooled_signatures_of_array", &pooled_signatures_of_array, nb::arg("x"), nb::arg("level"),
        nb::arg("threads"), nb::arg("out").noconvert(), nb::arg("pools"), nb::arg("thresholds"),
        nb::arg("batching") = Batching::kByShape, nb::arg("decay") = 0.0,
        nb::sig("def pooled_signatures_of_array(x: numpy.typing.NDArray[typing.Any], level: int, "
                "threads: int, out: numpy.typing.NDArray[numpy.float64], pools: Sequence[int], "
                "thresholds: numpy.typing.NDArray[numpy.float64], batching: Batching = ..., "
                "decay: float = 0.0) -> None"));
  m.def("pooled_signatures_of_series", &pooled_signatures_of_series, nb::arg("series"),
        nb::arg("level"), nb::arg("threads"), nb::arg("out").noconvert(), nb::arg("pools"),
        nb::arg("thresholds"));
  m.def(
      "in_place_dtypes",
      [] {
        std::vector<std::string> names;
        for (const ElementType& type : kInPlaceTypes) names.push_back(element_type_name(type));
        return names;
      },
      "The names of the element types that the engine reads in place, as numpy names them.");
  m.def("as_series", &as_series, nb::arg("x"),
        nb::sig("def as_series(x: object) -> numpy.typing.NDArray[numpy.float64]"));
}

}  // namespace tevra
