// Pools over time swept over blocks of values held in vector lanes: each
// lane takes pool_step's scalar operations (time_pool.h) in order of t, so
// its accumulators get pool_step's bits, whatever the lanes stand for
// (series, or neighbouring words of one series).
#ifndef TEVRA_SIGNATURE_POOLS_POOL_SWEEPS_H_
#define TEVRA_SIGNATURE_POOLS_POOL_SWEEPS_H_

#include <cstddef>
#include <cstring>

#include "signature/variants/lanes.h"
#include "signature/core/semiring.h"  // for choose
#include "signature/pools/time_pool.h"
#include "signature/variants/variant_functions.h"  // for TEVRA_ISA

namespace tevra::TEVRA_ISA {

// Vectors pooled together at most, so that their accumulators' chains over
// t (each in order of t, as defined) run side by side.
inline constexpr unsigned kSweepVectors = 4;

// Up to kSweepVectors vectors of W lanes pooled together: vector p's
// accumulators at entries at[p] .. at[p] + W - 1, and values[p][i * W + l]
// its value in lane l after increment first_t + i.
struct PoolGroup {
  std::size_t at[kSweepVectors];
  const double* values[kSweepVectors];
};

// max (and argmax's t before max changes, with kArgmax) or, with kMin, min,
// with pool_step's choices, over `count` values of N vectors. With
// kNaNFree the caller knows that no value is NaN, so that pool_step's
// choice of c where c > m or c is NaN is c > m alone (x86's max and min
// instructions, which keep m of two equal values as pool_step does).
template <unsigned W, unsigned N, bool kMin, bool kArgmax, bool kNaNFree>
void pool_extremes(double* best, double* arg, const PoolGroup& group, std::size_t count,
                   double first_t) {
  using V = LanesOf<W>;
  V m[N], a[N];
  for (unsigned p = 0; p < N; ++p) {
    m[p] = load_lanes<W>(best + group.at[p]);
    if constexpr (kArgmax) a[p] = load_lanes<W>(arg + group.at[p]);
  }
  for (std::size_t i = 0; i < count; ++i) {
    const V t = broadcast<W>(first_t + static_cast<double>(i));
    for (unsigned p = 0; p < N; ++p) {
      const V c = load_lanes<W>(group.values[p] + i * W);
      if constexpr (kArgmax) a[p] = where_greater(c, m[p], t, a[p]);
      if constexpr (kNaNFree) {
        m[p] = kMin ? where_greater(m[p], c, c, m[p]) : where_greater(c, m[p], c, m[p]);
      } else {
        m[p] = choose<!kMin>(m[p], c);  // c where it is better or NaN, as pool_step
      }
    }
  }
  for (unsigned p = 0; p < N; ++p) {
    store_lanes<W>(best + group.at[p], m[p]);
    if constexpr (kArgmax) store_lanes<W>(arg + group.at[p], a[p]);
  }
}

// The sums of N vectors over `count` values, added in order of t; with
// `starts` (the values begin at the first step), the first value is the
// sum so far. The first value has a branch of its own: GCC 12.2 with
// -fsanitize=address,undefined -fno-sanitize-recover=all at -O2 or -O3
// builds the plain-loop lanes' form of one loop over i = (starts ? 1 : 0)
// .. count, its first load chosen by a conditional, wrongly for two
// vectors: the first one's values went into the second's sum. The code has
// no undefined behaviour there (every access is in bounds; -O0 builds it
// right, -fno-strict-aliasing just as wrongly, -fno-ivopts right), so the
// compiler is at fault; tests/cpp/support/pool_sweeps_cases.h catches it.
template <unsigned W, unsigned N>
void pool_sums(double* sum, const PoolGroup& group, std::size_t count, bool starts) {
  using V = LanesOf<W>;
  V total[N];
  std::size_t i = 0;
  if (starts && count > 0) {
    for (unsigned p = 0; p < N; ++p) total[p] = load_lanes<W>(group.values[p]);
    i = 1;
  } else {
    for (unsigned p = 0; p < N; ++p) total[p] = load_lanes<W>(sum + group.at[p]);
  }
  for (; i < count; ++i) {
    for (unsigned p = 0; p < N; ++p) total[p] = total[p] + load_lanes<W>(group.values[p] + i * W);
  }
  for (unsigned p = 0; p < N; ++p) store_lanes<W>(sum + group.at[p], total[p]);
}

#ifndef TEVRA_PLAIN_LANES
// The count so far at `above` plus a sweep's count, -below lane by lane
// (0 <= -below < 2^52): that count as a double by its bits, 2^52 + count,
// less 2^52 (both exact), then the sum, exact below 2^53: the bits of
// adding 1.0 or 0.0 once per value.
template <unsigned W, typename Mask>
inline void add_counts(double* above, const Mask& below) {
  using V = LanesOf<W>;
  const V offset = broadcast<W>(0x1p52);
  Mask bits;
  std::memcpy(&bits, &offset, sizeof bits);
  bits = (-below) | bits;
  V shifted;
  std::memcpy(&shifted, &bits, sizeof shifted);
  // A count of 0 is +0.0 after the compare, where rounding down would have
  // made 2^52 - 2^52 the -0.0 that pool_above's additions never give.
  const V zero = broadcast<W>(0.0), counted = shifted - offset;
  store_lanes<W>(above, load_lanes<W>(above) + where_greater(counted, zero, counted, zero));
}

// The count above b_q alone, counted per sweep in integer lanes (a compare
// gives -1 where c > b) and then added to the count so far: the sum of
// pool_above's additions of 1.0 and 0.0, all exact below 2^53, so the same
// bits with one operation fewer per value.
template <unsigned W, unsigned N>
void pool_above_counts(const PoolAccumulators& acc, const PoolGroup& group, std::size_t count) {
  using V = LanesOf<W>;
  using Mask = decltype(V{} > V{});
  for (std::size_t q = 0; q < acc.thresholds; ++q) {
    const std::size_t offset = q * acc.entries;
    V b[N];
    Mask below[N];  // minus the count above
    for (unsigned p = 0; p < N; ++p) b[p] = load_lanes<W>(acc.threshold + offset + group.at[p]), below[p] = Mask{};
    for (std::size_t i = 0; i < count; ++i) {
      for (unsigned p = 0; p < N; ++p) below[p] += load_lanes<W>(group.values[p] + i * W) > b[p];
    }
    for (unsigned p = 0; p < N; ++p) add_counts<W>(acc.above + offset + group.at[p], below[p]);
  }
}
#endif

#ifndef TEVRA_PLAIN_LANES
// max (kMax), min (kMin), the sum (kSum) and the count above the one
// threshold of N vectors in one sweep, each value loaded once: the
// operations of pool_extremes, pool_sums and pool_above_counts, each
// accumulator's in order of t, so their bits.
template <unsigned W, unsigned N, bool kMax, bool kMin, bool kSum, bool kNaNFree>
void pool_fused(const PoolAccumulators& acc, const PoolGroup& group, std::size_t count,
                bool starts) {
  using V = LanesOf<W>;
  using Mask = decltype(V{} > V{});
  V high[N], low[N], total[N], b[N];
  Mask below[N];
  for (unsigned p = 0; p < N; ++p) {
    const std::size_t k = group.at[p];
    if constexpr (kMax) high[p] = load_lanes<W>(acc.max + k);
    if constexpr (kMin) low[p] = load_lanes<W>(acc.min + k);
    if constexpr (kSum) total[p] = load_lanes<W>(acc.sum + k);
    b[p] = load_lanes<W>(acc.threshold + k);
    below[p] = Mask{};
  }
  // Value i of every vector; with kFirst, the first step's, which the sum
  // takes as it is.
  const auto step = [&]<bool kFirst>(std::size_t i) {
    for (unsigned p = 0; p < N; ++p) {
      const V c = load_lanes<W>(group.values[p] + i * W);
      if constexpr (kMax) {
        high[p] = kNaNFree ? where_greater(c, high[p], c, high[p]) : choose<true>(high[p], c);
      }
      if constexpr (kMin) {
        low[p] = kNaNFree ? where_greater(low[p], c, c, low[p]) : choose<false>(low[p], c);
      }
      if constexpr (kSum) total[p] = kFirst ? c : total[p] + c;
      below[p] += c > b[p];
    }
  };
  std::size_t i = 0;
  if (starts && count > 0) step.template operator()<true>(i++);
#pragma GCC unroll 2
  for (; i < count; ++i) step.template operator()<false>(i);
  for (unsigned p = 0; p < N; ++p) {
    const std::size_t k = group.at[p];
    if constexpr (kMax) store_lanes<W>(acc.max + k, high[p]);
    if constexpr (kMin) store_lanes<W>(acc.min + k, low[p]);
    if constexpr (kSum) store_lanes<W>(acc.sum + k, total[p]);
    add_counts<W>(acc.above + k, below[p]);
  }
}

// pool_fused for the accumulators that `acc` has, when it has a count
// above one threshold and neither argmax nor runs; false for any other.
template <unsigned W, unsigned N, bool kNaNFree>
bool pooled_fused(const PoolAccumulators& acc, const PoolGroup& group, std::size_t count,
                  bool starts) {
  if (acc.above == nullptr || acc.thresholds != 1 || acc.argmax != nullptr || acc.run != nullptr) {
    return false;
  }
  const auto with = [&]<bool kMax, bool kMin>() {
    if (acc.sum != nullptr) {
      return pool_fused<W, N, kMax, kMin, true, kNaNFree>(acc, group, count, starts);
    }
    pool_fused<W, N, kMax, kMin, false, kNaNFree>(acc, group, count, starts);
  };
  const bool high = acc.max != nullptr, low = acc.min != nullptr;
  if (high && low) with.template operator()<true, true>();
  if (high && !low) with.template operator()<true, false>();
  if (!high && low) with.template operator()<false, true>();
  if (!high && !low) with.template operator()<false, false>();
  return true;
}
#endif

// The count above b_q (kAbove) and the runs (kRuns) of N vectors, for each
// q: pool_above's operations in order of t.
template <unsigned W, unsigned N, bool kAbove, bool kRuns>
void pool_counts(const PoolAccumulators& acc, const PoolGroup& group, std::size_t count) {
  using V = LanesOf<W>;
  const V one = broadcast<W>(1.0), zero = broadcast<W>(0.0);
  for (std::size_t q = 0; q < acc.thresholds; ++q) {
    const std::size_t offset = q * acc.entries;
    V above[N], run[N], longest[N], b[N];
    for (unsigned p = 0; p < N; ++p) {
      const std::size_t k = offset + group.at[p];
      b[p] = load_lanes<W>(acc.threshold + k);
      if constexpr (kAbove) above[p] = load_lanes<W>(acc.above + k);
      if constexpr (kRuns) run[p] = load_lanes<W>(acc.run + k), longest[p] = load_lanes<W>(acc.longest + k);
    }
    for (std::size_t i = 0; i < count; ++i) {
      for (unsigned p = 0; p < N; ++p) {
        const V up = where_greater(load_lanes<W>(group.values[p] + i * W), b[p], one, zero);
        if constexpr (kAbove) above[p] = above[p] + up;
        if constexpr (kRuns) {
          run[p] = (run[p] + up) * up;  // as pool_above: exact small integers
          longest[p] = longest[p] + where_greater(run[p], longest[p], one, zero);
        }
      }
    }
    for (unsigned p = 0; p < N; ++p) {
      const std::size_t k = offset + group.at[p];
      if constexpr (kAbove) store_lanes<W>(acc.above + k, above[p]);
      if constexpr (kRuns) store_lanes<W>(acc.run + k, run[p]), store_lanes<W>(acc.longest + k, longest[p]);
    }
  }
}

// Every accumulator of N vectors over `count` values from first_t on; the
// caller counts the steps (acc.steps is left alone). kNaNFree: as for
// pool_extremes.
template <unsigned W, unsigned N, bool kNaNFree>
void pool_vectors(const PoolAccumulators& acc, const PoolGroup& group, std::size_t count,
                  double first_t) {
  const bool starts = first_t == acc.first_t;  // the sum's first value is among these
#ifndef TEVRA_PLAIN_LANES
  if (pooled_fused<W, N, kNaNFree>(acc, group, count, starts)) return;
#endif
  if (acc.argmax != nullptr) {
    pool_extremes<W, N, false, true, kNaNFree>(acc.max, acc.argmax, group, count, first_t);
  } else if (acc.max != nullptr) {
    pool_extremes<W, N, false, false, kNaNFree>(acc.max, nullptr, group, count, first_t);
  }
  if (acc.min != nullptr) {
    pool_extremes<W, N, true, false, kNaNFree>(acc.min, nullptr, group, count, first_t);
  }
  if (acc.sum != nullptr) pool_sums<W, N>(acc.sum, group, count, starts);
  if (acc.above != nullptr && acc.run != nullptr) {
    pool_counts<W, N, true, true>(acc, group, count);
  } else if (acc.above != nullptr) {
#ifndef TEVRA_PLAIN_LANES
    pool_above_counts<W, N>(acc, group, count);
#else
    pool_counts<W, N, true, false>(acc, group, count);
#endif
  } else if (acc.run != nullptr) {
    pool_counts<W, N, false, true>(acc, group, count);
  }
}

// pool_vectors for the first `size` (<= kSweepVectors) vectors of `group`.
template <unsigned W, bool kNaNFree = false>
void pool_group(const PoolAccumulators& acc, const PoolGroup& group, unsigned size,
                std::size_t count, double first_t) {
  switch (size) {
    case 1: return pool_vectors<W, 1, kNaNFree>(acc, group, count, first_t);
    case 2: return pool_vectors<W, 2, kNaNFree>(acc, group, count, first_t);
    case 3: return pool_vectors<W, 3, kNaNFree>(acc, group, count, first_t);
    case 4: return pool_vectors<W, 4, kNaNFree>(acc, group, count, first_t);
    default: return;
  }
}
static_assert(kSweepVectors == 4, "pool_group covers groups of 1 to 4");

}  // namespace tevra::TEVRA_ISA

#endif  // TEVRA_SIGNATURE_POOLS_POOL_SWEEPS_H_
