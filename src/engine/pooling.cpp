#include "engine/pooling.h"

#include "signature/time_pool.h"

namespace tevra {

Pooling checked_pooling(const std::vector<int>& pools, const ThresholdArray& thresholds,
                        std::size_t words) {
  if (pools.empty()) throw nanobind::value_error("pool: no pool given");
  Pooling pooling;
  for (const int code : pools) {
    if (code < 0 || code >= kTimePoolCount) throw nanobind::value_error("pool: unknown pool code");
    pooling.pools.push_back(static_cast<std::uint8_t>(code));
  }
  if (thresholds.shape(0) != words) {
    throw nanobind::value_error("thresholds: one per word needed");
  }
  pooling.threshold = thresholds.data();
  return pooling;
}

}  // namespace tevra
