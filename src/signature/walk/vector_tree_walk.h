// fill_signature over the tree of vectors of vector_tree.h: the rows of the
// vectors too large for the kernels, filled depth first, and the kernels
// that finish every other vector in registers.
#ifndef TEVRA_SIGNATURE_WALK_VECTOR_TREE_WALK_H_
#define TEVRA_SIGNATURE_WALK_VECTOR_TREE_WALK_H_

#include <algorithm>
#include <cstddef>
#include <numeric>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "signature/powers/power_table.h"
#include "signature/variants/variant_functions.h"
#include "signature/variants/variant_buffer.h"
#include "signature/walk/vector_tree.h"
#include "signature/core/word_code.h"

namespace tevra::TEVRA_ISA::vector_tree {

// Where a vector's row is: column t at data[(t - origin) * kWidth].
struct VectorRow {
  const double* data;
  std::size_t origin;
  const double* at(std::size_t t) const { return data + (t - origin) * kWidth; }
};

// A vector of the tree, its row and its vector budget.
struct Parent {
  WordCode vector;
  unsigned budget;
  VectorRow row;
};

// The child of `vector` with last letter e (see vector_tree.h).
inline WordCode child_vector(WordCode vector, unsigned e) {
  return vector + (WordCode{1} << (std::bit_width(vector) + e - 1));
}

// Whether the first columns must be computed entry by entry: where a power
// is infinite or NaN, or when rounding toward -infinity, a word not written
// yet would otherwise turn from +0.0 into NaN or -0.0.
inline bool needs_checked_ramp(const PowerTable& powers) {
  return !powers.all_finite || powers.rounding_down;
}

// The powers of a walk: the table of every exponent and, where
// kSpreadPowers, each increment's first kKernelBudget powers spread over
// whole vectors (see ColumnPowers).
struct TreePowers {
  const PowerTable& table;
  const double* spread;  // kKernelBudget vectors per increment, from table.first on
  ColumnPowers column(std::size_t i) const {
    if constexpr (kSpreadPowers) {
      return {powers_of(table, i), spread + (i - table.first) * kKernelBudget * kWidth};
    } else {
      return {powers_of(table, i), nullptr};
    }
  }
};

// Doubles of the spread powers of `increments` increments.
inline std::size_t spread_size(std::size_t increments) {
  return kSpreadPowers ? increments * kKernelBudget * kWidth : 0;
}

// Spreads the powers of increments table.first .. + count - 1 into `spread`
// where kSpreadPowers.
inline void spread_powers(const PowerTable& table, double* spread) {
  if (!kSpreadPowers) return;
  const unsigned exponents = std::min<unsigned>(kKernelBudget, static_cast<unsigned>(table.level));
  for (std::size_t i = 0; i < table.count; ++i) {
    const double* power = table.values + i * table.level;
    for (unsigned e = 0; e < exponents; ++e) {
      store_lanes<kWidth>(spread + (i * kKernelBudget + e) * kWidth, broadcast<kWidth>(power[e]));
    }
  }
}

// One column of the rows of the children with exponents 1 .. W of a
// parent: each sum is extended from `above`, then stored at `at` (column t
// of the first row), row_stride doubles apart. With kChecked, words not
// written yet at column t are left alone.
template <unsigned W, bool kTop, bool kChecked>
inline void row_column(Vec* sums, const double* power, const Vec& above, unsigned letters,
                       std::size_t t, double* at, std::size_t row_stride) {
#if defined(__clang__)
  // Skipped words must not be computed even to be thrown away (see
  // kernel_column_checked).
#pragma clang fp exceptions(strict)
#endif
#pragma GCC unroll 8
  for (unsigned j = 0; j < W; ++j) {
    if constexpr (kChecked) {
      for (unsigned l = 0; l < kWidth; ++l) {
        if (letters + static_cast<unsigned>(std::popcount(l)) > t) continue;
        const double factor = detail::child_factor<kTop>(power, 1 + j, l);
        sums[j][l] = kTop && l == 0 ? factor + sums[j][l] : factor * above[l] + sums[j][l];
      }
    } else {
      sums[j] = detail::child_product<kTop>(power, 1 + j, above) + sums[j];
    }
    store_lanes<kWidth>(at + j * row_stride, sums[j]);
  }
}

// What a walk does with nothing but the walk: no look at its columns.
struct NoObserver {
  template <unsigned K>
  void take(std::integral_constant<unsigned, K>, const Vec&) {}
  void next() {}
};

// The kernels of some children of one parent, with budgets B..., carried
// down the series together (independent additions keep the pipelines
// busy), and the rows of its first kRows children, too few to fill the
// pipelines by themselves.
template <unsigned kRows, unsigned... B>
struct RowsAndKernels {
  static constexpr unsigned kRowCount = kRows;
  static constexpr unsigned kSums = kRows > 0 ? kRows : 1;  // no zero-length array

