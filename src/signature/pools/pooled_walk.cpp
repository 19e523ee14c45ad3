// pooled_walk: pools over time from the streamed walk of
// vector_tree_walk.h, which carries every word from column to column in the
// kernels' registers. For max and one ppv threshold, with four lanes (AVX2)
// or eight (AVX-512), the walk runs in passes of a few vectors whose
// accumulators stay in registers beside them (register_pooled): at most
// four vectors of four lanes, eight of eight; for any other pools, or two
// lanes, it records each pass's vectors over a block of columns and sweeps
// that record once per accumulator (pool_sweeps.h). Either way
// each lane takes pool_step's operations over the same values in order of
// t, so it gets the same bits.
// Compiled once per instruction set, as the walk is.
#include "signature/pools/pooled_walk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <vector>

#if defined(__AVX512F__)
#include <immintrin.h>
#endif

#include "signature/pools/pool_sweeps.h"
#include "signature/powers/power_table.h"
#include "signature/walk/vector_tree_walk.h"

namespace tevra::TEVRA_ISA {
namespace vector_tree {
namespace {

// Columns pooled at a time: the record of every vector over that many
// columns (at most 16 KB; 32 KB with eight lanes) stays in the first-level
// cache.
constexpr std::size_t kPoolBlock = kWidth == 8 ? 16 : 32;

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
  Record record;
  record.at[0] = 0;
  place_records(passes, {0, level - kLaneBits, {nullptr, 0}}, record);
  const std::size_t increments = x.size() - 1;
  const bool pooled = for_each_power_block(x, level, [&](const TreePowers& powers, std::size_t first) {
    const std::size_t end = first + powers.table.count;
    for (std::size_t at = first; at < end; at += kPoolBlock) {
      const std::size_t count = std::min(kPoolBlock, end - at);
      if (!pool_columns(passes, powers, level, at, count, at + count == increments, low, record,
                        acc, state)) {
        return false;
      }
    }
    return true;
  });
  if (!pooled) return false;
  std::copy_n(low, kWidth, state);
  acc.steps = static_cast<double>(increments);
  return true;
}

#if !defined(TEVRA_PLAIN_LANES) && ((defined(__AVX__) && TEVRA_TREE_WIDTH == 4) || TEVRA_TREE_WIDTH == 8)
// Pools taken in registers, column by column, beside the kernels that make
// the values: the max (kMax, no value NaN) and the count above the one
// threshold (kAbove) of the K vectors of one pass, their accumulators'
// entries at[k].
template <unsigned K, bool kMax, bool kAbove>
struct RegisterPools {
  using Mask = decltype(Vec{} > Vec{});
  Vec high[K];
  Mask below[K];
  Vec b[K];

  template <unsigned J>
  void take(std::integral_constant<unsigned, J>, const Vec& v) {
    if constexpr (kMax) high[J] = where_greater(v, high[J], v, high[J]);
    if constexpr (kAbove) count_above(below[J], v, b[J]);
  }

  // below -= 1 in the lanes where v > b (false where either is NaN): with
  // AVX-512, a compare into a mask register and a masked subtract, one
  // instruction fewer than adding the compare's -1 lanes.
  static void count_above(Mask& below, const Vec& v, const Vec& b) {
#if defined(__AVX512F__)
    if constexpr (kWidth == 8) {
      const __mmask8 up = _mm512_cmp_pd_mask(__m512d(v), __m512d(b), _CMP_GT_OQ);
      below = Mask(_mm512_mask_sub_epi64(__m512i(below), up, __m512i(below), _mm512_set1_epi64(1)));
      return;
    }
#endif
    below += v > b;
  }
  void next() {}

