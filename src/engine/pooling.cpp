/*
 * Turns the pool codes and thresholds of a call into a Pooling, after refusing bad codes and
 * shapes. The result borrows the memory of `thresholds`, so it must not outlive that array.
 */
#include "engine/pooling.h"

#include "signature/pools/time_pool.h"

namespace tevra {

Pooling checked_pooling(const std::vector<int>& pools, const ThresholdArray& thresholds,
                        std::size_t words) {
  if (pools.empty()) throw nanobind::value_error("pool: no pool given");
  Pooling pooling;
  for (const int code : pools) {
    if (code < 0 || code >= kTimePoolCount) throw nanobind::value_error("pool: unknown pool code");
    pooling.pools.push_back(static_cast<std::uint8_t>(code));
  }
  const bool one = thresholds.ndim() == 1, several = thresholds.ndim() == 2;
  // The dimensions are tested first, so shape(1) is read only where it exists.
  if (!(one || several) || thresholds.shape(0) != words || (several && thresholds.shape(1) == 0)) {
    throw nanobind::value_error("thresholds: shape (words,) or (words, Q) with Q >= 1 needed");
  }
  pooling.threshold = thresholds.data();
  pooling.per_word = several ? thresholds.shape(1) : 1;
  pooling.columns = pooled_columns(pooling.pools, words, pooling.per_word);
  return pooling;
}

}  // namespace tevra