  static constexpr unsigned kVectors = ((1u << B) + ... + 0u);  // the kernels' vectors
  static constexpr unsigned kAll = kRows + kVectors;            // for_each_vector's

  std::tuple<KernelState<B>...> states{};
  Vec sums[kSums] = {};
  double* rows = nullptr;  // kRows rows, row_stride doubles apart
  std::size_t row_stride = 0;
  std::size_t row_origin = 0;  // column t of a row at (t - row_origin) * kWidth

  // The first vector of state I in the order of for_each_vector.
  static constexpr unsigned first_of(std::size_t i) {
    constexpr unsigned kSizes[] = {(1u << B)..., 0u};
    unsigned first = kRows;
    for (std::size_t j = 0; j < i; ++j) first += kSizes[j];
    return first;
  }

  // Calls f(k, v) for every vector v of the pass, k a
  // std::integral_constant counting them: the rows' running sums first,
  // then the kernels' vectors, state by state (see vector_of).
  template <class F>
  static void for_each_vector(const Vec* row_sums, const std::tuple<KernelState<B>...>& kernels,
                              F&& f) {
    [&]<unsigned... R>(std::integer_sequence<unsigned, R...>) {
      (f(std::integral_constant<unsigned, R>{}, row_sums[R]), ...);
    }(std::make_integer_sequence<unsigned, kRows>{});
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (for_each_of<first_of(I)>(std::get<I>(kernels), f), ...);
    }(std::index_sequence_for<decltype(B)...>{});
  }

  template <unsigned kFirst, std::size_t N, class F>
  static void for_each_of(const std::array<Vec, N>& v, F& f) {
    [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) {
      (f(std::integral_constant<unsigned, kFirst + J>{}, v[J]), ...);
    }(std::make_integer_sequence<unsigned, static_cast<unsigned>(N)>{});
  }

  // Columns begin .. end - 1; `observer` takes every vector after each
  // column (take(k, v) for each, then next()), from a local copy that the
  // compiler can keep in registers too.
  template <bool kTop, bool kChecked, class Observer>
  void advance(const Parent& parent, const TreePowers& powers, std::size_t begin, std::size_t end,
               Observer& observer) {
    const unsigned letters = first_letters(parent.vector) + 1;
    auto local = states;  // copies the compiler can keep in registers
    Observer watch = observer;
    Vec local_sums[kSums];
    std::copy(sums, sums + kSums, local_sums);
    for (std::size_t t = begin; t < end; ++t) {
      const ColumnPowers column = powers.column(t - 1);
      const Vec above = load_lanes<kWidth>(parent.row.at(t - 1));
      if constexpr (kRows > 0) {
        row_column<kRows, kTop, kChecked>(local_sums, column.power, above, letters, t,
                                          rows + (t - row_origin) * kWidth, row_stride);
      }
      [&]<std::size_t... I>(std::index_sequence<I...>) {
        if constexpr (kChecked) {
          (kernel_column_checked<B, kTop>(std::get<I>(local), column.power, parent.budget - B, above,
                                          letters, t),
           ...);
        } else {
          (kernel_column<B, kTop>(std::get<I>(local), column, parent.budget - B, above), ...);
        }
      }(std::index_sequence_for<decltype(B)...>{});
      if constexpr (!std::is_same_v<Observer, NoObserver>) {
        for_each_vector(local_sums, local, [&](auto k, const Vec& v) { watch.take(k, v); });
        watch.next();
      }
    }
    states = local;
    observer = watch;
    std::copy(local_sums, local_sums + kSums, sums);
  }