  void load(const PoolAccumulators& acc, const std::size_t* at) {
    for (unsigned k = 0; k < K; ++k) {
      if constexpr (kMax) high[k] = load_lanes<kWidth>(acc.max + at[k]);
      if constexpr (kAbove) b[k] = load_lanes<kWidth>(acc.threshold + at[k]), below[k] = Mask{};
    }
  }
  void store(const PoolAccumulators& acc, const std::size_t* at) const {
    for (unsigned k = 0; k < K; ++k) {
      if constexpr (kMax) store_lanes<kWidth>(acc.max + at[k], high[k]);
      if constexpr (kAbove) add_counts<kWidth>(acc.above + at[k], below[k]);
    }
  }
};

// A pass of the register-pooled walk, its parent (an index of
// StageParents), the buffer of the rows it writes, if any, and its pools.
template <class Pass, unsigned kParent, bool kMax, bool kAbove, unsigned kRows = 0>
struct Stage {
  static constexpr unsigned kParentIndex = kParent;
  static constexpr unsigned kRowBuffer = kRows;
  Pass pass;
  RegisterPools<Pass::kAll, kMax, kAbove> pools;
  std::size_t at[Pass::kAll];
};

// The stages of each level, by the level of the tree of vectors (the
// level less kLaneBits), for kernels of budget 3 at least: passes of at
// most four vectors, whose pools then stay in the 16 registers with their
// values (with_wide_stages takes tree levels 3 to 5 for eight lanes). At
// tree level 4, vector 0's first child (budget 3, eight vectors) becomes a
// row, whose children are walked after it. The parents are those of
// StageParents.
template <bool kMax, bool kAbove, class F>
bool with_narrow_stages(unsigned tree_level, F&& f) {
  using std::tuple;
  switch (tree_level) {
    case 1: return f(tuple<Stage<KernelPass<0>, 0, kMax, kAbove>>{});
    case 2: return f(tuple<Stage<KernelPass<1, 0>, 0, kMax, kAbove>>{});
    case 3:
      return f(tuple<Stage<KernelPass<2>, 0, kMax, kAbove>,
                     Stage<KernelPass<1, 0>, 0, kMax, kAbove>>{});
    case 4:
      return f(tuple<Stage<RowsAndKernels<1, 1, 0>, 0, kMax, kAbove>,
                     Stage<KernelPass<2>, 0, kMax, kAbove>,
                     Stage<KernelPass<2>, 1, kMax, kAbove>,
                     Stage<KernelPass<1, 0>, 1, kMax, kAbove>>{});
    default: return false;
  }
}

// The stages of tree levels 3 to 5 with eight lanes, whose 32 registers
// hold passes of up to eight vectors and their pools (a little faster than
// four, measured): at tree level 4 a row as above; at tree level 5 (level
// 8), vector 0's first two children (rows 0 and 1 of buffer 0) and its
// first child's first child (buffer 1).
template <bool kMax, bool kAbove, class F>
bool with_wide_stages(unsigned tree_level, F&& f) {
  using std::tuple;
  switch (tree_level) {
    case 3: return f(tuple<Stage<KernelPass<2, 1, 0>, 0, kMax, kAbove>>{});
    case 4:
      return f(tuple<Stage<RowsAndKernels<1, 2, 1, 0>, 0, kMax, kAbove>,
                     Stage<KernelPass<2, 1, 0>, 1, kMax, kAbove>>{});
    case 5:
      return f(tuple<Stage<RowsAndKernels<2, 1, 0>, 0, kMax, kAbove>,
                     Stage<KernelPass<2>, 0, kMax, kAbove>,
                     Stage<RowsAndKernels<1, 2, 1, 0>, 1, kMax, kAbove, 1>,
                     Stage<KernelPass<2, 1, 0>, 3, kMax, kAbove>,
                     Stage<KernelPass<2, 1, 0>, 2, kMax, kAbove>>{});
    default: return false;
  }
}

template <bool kMax, bool kAbove, class F>
bool with_stages(unsigned level, F&& f) {
  const unsigned tree_level = level - kLaneBits;
  if constexpr (kWidth == 8) {
    if (tree_level >= 3) return with_wide_stages<kMax, kAbove>(tree_level, f);
  }
  return with_narrow_stages<kMax, kAbove>(tree_level, f);
}

// Doubles from one row of a stage's buffer to the next: a block's columns
// and the one before them.
constexpr std::size_t kRowStride = (kStreamBlock + 1) * kWidth;

// The parents of the stages over a block from column `first` on: vector 0
// (its row of powers), its first child (row 0 of buffer 0), its second
// (row 1 of buffer 0) and its first child's first (row 0 of buffer 1);
// the buffers of the rows, kRowStride doubles a row.
struct StageParents {
  Parent of[4];
  double* rows[2];
};

// Bytes that the rows keep, modulo 4 KB, after the powers that every stage
// reads column by column (beside vector 0's row, which lies as they do at
// level 8): the first two rows 1 KB on, the third 2.5 KB on. A load whose
// address matches a store of a few columns before in its low 12 bits
// waits for that store (4K aliasing), which the stages' row stores would
// otherwise meet wherever the stack happened to put their buffers (about 5%
// of a level-8 call on an AMD EPYC, measured).
constexpr std::size_t kPage = 4096, kRowsAfterPowers = 1024, kThirdRowAfterPowers = 2560;

// Doubles that hold the rows at any placement.
constexpr std::size_t kRowRoom = 3 * kRowStride + 2 * kPage / sizeof(double);

// Places the rows of `parents` in `room` (kRowRoom doubles) at those
// distances from `powers`, column 0 of each +0.0.
void place_rows(double* room, const double* powers, StageParents& parents) {
  const auto after = [powers](double* from, std::size_t distance) {
    const std::uintptr_t to = reinterpret_cast<std::uintptr_t>(powers) + distance;
    return from + (to - reinterpret_cast<std::uintptr_t>(from)) % kPage / sizeof(double);
  };
  double* first = after(room, kRowsAfterPowers);
  double* second = after(first + 2 * kRowStride, kThirdRowAfterPowers);
  parents.of[1].row.data = first;
  parents.of[2].row.data = first + kRowStride;
  parents.of[3].row.data = second;
  parents.rows[0] = first;
  parents.rows[1] = second;
  // Column 0 of every row is +0.0; the stages write every later column of
  // their rows before their children read it, so only that column is set.
  for (double* row : {first, first + kRowStride, second}) std::fill_n(row, kWidth, 0.0);
}

// Pools vector 0 over columns first + 1 .. first + count (see record_low)
// in `pools`, bound to its entries, as a stage's pools take their vectors.
template <class Pools>
void pool_low(const double* low_row, const double (&low)[kWidth], std::size_t count, Pools& pools) {
  constexpr std::integral_constant<unsigned, 0> kVector0;
  for (std::size_t c = 0; c + 1 < count; ++c) pools.take(kVector0, load_lanes<kWidth>(low_row + (c + 1) * kWidth));
  pools.take(kVector0, load_lanes<kWidth>(low));
}

// Binds each stage's pools to the accumulators of its vectors.
template <typename... S>
void bind_stages(std::tuple<S...>& stages, const StageParents& parents, const PoolAccumulators& acc) {
  std::apply([&](auto&... stage) {
    [[maybe_unused]] const auto bind = [&](auto& one) {
      using Pass = decltype(one.pass);
      for (unsigned k = 0; k < Pass::kAll; ++k) {
        one.at[k] = Pass::vector_of(parents.of[one.kParentIndex], k) * kWidth;
      }
      one.pools.load(acc, one.at);
    };
    (bind(stage), ...);
  }, stages);
}

// Walks every stage over columns first + 1 .. first + count, in order (the
// row before its children), and carries the row's last column over.
template <typename... S>
void walk_stages(std::tuple<S...>& stages, const StageParents& parents, const TreePowers& powers,
                 std::size_t first, std::size_t count) {
  std::apply([&](auto&... stage) {
    [[maybe_unused]] const auto walk = [&](auto& one) {
      using One = std::remove_cvref_t<decltype(one)>;
      one.pass.rows = parents.rows[One::kRowBuffer];
      one.pass.row_stride = kRowStride;
      one.pass.row_origin = first;
      const Parent& parent = parents.of[One::kParentIndex];
      one.pass.template walk<One::kParentIndex == 0>(parent, powers, first + 1, first + 1 + count,
                                                       one.pools);
    };
    (walk(stage), ...);
  }, stages);
  std::apply([&](auto&... stage) {
    [[maybe_unused]] const auto carry = [&](auto& one) {
      using One = std::remove_cvref_t<decltype(one)>;
      for (unsigned r = 0; r < decltype(one.pass)::kRowCount; ++r) {
        double* row = parents.rows[One::kRowBuffer] + r * kRowStride;
        std::copy_n(row + count * kWidth, kWidth, row);
      }
    };
    (carry(stage), ...);
  }, stages);
}

// Writes every stage's last values to `state` and returns whether none is
// NaN; if so, writes the stages' pools to the accumulators.
template <typename... S>
bool finish_stages(const std::tuple<S...>& stages, unsigned level, const PoolAccumulators& acc,
                   double* state) {
  std::apply([&](const auto&... stage) {
    [[maybe_unused]] const auto last = [&](const auto& one) {
      using Pass = std::remove_cvref_t<decltype(one.pass)>;
      Pass::for_each_vector(one.pass.sums, one.pass.states,
                            [&](auto k, const Vec& v) { store_lanes<kWidth>(state + one.at[k], v); });
    };
    (last(stage), ...);
  }, stages);
  if (any_nan(state, std::size_t{1} << level)) return false;
  std::apply([&](const auto&... stage) { (stage.pools.store(acc, stage.at), ...); }, stages);
  return true;
}

// pooled_stream with the pools of `stages` in registers, for pool lists of
// max and one ppv at most (the end needs no accumulator): kMax and kAbove
// as for the stages, whose pools those of vector 0 are too.
template <bool kMax, bool kAbove, typename... S>
bool register_pooled(const std::vector<double>& x, unsigned level, std::tuple<S...> stages,
                     PoolAccumulators& acc, double* state) {
  double low[kWidth] = {1.0};
  double low_row[kStreamBlock * kWidth];
  double room[kRowRoom];  // the rows, placed at the first block
  const unsigned budget = level - kLaneBits;  // vector 0's, at least 1
  const unsigned below = std::max(budget, 2u) - 2;
  StageParents parents{{{0, budget, {low_row, 0}},
                        {child_vector(0, 1), budget - 1, {nullptr, 0}},
                        {child_vector(0, 2), below, {nullptr, 0}},
                        {child_vector(child_vector(0, 1), 1), below, {nullptr, 0}}},
                       {nullptr, nullptr}};
  bind_stages(stages, parents, acc);
  RegisterPools<1, kMax, kAbove> low_pools;
  const std::size_t low_entry = 0;
  low_pools.load(acc, &low_entry);
  const std::size_t increments = x.size() - 1;
  for_each_power_block(x, level, [&](const TreePowers& powers, std::size_t first) {
    const std::size_t count = powers.table.count;
    if (first == 0) place_rows(room, powers.table.values, parents);
    fill_low_row(low, powers.table, level, first, count, low_row);
    pool_low(low_row, low, count, low_pools);
    for (Parent& parent : parents.of) parent.row.origin = first;
    walk_stages(stages, parents, powers, first, count);
    return true;
  });
  std::copy_n(low, kWidth, state);
  acc.steps = static_cast<double>(increments);
  if (!finish_stages(stages, level, acc, state)) return false;
  low_pools.store(acc, &low_entry);
  return true;
}

static_assert(kKernelBudget >= 3, "the stages take kernels of budget 3");

// Whether the pools of `acc` are those that register_pooled keeps: max and
// one ppv threshold together, or no accumulator at all (the end alone).
// Other lists take the record, which costs a little more but keeps the
// variants' code small.
bool register_pools_suit(const PoolAccumulators& acc) {
  const bool high = acc.max != nullptr, above = acc.above != nullptr && acc.thresholds == 1;
  const bool others = acc.min != nullptr || acc.sum != nullptr || acc.argmax != nullptr ||
                      acc.run != nullptr;
  return !others && (high == above) && (acc.above == nullptr || above);
}

// register_pooled where it applies: returns true and sets `pooled` to its
// result then.
bool try_register_pooled(const std::vector<double>& x, unsigned level, PoolAccumulators& acc,
                         double* state, bool& pooled) {
  if (!register_pools_suit(acc)) return false;
  const auto run = [&]<bool kPools>() {
    return with_stages<kPools, kPools>(level, [&](auto stages) {
      pooled = register_pooled<kPools, kPools>(x, level, stages, acc, state);
      return true;
    });
  };
  return acc.max != nullptr ? run.template operator()<true>() : run.template operator()<false>();
}
#endif

}  // namespace
}  // namespace vector_tree

LevelRange pooled_walk_levels() noexcept {
  // Below, vector 0 would hold lanes of words heavier than the level.
  return {vector_tree::kLaneBits + 1, vector_tree::kStreamedLevels};
}

bool pooled_walk(const std::vector<double>& x, unsigned level, PoolAccumulators& acc,
                 double* state) {
  const LevelRange levels = pooled_walk_levels();
  if (level < levels.first || level > levels.last || x.size() < 2) return false;
  bool pooled = false;
#if !defined(TEVRA_PLAIN_LANES) && ((defined(__AVX__) && TEVRA_TREE_WIDTH == 4) || TEVRA_TREE_WIDTH == 8)
  if (vector_tree::try_register_pooled(x, level, acc, state, pooled)) return pooled;
#endif
  vector_tree::with_stream_passes(level, [&]<typename... Pass>(std::tuple<Pass...>) {
    pooled = vector_tree::pooled_stream<Pass...>(x, level, acc, state);
  });
  return pooled;
}

}  // namespace tevra::TEVRA_ISA
