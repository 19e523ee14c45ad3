/*
 * Turns a list of pool codes into accumulator storage and, once a series has been stepped, into
 * output columns. The codes first become a set of needed accumulators, which fixes how many
 * doubles to provide; binding then carves that memory into arrays with starting values. Code
 * elsewhere updates those arrays step by step, and the final write reads them back in the order of
 * the codes. Sizing and binding must agree on the arrays, as must column counting and writing on
 * the widths.
 */
#include "signature/pools/time_pool.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "runtime/failure.h"

namespace tevra {
namespace {

// Checks the range before the cast, so codes 0 to 6 pass and the switches below can name every
// pool without a default.
TimePool checked_pool(std::uint8_t code) {
  if (code >= kTimePoolCount) fail("unknown pool code " + std::to_string(code));
  return static_cast<TimePool>(code);
}

// The arrays of `entries` doubles that `needs` binds with Q thresholds.
std::size_t array_count(const PoolNeeds& needs, std::size_t thresholds) {
  // Runs count twice, for the current run and the longest. With max, above and runs needed and Q =
  // 3, this is 1 + 3 * (1 + 2) = 10 arrays.
  return static_cast<std::size_t>(needs.max) + needs.argmax + needs.min + needs.sum +
         thresholds * (static_cast<std::size_t>(needs.above) + 2 * static_cast<std::size_t>(needs.runs));
}

bool compares(TimePool pool) { return pool == TimePool::kPpv || pool == TimePool::kLspv; }

}  // namespace

PoolNeeds pool_needs(std::span<const std::uint8_t> pools) {
  // A repeated code sets the same flag again, so duplicates share one accumulator although each
  // still gets its own output columns.
  PoolNeeds needs;
  for (const std::uint8_t code : pools) {
    switch (checked_pool(code)) {
      case TimePool::kEnd: break;
      case TimePool::kMax: needs.max = true; break;
      case TimePool::kMin: needs.min = true; break;
      case TimePool::kMean: needs.sum = true; break;
      case TimePool::kPpv: needs.above = true; break;
      case TimePool::kLspv: needs.runs = true; break;
      // Argmax needs max as well: pool_step compares each value with the running max, and
      // write_pools reads max to detect NaN.
      case TimePool::kArgmax: needs.max = needs.argmax = true; break;
    }
  }
  return needs;
}

std::size_t pool_memory(const PoolNeeds& needs, std::size_t entries, std::size_t thresholds) {
  return array_count(needs, thresholds) * entries;
}

std::size_t pooled_columns(std::span<const std::uint8_t> pools, std::size_t count,
                           std::size_t thresholds) {
  std::size_t columns = 0;
  for (const std::uint8_t code : pools) columns += compares(checked_pool(code)) ? count * thresholds : count;
  return columns;
}

PoolAccumulators bind_pools(const PoolNeeds& needs, std::size_t entries, double* memory,
                            const double* threshold, double first_t, std::size_t thresholds) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  PoolAccumulators acc;
  acc.entries = entries;
  acc.threshold = threshold;
  acc.thresholds = thresholds;
  // Each call advances the local `memory` past the array it hands out, so the arrays lie back to
  // back in call order and together fill exactly pool_memory's doubles.
  auto take = [&](bool needed, double start, std::size_t arrays = 1) -> double* {
    if (!needed) return nullptr;
    double* array = memory;
    std::fill_n(array, arrays * entries, start);
    memory += arrays * entries;
    return array;
  };
  acc.max = take(needs.max, -kInf);
  // A series that stays at -inf never exceeds the starting max, so argmax must already hold the
  // first t.
  acc.argmax = take(needs.argmax, first_t);
  acc.min = take(needs.min, kInf);
  acc.sum = take(needs.sum, 0.0);  // replaced by the first value
  acc.first_t = first_t;
  acc.above = take(needs.above, 0.0, thresholds);
  acc.run = take(needs.runs, 0.0, thresholds);
  acc.longest = take(needs.runs, 0.0, thresholds);
  return acc;
}

namespace {

// out[j * q_count + q] = from[q * entries + k] (divided by n with kDivide)
// for entry k = order[j] (j itself without order), j < count, q < q_count.
// The divisions come after the gather, in one contiguous sweep that the
// compiler vectorizes: one division per value either way.
template <bool kDivide>
void gather(double* __restrict out, const double* from, const std::uint32_t* order,
            std::size_t count, std::size_t q_count, std::size_t entries, double n) {
  if (q_count == 1 && order != nullptr) {
    // The usual case, one value per entry, as one loop without the inner
    // one.
    for (std::size_t j = 0; j < count; ++j) out[j] = from[order[j]];
  } else {
    for (std::size_t j = 0; j < count; ++j) {
      const std::size_t k = order != nullptr ? order[j] : j;
      // Turns threshold-major into word-major: with Q = 2, entries = 8 and order[1] = 5, out[2]
      // and out[3] come from from[5] and from[13].
      for (std::size_t q = 0; q < q_count; ++q) out[j * q_count + q] = from[q * entries + k];
    }
  }
  if constexpr (kDivide) {
    for (std::size_t i = 0; i < count * q_count; ++i) out[i] = out[i] / n;
  }
}

}  // namespace

void write_pools(std::span<const std::uint8_t> pools, const PoolAccumulators& acc,
                 const double* last, const std::uint32_t* order, std::size_t count, double* out) {
  const std::size_t q_count = acc.thresholds, entries = acc.entries;
  const double n = acc.steps;
  // The quotients by n, from the accumulators as they are where divided.
  const auto quotients = [&](const double* from, std::size_t q_here) {
    // After divide_pools the arrays already hold quotients, and a second division would shrink
    // them by n again.
    if (acc.divided) return gather<false>(out, from, order, count, q_here, entries, n);
    gather<true>(out, from, order, count, q_here, entries, n);
  };
  for (const std::uint8_t code : pools) {
    const TimePool pool = checked_pool(code);
    const std::size_t q_here = compares(pool) ? q_count : 1;
    switch (pool) {
      case TimePool::kEnd: gather<false>(out, last, order, count, 1, entries, n); break;
      case TimePool::kMax: gather<false>(out, acc.max, order, count, 1, entries, n); break;
      case TimePool::kMin: gather<false>(out, acc.min, order, count, 1, entries, n); break;
      case TimePool::kMean: quotients(acc.sum, 1); break;
      case TimePool::kPpv: quotients(acc.above, q_count); break;
      case TimePool::kLspv: quotients(acc.longest, q_count); break;
      case TimePool::kArgmax:
        quotients(acc.argmax, 1);
        for (std::size_t j = 0; j < count; ++j) {
          // A NaN value never compares greater, so the stored t stays an ordinary number; only
          // max, which keeps a NaN once it has one, shows that the result must be NaN.
          if (std::isnan(acc.max[order != nullptr ? order[j] : j])) {
            out[j] = std::numeric_limits<double>::quiet_NaN();
          }
        }
        break;
    }
    // The lambda and the gathers see `out` as it moves, so each pool starts where the previous one
    // ended; the total advance equals pooled_columns.
    out += count * q_here;
  }
}

}  // namespace tevra
