// Pools over time: one value per word from the word's values after every
// increment of a series, gathered step by step, so that those values are
// never held all at once.
//
// For a series of T >= 2 points, c_t is a word's value after t increments,
// for t = 1 .. T-1 (the cumulative values without their initial row), and
// n = T - 1 is their number; a series of one point has no increment, and its
// pools take c_0, the initial value, as the one value, with n = 1 and t = 0.
// With b the word's threshold, exactly:
// - end: c_{T-1}, the value of the whole series;
// - max: NaN if some c_t is NaN, else the first c_t of the largest value (of
//   equal values, -0.0 and +0.0 say, the one of the smallest t);
// - min: the same with the smallest value;
// - mean: s / n, with s = c_1 + c_2 + ... + c_n added in order of t, each
//   sum rounded (so NaN if some c_t is NaN), and one rounded division;
// - ppv: (the number of t with c_t > b) / n, so a NaN c_t (or b) is not
//   above;
// - lspv: (the number of steps of the longest run of consecutive t with
//   c_t > b) / n, NaN not above;
// - argmax: NaN if max is NaN, else (the smallest t with c_t == max) / n.
// Counts and steps are doubles, exact below 2^53.
//
// ppv and lspv may take several thresholds per entry, b_q for q = 0 .. Q-1:
// each b_q gives its own count (and runs), as Q separate calls with one
// threshold each would, while end, max, min, mean and argmax are kept once.
#ifndef TEVRA_SIGNATURE_POOLS_TIME_POOL_H_
#define TEVRA_SIGNATURE_POOLS_TIME_POOL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "signature/variants/variant_functions.h"  // for TEVRA_ISA

