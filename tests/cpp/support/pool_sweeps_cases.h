// The sweeps of pool_sweeps.h against pool_step, compiled into each test
// binary with that binary's lane type (vector extensions, plain loops, the
// AVX-512 widths), so that each checks the sweeps as its kernels build them.
// GCC 12 with ASan and UBSan (-fno-sanitize-recover=all, -O3) built a sum's
// loop that began at the second value wrongly (its induction variables):
// the cases here, every group size and both starts, catch that shape.
#ifndef TEVRA_TESTS_POOL_SWEEPS_CASES_H_
#define TEVRA_TESTS_POOL_SWEEPS_CASES_H_

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "random_series.h"
#include "signature/pools/pool_sweeps.h"
#include "signature/pools/time_pool.h"

namespace tevra::testing {

// Pools two blocks of `first` and `second` values of `size` vectors of W
// lanes with pool_group, and the same values entry by entry with pool_step,
// and compares every accumulator's bits.
template <unsigned W, bool kNaNFree>
void expect_sweeps_match_pool_step(const std::vector<std::uint8_t>& pools, unsigned size,
                                   std::size_t first, std::size_t second, std::size_t thresholds,
                                   std::mt19937_64& rng) {
  using tevra::TEVRA_ISA::PoolGroup;
  const std::size_t entries = size * W, count = first + second;
  std::vector<double> values(count * entries), b(entries * thresholds);
  for (double& v : values) v = kNaNFree ? static_cast<double>(rng() % 9) - 4.0 : random_value(rng);
  for (double& v : b) v = static_cast<double>(rng() % 5) - 2.0;
  const PoolNeeds needs = pool_needs(pools);
  std::vector<double> swept(pool_memory(needs, entries, thresholds)), stepped(swept.size());
  PoolAccumulators acc = bind_pools(needs, entries, swept.data(), b.data(), 1.0, thresholds);
  PoolAccumulators ref = bind_pools(needs, entries, stepped.data(), b.data(), 1.0, thresholds);
  // values[(p * count + i) * W + l]: vector p's lane l at step 1 + i.
  PoolGroup group{};
  for (unsigned p = 0; p < size; ++p) group.at[p] = p * W;
  for (const auto& [begin, length] : {std::pair{std::size_t{0}, first}, std::pair{first, second}}) {
    for (unsigned p = 0; p < size; ++p) group.values[p] = values.data() + (p * count + begin) * W;
    tevra::TEVRA_ISA::pool_group<W, kNaNFree>(acc, group, size, length, 1.0 + static_cast<double>(begin));
  }
  std::vector<double> c(entries);
  for (std::size_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < entries; ++k) c[k] = values[((k / W) * count + i) * W + k % W];
    tevra::TEVRA_ISA::pool_step(ref, c.data(), 1.0 + static_cast<double>(i));
  }
  SCOPED_TRACE(::testing::Message() << "W " << W << ", " << size << " vectors, " << first << " + "
                                    << second << " values, " << pools.size() << " pools");
  expect_same_bits(swept, stepped);
}

// Every group size, blocks that start the series or continue it, lists that
// sweep the accumulators apart or fused, NaN-free or with any values.
inline void expect_every_sweep_matches_pool_step() {
  std::mt19937_64 rng(37);
  static const std::vector<std::vector<std::uint8_t>> kLists = {
      {3}, {0, 1, 4}, {1, 2, 3, 4}, {0, 1, 2, 3, 4, 5, 6}, {6, 5}};
  constexpr unsigned W = tevra::TEVRA_ISA::kLanes;
  for (const auto& pools : kLists) {
    for (unsigned size = 1; size <= tevra::TEVRA_ISA::kSweepVectors; ++size) {
      for (const auto& [first, second] : {std::pair<std::size_t, std::size_t>{1, 0}, {2, 0}, {1, 1},
                                         {3, 5}, {16, 17}, {32, 2}}) {
        for (const std::size_t thresholds : {1, 3}) {
          expect_sweeps_match_pool_step<W, true>(pools, size, first, second, thresholds, rng);
          expect_sweeps_match_pool_step<W, false>(pools, size, first, second, thresholds, rng);
          expect_sweeps_match_pool_step<2, false>(pools, size, first, second, thresholds, rng);
        }
      }
    }
  }
}

}  // namespace tevra::testing

#endif  // TEVRA_TESTS_POOL_SWEEPS_CASES_H_
