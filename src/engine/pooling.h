// The pools over time that a call of the engine asks for, checked.
#ifndef TEVRA_ENGINE_POOLING_H_
#define TEVRA_ENGINE_POOLING_H_

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevra {

// One threshold per word, contiguous.
using ThresholdArray =
    nanobind::ndarray<const double, nanobind::ndim<1>, nanobind::c_contig, nanobind::device::cpu>;

// The codes of the pools (signature/time_pool.h) and the thresholds b of
// the words, in the words' order.
struct Pooling {
  std::vector<std::uint8_t> pools;
  const double* threshold = nullptr;
};

// `pools` and `thresholds` checked for `words` words: ValueError for no
// pools, a code that names none, or thresholds of another length.
Pooling checked_pooling(const std::vector<int>& pools, const ThresholdArray& thresholds,
                        std::size_t words);

}  // namespace tevra

#endif  // TEVRA_ENGINE_POOLING_H_
