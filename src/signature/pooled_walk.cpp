// pooled_walk: the streamed walk of vector_tree_walk.h, which carries every
// word from column to column in the kernels' registers, records each
// kernel's vectors over a block of columns, and pools that record with
// one sweep per accumulator (pool_sweeps.h), lane by lane in order of t:
// the operations of pool_step over the same values, so the same bits.
// Compiled once per instruction set, as the walk is.
#include "signature/pooled_walk.h"

#include <algorithm>
#include <cstddef>
#include <tuple>
#include <vector>

#include "signature/pool_sweeps.h"
#include "signature/power_table.h"
#include "signature/vector_tree_walk.h"

namespace tevra::TEVRA_ISA {
namespace vector_tree {
namespace {

// Columns pooled at a time: the record of every vector over that many
// columns (16 KB) stays in the first-level cache.
constexpr std::size_t kPoolBlock = 32;

// Vectors recorded at most: every vector of the tree at kStreamedLevels.
constexpr std::size_t kRecordedVectors = std::size_t{1} << (kStreamedLevels - kLaneBits);

// Where each vector's values over a block are: vector k of the record at
// values[k * kPoolBlock], with k = 0 for vector 0 and the passes'
// vectors after it, pass by pass; at[k] its accumulators' first entry.
struct Record {
  Vec values[kRecordedVectors * kPoolBlock];
  std::size_t at[kRecordedVectors];
  unsigned vectors = 1;
  unsigned first[kRecordedVectors];  // the first vector of each pass

  Vec* vector(unsigned k) { return values + k * kPoolBlock; }
  const double* lanes(unsigned k) const {
    return reinterpret_cast<const double*>(values + k * kPoolBlock);
  }
};

// Places the passes' vectors in `record`, after vector 0.
template <typename... Pass>
void place_records(std::tuple<Pass...>& passes, const Parent& top, Record& record) {
  unsigned index = 0;
  std::apply([&](auto&... pass) {
    [[maybe_unused]] const auto place = [&](auto& one) {
      record.first[index++] = record.vectors;
      for (unsigned k = 0; k < one.kVectors; ++k) {
        record.at[record.vectors + k] = one.vector_of(top, k) * kWidth;
      }
      record.vectors += one.kVectors;
    };
    (place(pass), ...);
  }, passes);
}

// Writes each column's vectors to the record: vector k at to[k * stride],
// then the next column.
struct RecordColumns {
  Vec* to;
  std::size_t stride;

