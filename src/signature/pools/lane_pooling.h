// Pools over time in the walk over chosen words with a series per vector
// lane: where each word's accumulators are.
#ifndef TEVRA_SIGNATURE_POOLS_LANE_POOLING_H_
#define TEVRA_SIGNATURE_POOLS_LANE_POOLING_H_

#include <cstdint>
#include <vector>

#include "signature/pools/time_pool.h"

namespace tevra {

// Pools over time of the chosen words in a walk with a series per lane:
// the accumulators of entry j * lanes + s for word j in lane s (bound by
// bind_pools over words * lanes entries), and the words to pool at each
// node: word[first[n] .. first[n + 1]) for node n.
struct LanePooling {
  PoolAccumulators acc;
  std::vector<std::uint32_t> first;  // per node, and one past the last
  std::vector<std::uint32_t> word;

  // Whether node n has words to pool.
  bool pools(std::uint32_t n) const { return first[n] != first[n + 1]; }
};

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_POOLS_LANE_POOLING_H_