  // Columns begin .. end - 1, the first ones checked where needed, each
  // shown to `observer` (as advance does).
  template <bool kTop, class Observer = NoObserver>
  void walk(const Parent& parent, const TreePowers& powers, std::size_t begin, std::size_t end,
            Observer&& observer = {}) {
    constexpr unsigned kDeepest = std::max({B...});
    const std::size_t start = first_letters(parent.vector) + 1;
    const std::size_t ramp_end = std::clamp<std::size_t>(start + kDeepest + kLaneBits, begin, end);
    if (needs_checked_ramp(powers.table) && begin < ramp_end) {
      advance<kTop, true>(parent, powers, begin, ramp_end, observer);
      begin = ramp_end;
    }
    advance<kTop, false>(parent, powers, begin, end, observer);
  }

  // The vector of the tree that vector k of for_each_vector is: row j is
  // child j + 1 of the parent; element j of the kernel of `root` is root +
  // (j << bw(root)).
  static WordCode vector_of(const Parent& parent, unsigned k) {
    if (k < kRows) return child_vector(parent.vector, k + 1);
    WordCode found = 0;
    unsigned first = kRows;
    const auto visit = [&](unsigned budget) {
      const unsigned size = 1u << budget;
      if (k >= first && k < first + size) {
        const WordCode root = child_vector(parent.vector, parent.budget - budget);
        found = root + (WordCode{k - first} << std::bit_width(root));
      }
      first += size;
    };
    (visit(B), ...);
    return found;
  }

  void store(const Parent& parent, double* result) const {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (store_kernel<B>(std::get<I>(states), child_vector(parent.vector, parent.budget - B), result), ...);
    }(std::index_sequence_for<decltype(B)...>{});
  }
};

template <unsigned... B>
using KernelPass = RowsAndKernels<0, B...>;

// Runs `pass` over every column of the parent's children and stores them.
template <bool kTop, typename Pass>
void finish_pass(Pass pass, const Parent& parent, const TreePowers& powers, std::size_t columns,
                 double* result) {
  pass.template walk<kTop>(parent, powers, first_letters(parent.vector) + 1, columns);
  pass.store(parent, result);
}

// Rows of as many children at most are filled by the first kernel pass.
inline constexpr unsigned kMergedRows = 2;

// Calls f with the passes for the kernel children of a parent of `budget`
// (budgets min(budget - 1, kKernelBudget) down to 0): the largest kernel
// alone, the others together. The first pass also fills `row_count` <=
// kMergedRows rows of the first children at `rows`.
template <typename F>
void with_kernel_passes(unsigned budget, unsigned row_count, double* rows, std::size_t row_stride,
                        F&& f) {
  if (budget == 0) return;
  const unsigned largest = std::min(budget - 1, kKernelBudget);
  const auto first = [&]<unsigned... B>(RowsAndKernels<0, B...>) {
    const auto run = [&]<unsigned R>(RowsAndKernels<R, B...> pass) {
      pass.rows = rows;
      pass.row_stride = row_stride;
      f(pass);
    };
    switch (row_count) {
      case 0: return run(RowsAndKernels<0, B...>{});
      case 1: return run(RowsAndKernels<1, B...>{});
      default: return run(RowsAndKernels<2, B...>{});
    }
  };
  static_assert(kMergedRows == 2, "the first pass is listed for 0 to 2 rows");
  if (largest == kKernelBudget) {
    first(KernelPass<kKernelBudget>{});
    row_count = 0;
  }
  const auto rest = [&](auto pass) { return row_count == 0 ? f(pass) : first(pass); };
  switch (std::min(largest, kKernelBudget - 1)) {
    case 0: return rest(KernelPass<0>{});
    case 1: return rest(KernelPass<1, 0>{});
    case 2: return rest(KernelPass<2, 1, 0>{});
    default:
      if constexpr (kKernelBudget >= 4) return rest(KernelPass<3, 2, 1, 0>{});
      return;
  }
}
static_assert(kKernelBudget == 3 || kKernelBudget == 4, "the pass lists cover budgets 3 and 4");