  template <unsigned K>
  void take(std::integral_constant<unsigned, K>, const Vec& v) {
    to[K * stride] = v;
  }
  void next() { ++to; }
};

// Pools the `count` recorded columns of every vector from step first_t on,
// kSweepVectors at a time; no value is NaN (see pooled_stream).
void pool_record(Record& record, std::size_t count, double first_t, const PoolAccumulators& acc) {
  PoolGroup group{};
  for (unsigned k = 0; k < record.vectors; k += kSweepVectors) {
    const unsigned size = std::min<unsigned>(kSweepVectors, record.vectors - k);
    for (unsigned p = 0; p < size; ++p) {
      group.at[p] = record.at[k + p];
      group.values[p] = record.lanes(k + p);
    }
    pool_group<kWidth, true>(acc, group, size, count, first_t);
  }
}

// Copies vector 0 at columns first + 1 .. first + count to the record: its
// row holds columns first .. first + count - 1, and `low` is at the last.
void record_low(const double* low_row, const double (&low)[kWidth], std::size_t count,
                Record& record) {
  Vec* to = record.vector(0);
  for (std::size_t c = 0; c + 1 < count; ++c) to[c] = load_lanes<kWidth>(low_row + (c + 1) * kWidth);
  to[count - 1] = load_lanes<kWidth>(low);
}

// Whether any of the `count` entries at `values` is NaN.
bool any_nan(const double* values, std::size_t count) {
  // NOLINTNEXTLINE(misc-redundant-expression): v != v tests for NaN
  return std::any_of(values, values + count, [](double v) { return v != v; });
}

// Walks and pools columns first + 1 .. first + count of every vector
// (count <= kPoolBlock), whose powers `powers` holds; `low` is vector 0 at
// column first. Returns false, leaving the block unpooled, when the block
// is the series' last and some last value is NaN; writes the last values
// to `state` then.
template <typename... Pass>
bool pool_columns(std::tuple<Pass...>& passes, const TreePowers& powers, unsigned level,
                  std::size_t first, std::size_t count, bool last, double (&low)[kWidth],
                  Record& record, PoolAccumulators& acc, double* state) {
  double low_row[kPoolBlock * kWidth];
  fill_low_row(low, powers.table, level, first, count, low_row);
  record_low(low_row, low, count, record);
  const Parent top{0, level - kLaneBits, {low_row, first}};
  unsigned index = 0;
  std::apply([&](auto&... pass) {
    (pass.template walk<true>(top, powers, first + 1, first + 1 + count,
                              RecordColumns{record.vector(record.first[index++]), kPoolBlock}),
     ...);
  }, passes);
  if (last) {
    for (unsigned k = 0; k < record.vectors; ++k) {
      store_lanes<kWidth>(state + record.at[k], record.vector(k)[count - 1]);
    }
    if (any_nan(state, std::size_t{1} << level)) return false;
  }
  pool_record(record, count, static_cast<double>(first + 1), acc);
  return true;
}

// stream_signature's walk, the powers made kStreamBlock increments at a
// time and the columns pooled kPoolBlock at a time, once every pass has
// walked them. A word's value, once NaN, stays NaN (NaN plus anything is
// NaN), so the pools take no NaN unless some last value is one: then this
// returns false, for the pools to be made again with pool_step's choices
// for NaN.
template <typename... Pass>
bool pooled_stream(const std::vector<double>& x, unsigned level, PoolAccumulators& acc,
                   double* state) {
  std::tuple<Pass...> passes;
  double low[kWidth] = {1.0};
  double storage[kStreamBlock * kStreamedLevels + kPowerPadding];
  double spread[kSpreadPowers ? kStreamBlock * kKernelBudget * kWidth : 1];
  Record record;
  record.at[0] = 0;
  place_records(passes, {0, level - kLaneBits, {nullptr, 0}}, record);
  PowerTable block;
  block.level = level;
  const std::size_t increments = x.size() - 1;
  for (std::size_t first = 0; first < increments; first += kStreamBlock) {
    fill_powers(x, first, std::min(kStreamBlock, increments - first), storage, block);
    std::fill_n(storage + block.count * level, kPowerPadding, 0.0);  // read, never used
    spread_powers(block, spread);
    const TreePowers powers{block, spread};
    for (std::size_t at = first; at < first + block.count; at += kPoolBlock) {
      const std::size_t count = std::min(kPoolBlock, first + block.count - at);
      if (!pool_columns(passes, powers, level, at, count, at + count == increments, low, record,
                        acc, state)) {
        return false;
      }
    }
  }
  std::copy_n(low, kWidth, state);
  acc.steps = static_cast<double>(increments);
  return true;
}

}  // namespace
}  // namespace vector_tree

unsigned pooled_walk_level() noexcept { return vector_tree::kStreamedLevels; }

bool pooled_walk(const std::vector<double>& x, unsigned level, PoolAccumulators& acc,
                 double* state) {
  using vector_tree::kLaneBits;
  if (level <= kLaneBits || level > pooled_walk_level() || x.size() < 2) return false;
  bool pooled = false;
  vector_tree::with_stream_passes(level, [&]<typename... Pass>(std::tuple<Pass...>) {
    pooled = vector_tree::pooled_stream<Pass...>(x, level, acc, state);
  });
  return pooled;
}

}  // namespace tevra::TEVRA_ISA
