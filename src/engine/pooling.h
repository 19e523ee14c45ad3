// The pools over time that a call of the engine asks for, checked.
#ifndef TEVRA_ENGINE_POOLING_H_
#define TEVRA_ENGINE_POOLING_H_

#include <nanobind/nanobind.h>
#include <nanobind/ndarray.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tevra {

// The thresholds of the words, contiguous: one per word, shape (words,),
// or Q per word, shape (words, Q).
using ThresholdArray = nanobind::ndarray<const double, nanobind::c_contig, nanobind::device::cpu>;

// The codes of the pools (signature/pools/time_pool.h) and the thresholds of the
// words, in the words' order, `per_word` of each (word-major), and the
// columns that the pools take per series.
struct Pooling {
  std::vector<std::uint8_t> pools;
  const double* threshold = nullptr;
  std::size_t per_word = 1;
  std::size_t columns = 0;
};

// `pools` and `thresholds` checked for `words` words: ValueError for no
// pools, a code that names none, or thresholds of a shape other than
// (words,) or (words, Q) with Q >= 1.
Pooling checked_pooling(const std::vector<int>& pools, const ThresholdArray& thresholds,
                        std::size_t words);

}  // namespace tevra

#endif  // TEVRA_ENGINE_POOLING_H_