// Fills the rows of the children with exponents first .. first + W - 1 of
// `parent` over columns begin .. end - 1, from the running sums `sums`.
template <unsigned W, bool kTop, bool kChecked>
void advance_rows(Vec (&sums)[W], const Parent& parent, const PowerTable& powers, unsigned first,
                  double* rows, std::size_t row_stride, std::size_t begin, std::size_t end) {
  const unsigned letters = first_letters(parent.vector) + 1;
  Vec local[W];
  std::copy(sums, sums + W, local);
  for (std::size_t t = begin; t < end; ++t) {
    const Vec above = load_lanes<kWidth>(parent.row.at(t - 1));
    // Exponents first .. first + W - 1 are 1 .. W of the shifted powers.
    row_column<W, kTop, kChecked>(local, powers_of(powers, t - 1) + (first - 1), above, letters, t,
                                  rows + t * kWidth, row_stride);
  }
  std::copy(local, local + W, sums);
}

template <unsigned W, bool kTop>
void fill_rows(const Parent& parent, const PowerTable& powers, unsigned first, double* rows,
               std::size_t row_stride, std::size_t columns) {
  Vec sums[W] = {};
  std::size_t begin = first_letters(parent.vector) + 1;
  const std::size_t ramp_end = std::clamp<std::size_t>(begin + kLaneBits, begin, columns);
  if (needs_checked_ramp(powers) && begin < ramp_end) {
    advance_rows<W, kTop, true>(sums, parent, powers, first, rows, row_stride, begin, ramp_end);
    begin = ramp_end;
  }
  advance_rows<W, kTop, false>(sums, parent, powers, first, rows, row_stride, begin, columns);
}

template <bool kTop>
void fill_rows_chunk(const Parent& parent, const PowerTable& powers, unsigned first, unsigned count,
                     double* rows, std::size_t row_stride, std::size_t columns) {
  switch (count) {
    case 1: return fill_rows<1, kTop>(parent, powers, first, rows, row_stride, columns);
    case 2: return fill_rows<2, kTop>(parent, powers, first, rows, row_stride, columns);
    case 3: return fill_rows<3, kTop>(parent, powers, first, rows, row_stride, columns);
    case 4: return fill_rows<4, kTop>(parent, powers, first, rows, row_stride, columns);
    case 5: return fill_rows<5, kTop>(parent, powers, first, rows, row_stride, columns);
    case 6: return fill_rows<6, kTop>(parent, powers, first, rows, row_stride, columns);
    case 7: return fill_rows<7, kTop>(parent, powers, first, rows, row_stride, columns);
    default: return fill_rows<8, kTop>(parent, powers, first, rows, row_stride, columns);
  }
}

// Writes a vector's value at column `last` to result[code - 1]: +0.0 when
// no column of its row was written.
inline void store_row(const double* row, WordCode vector, std::size_t start, std::size_t last,
                      double* result) {
  for (unsigned l = 0; l < kWidth; ++l) {
    result[reverse_word(vector * kWidth + l) - 1] = start <= last ? row[last * kWidth + l] : 0.0;
  }
}

// The rows available to a walk: row r at elements + r * stride.
struct Rows {
  double* elements;
  std::size_t stride;
  std::size_t columns;
};

// Depth first below `parent`: its children too large for a kernel get rows
// first_row .. (filled in one sweep per eight, or by the first kernel pass
// when there are at most kMergedRows of them), the others finish in
// kernels, then each large child is expanded from the last exponent down,
// reusing the rows of the children after it, which are finished by then.
template <bool kTop>
void expand(const Parent& parent, const TreePowers& powers, const Rows& rows, std::size_t first_row,
            double* result) {
  const unsigned expanded = parent.budget > kKernelBudget + 1 ? parent.budget - kKernelBudget - 1 : 0;
  double* own = rows.elements + first_row * rows.stride;
  const bool merged = expanded <= kMergedRows;
  for (unsigned first = 1; !merged && first <= expanded; first += 8) {
    fill_rows_chunk<kTop>(parent, powers.table, first, std::min(8u, expanded - first + 1),
                          own + (first - 1) * rows.stride, rows.stride, rows.columns);
  }
  with_kernel_passes(parent.budget, merged ? expanded : 0, own, rows.stride, [&](auto pass) {
    finish_pass<kTop>(pass, parent, powers, rows.columns, result);
  });
  const std::size_t start = first_letters(parent.vector) + 1;
  for (unsigned e = 1; e <= expanded; ++e) {
    store_row(own + (e - 1) * rows.stride, child_vector(parent.vector, e), start, rows.columns - 1,
              result);
  }
  for (unsigned e = expanded; e >= 1; --e) {
    const Parent child{child_vector(parent.vector, e), parent.budget - e,
                       {own + (e - 1) * rows.stride, 0}};
    expand<false>(child, powers, rows, first_row + e, result);
  }
}