namespace tevra {

// A pool over time, by the code the engine takes.
enum class TimePool : std::uint8_t { kEnd, kMax, kMin, kMean, kPpv, kLspv, kArgmax };

// The number of pools there are.
inline constexpr int kTimePoolCount = 7;

// The running accumulators that a list of pools needs.
struct PoolNeeds {
  bool max = false, argmax = false, min = false, sum = false, above = false, runs = false;
};

// The accumulators of `entries` entries, each an array of `entries` doubles
// (null where not needed), over memory owned elsewhere, but for above, run
// and longest, which hold `thresholds` (Q) arrays of `entries` doubles,
// threshold-major: [q * entries + j] is entry j's at b_q. `threshold` holds
// b_q of each entry in the same layout (null when no pool needs it). Entry
// j of every array belongs to the value at index j of the values that
// pool_step is given.
struct PoolAccumulators {
  double* max = nullptr;
  double* argmax = nullptr;  // the t of max
  double* min = nullptr;
  double* sum = nullptr;
  double* above = nullptr;    // the count of t with c_t > b
  double* run = nullptr;      // the current run of c_t > b
  double* longest = nullptr;  // the longest run so far
  const double* threshold = nullptr;
  std::size_t entries = 0;
  std::size_t thresholds = 1;  // Q, the thresholds of each entry
  double steps = 0;    // the values given so far
  double first_t = 0;  // the t of the first value
  bool divided = false;  // sum, argmax, above and longest hold their quotients by steps
};

// What `pools` need; false throughout for none. Fails (InternalFailure) for
// a code that names no pool.
PoolNeeds pool_needs(std::span<const std::uint8_t> pools);

// The doubles that bind_pools takes for `entries` entries of `thresholds`
// thresholds each.
std::size_t pool_memory(const PoolNeeds& needs, std::size_t entries, std::size_t thresholds = 1);

// The columns that write_pools writes for `count` entries of `thresholds`
// thresholds each: count per pool, count * thresholds per ppv and lspv.
std::size_t pooled_columns(std::span<const std::uint8_t> pools, std::size_t count,
                           std::size_t thresholds);

// Accumulators over memory[0 .. pool_memory(needs, entries)), at their
// starting values (max -inf, min +inf, argmax `first_t`, the t of the
// first step, counts 0; the sum is set to c_1 itself at that step, since
// no start plus c_1 is c_1 in every rounding mode), with
// thresholds b_q of entry j at threshold[q * entries + j].
PoolAccumulators bind_pools(const PoolNeeds& needs, std::size_t entries, double* memory,
                            const double* threshold, double first_t, std::size_t thresholds = 1);

// Writes the pools of `count` entries (each quotient by steps taken as it is
// where acc.divided), pool-major: pool pools[p] takes
// `count` columns (count * Q for ppv and lspv) after those of the pools
// before it, column j of it pool pools[p] of the entry at index order[j]
// of the accumulators (of j itself when order is null), and for ppv and
// lspv column j * Q + q that entry's at b_q (word-major), with `last` the
// values after the last step (the end pool), indexed as the accumulators.
// Call once every value is in, with steps >= 1. Fails (InternalFailure)
// for a code that names no pool.
void write_pools(std::span<const std::uint8_t> pools, const PoolAccumulators& acc,
                 const double* last, const std::uint32_t* order, std::size_t count, double* out);

namespace TEVRA_ISA {

// The count above b_q and the runs of entries [0, entries) for the values
// c after a step, at offset `at` = q * entries of those accumulators.
inline void pool_above(PoolAccumulators& acc, const double* __restrict c, std::size_t at) {
  if (acc.above == nullptr && acc.run == nullptr) return;
  const std::size_t n = acc.entries;
  const double* __restrict b = acc.threshold + at;
  if (acc.above != nullptr) {
    double* __restrict k = acc.above + at;
    for (std::size_t j = 0; j < n; ++j) k[j] = k[j] + (c[j] > b[j] ? 1.0 : 0.0);
  }
  if (acc.run != nullptr) {
    double* __restrict r = acc.run + at;
    double* __restrict l = acc.longest + at;
    for (std::size_t j = 0; j < n; ++j) {
      // The run grows by one or ends: (r + 1) * 1 or (r + 0) * 0, exact for
      // these small integers; and the longest grows by one when the run
      // passes it (run <= longest before the step). Arithmetic where
      // choices would be keeps the loop free of branches, so it vectorizes.
      const double up = c[j] > b[j] ? 1.0 : 0.0;
      const double next = (r[j] + up) * up;
      r[j] = next;
      l[j] = l[j] + (next > l[j] ? 1.0 : 0.0);
    }
  }
}

// Adds the values c[0 .. entries) after step t to the accumulators, entry by
// entry, one contiguous sweep per accumulator (which the compiler
// vectorizes without reordering an operation): max, then argmax's t before
// max changes, min, sum, then the count above b and the runs for each b_q.
inline void pool_step(PoolAccumulators& acc, const double* __restrict c, double t) {
  const std::size_t n = acc.entries;
  if (acc.argmax != nullptr) {
    double* __restrict m = acc.max;
    double* __restrict a = acc.argmax;
    for (std::size_t j = 0; j < n; ++j) a[j] = c[j] > m[j] ? t : a[j];
  }
  if (acc.max != nullptr) {
    double* __restrict m = acc.max;
    // NOLINTNEXTLINE(misc-redundant-expression): c != c tests for NaN
    for (std::size_t j = 0; j < n; ++j) m[j] = ((c[j] > m[j]) | (c[j] != c[j])) ? c[j] : m[j];
  }
  if (acc.min != nullptr) {
    double* __restrict m = acc.min;
    // NOLINTNEXTLINE(misc-redundant-expression): c != c tests for NaN
    for (std::size_t j = 0; j < n; ++j) m[j] = ((c[j] < m[j]) | (c[j] != c[j])) ? c[j] : m[j];
  }
  if (acc.sum != nullptr && acc.steps == 0) {
    std::copy_n(c, n, acc.sum);
  } else if (acc.sum != nullptr) {
    double* __restrict s = acc.sum;
    for (std::size_t j = 0; j < n; ++j) s[j] = s[j] + c[j];
  }
  for (std::size_t q = 0; q < acc.thresholds; ++q) pool_above(acc, c, q * n);
  acc.steps = acc.steps + 1.0;
}

// Divides the accumulators whose pools are quotients by n = acc.steps (the
// sum, argmax's t, the counts above b_q and the longest runs) by n in place,
// entry by entry, one contiguous sweep each that the variant's vectors take,
// and sets acc.divided: write_pools then takes them as they are, the bits of
// its own divisions. Call once every value is in.
inline void divide_pools(PoolAccumulators& acc) {
  const double n = acc.steps;
  const auto divide = [n](double* __restrict values, std::size_t size) {
    if (values == nullptr) return;
    for (std::size_t j = 0; j < size; ++j) values[j] = values[j] / n;
  };
  divide(acc.sum, acc.entries);
  divide(acc.argmax, acc.entries);
  divide(acc.above, acc.entries * acc.thresholds);
  divide(acc.longest, acc.entries * acc.thresholds);
  acc.divided = true;
}

}  // namespace TEVRA_ISA
}  // namespace tevra

#endif  // TEVRA_SIGNATURE_POOLS_TIME_POOL_H_