// Advances word l of vector 0 (index l, 1 <= l < kWidth) by one
// increment, from the old value of its source (value[0] is the empty word,
// 1.0). With kChecked, a word heavier than `level` or not written yet at
// column t is left alone.
template <unsigned L, bool kChecked>
inline void advance_low_word(double (&value)[kWidth], const double* power, unsigned level,
                             std::size_t t) {
#if defined(__clang__)
#pragma clang fp exceptions(strict)  // skipped words are not computed at all
#endif
  constexpr unsigned kSource = detail::source_of(L);
  constexpr unsigned kExponent = detail::exponent_of(L);
  if (kChecked && (std::bit_width(L) > level || static_cast<unsigned>(std::popcount(L)) > t)) return;
  const double factor = power[kExponent - 1];
  value[L] = kSource == 0 ? factor + value[L] : factor * value[kSource] + value[L];
}

// The words of vector 0 but the empty word, advanced to column t, the last
// first so that each reads its source's old value. Unchecked only where
// every word weighs at most `level` and has been written (t > kLaneBits).
inline void advance_low(double (&value)[kWidth], const double* power, unsigned level, std::size_t t) {
  const bool checked = level <= kLaneBits || t <= kLaneBits;
  [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
    if (checked) {
      (advance_low_word<kWidth - 1 - I, true>(value, power, level, t), ...);
    } else {
      (advance_low_word<kWidth - 1 - I, false>(value, power, level, t), ...);
    }
  }(std::make_integer_sequence<unsigned, kWidth - 1>{});
}

// Writes vector 0 to `to`, lane by lane, so that `value` can stay in
// registers.
inline void store_low_column(const double (&value)[kWidth], double* to) {
#pragma GCC unroll 4
  for (unsigned l = 0; l < kWidth; ++l) to[l] = value[l];
}

// Writes vector 0 at columns first .. first + count - 1 to `row`, from
// `value` at column first, advancing it over increments first .. first +
// count - 1 (whose powers `powers` holds): `value` ends at column first +
// count.
inline void fill_low_row(double (&value)[kWidth], const PowerTable& powers, unsigned level,
                         std::size_t first, std::size_t count, double* row) {
  for (std::size_t c = 0; c < count; ++c) {
    store_low_column(value, row + c * kWidth);
    advance_low(value, powers_of(powers, first + c), level, first + c + 1);
  }
}

inline void store_low(const double (&value)[kWidth], unsigned level, double* result) {
  for (unsigned l = 1; l < kWidth; ++l) {
    if (static_cast<unsigned>(std::bit_width(l)) <= level) result[reverse_word(l) - 1] = value[l];
  }
}

// Increments per block when the powers are made block by block.
inline constexpr std::size_t kStreamBlock = 256;

// Levels up to this one are streamed: vector 0 has no child too large for
// a kernel.
inline constexpr unsigned kStreamedLevels = kLaneBits + kKernelBudget + 1;

// Calls f(powers, first) for increments first .. first + powers.table.count
// - 1 of x, kStreamBlock at a time, with their powers (and spread powers)
// made for that block alone, until f returns false; returns whether every
// block was given.
template <typename F>
bool for_each_power_block(const std::vector<double>& x, unsigned level, F&& f) {
  double storage[kStreamBlock * kStreamedLevels + kPowerPadding];
  double spread[kSpreadPowers ? kStreamBlock * kKernelBudget * kWidth : 1];
  PowerTable block;
  block.level = level;
  const std::size_t increments = x.size() - 1;
  for (std::size_t first = 0; first < increments; first += kStreamBlock) {
    fill_powers(x, first, std::min(kStreamBlock, increments - first), storage, block);
    std::fill_n(storage + block.count * level, kPowerPadding, 0.0);  // read, never used
    spread_powers(block, spread);
    if (!f(TreePowers{block, spread}, first)) return false;
  }
  return true;
}

// The whole signature when every child of vector 0 fits a kernel: only
// vector 0 and the kernels' state go from column to column, so the powers
// and vector 0's row are made one block of increments at a time.
template <typename... Pass>
void stream_signature(const std::vector<double>& x, unsigned level, double* result) {
  const unsigned tree_level = level > kLaneBits ? level - kLaneBits : 0;
  std::tuple<Pass...> passes;
  double low[kWidth] = {1.0};
  double low_row[kStreamBlock * kWidth];
  for_each_power_block(x, level, [&](const TreePowers& powers, std::size_t first) {
    const std::size_t count = powers.table.count;
    fill_low_row(low, powers.table, level, first, count, low_row);
    const Parent top{0, tree_level, {low_row, first}};
    std::apply([&](auto&... pass) { (pass.template walk<true>(top, powers, first + 1, first + 1 + count), ...); },
               passes);
    return true;
  });
  store_low(low, level, result);
  const Parent top{0, tree_level, {low_row, 0}};
  std::apply([&](const auto&... pass) { (pass.store(top, result), ...); }, passes);
}

// Calls f(std::tuple<Pass...>{}) with the kernel passes that walk every
// child of vector 0 at a level of at most kStreamedLevels (no child too
// large for a kernel), largest first.
template <typename F>
void with_stream_passes(unsigned level, F&& f) {
  switch (level > kLaneBits ? level - kLaneBits : 0) {
    case 0: return f(std::tuple<>{});
    case 1: return f(std::tuple<KernelPass<0>>{});
    case 2: return f(std::tuple<KernelPass<1, 0>>{});
    case 3: return f(std::tuple<KernelPass<2, 1, 0>>{});
    case 4:
      if constexpr (kKernelBudget == 3) {
        return f(std::tuple<KernelPass<3>, KernelPass<2, 1, 0>>{});
      } else {
        return f(std::tuple<KernelPass<3, 2, 1, 0>>{});
      }
    default:
      if constexpr (kKernelBudget >= 4) return f(std::tuple<KernelPass<4>, KernelPass<3, 2, 1, 0>>{});
      return;
  }
}

inline void stream_small_signature(const std::vector<double>& x, unsigned level, double* result) {
  with_stream_passes(level, [&]<typename... Pass>(std::tuple<Pass...>) {
    stream_signature<Pass...>(x, level, result);
  });
}

// fill_signature of variant_functions.h.
inline void fill_signature(const std::vector<double>& x, unsigned level, double* result,
                           WalkScratch& scratch) {
  if (level <= kStreamedLevels) return stream_small_signature(x, level, result);
  const std::size_t increments = x.size() - 1;
  const std::size_t columns = x.size();
  // Every power is written before it is read; the padding is read, never
  // used.
  resize_shared(scratch.powers, increments * level + kPowerPadding);
  std::fill_n(scratch.powers.end() - kPowerPadding, kPowerPadding, 0.0);
  PowerTable powers;
  powers.level = level;
  fill_powers(x, 0, increments, scratch.powers.data(), powers);
  const unsigned tree_level = level - kLaneBits;
  // Row 0 is vector 0; the expanded vectors reuse rows 1 and up.
  const std::size_t row_count = 1 + (tree_level - kKernelBudget - 1);
  const std::size_t stride = columns * kWidth;
  resize_shared(scratch.table.elements, row_count * stride);
  double* low_row = scratch.table.elements.data();
  double low[kWidth] = {1.0};
  fill_low_row(low, powers, level, 0, increments, low_row);
  store_low_column(low, low_row + increments * kWidth);
  store_low(low, level, result);
  resize_shared(scratch.spread, spread_size(increments));
  spread_powers(powers, scratch.spread.data());
  const Rows rows{scratch.table.elements.data(), stride, columns};
  expand<true>({0, tree_level, {low_row, 0}}, {powers, scratch.spread.data()}, rows, 1, result);
}

}  // namespace tevra::TEVRA_ISA::vector_tree

#endif  // TEVRA_SIGNATURE_WALK_VECTOR_TREE_WALK_H_
