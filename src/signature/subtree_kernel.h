// Kernels for the bottom of the word tree. A word with budget B (level minus
// its weight) has 2^B - 1 descendants; for small B their running sums fit in
// one small array and are carried down the series together, without storing
// any row, because only their last values are part of the result.
//
// The array is indexed by the code of the *reversed* relative word: the
// descendant (u1, ..., uj) of the root sits at index code(uj, ..., u1), and
// index 0 holds the root's own value. Extending a word u of weight w by a
// letter e then moves it from index i in [2^(w-1), 2^w) to 2^(e+w-1) + i,
// so for each k the entries [2^(k-1), 2^k) are updated from the entries
// [0, 2^(k-1)) in one contiguous sweep whose multiplier is constant on each
// block [2^(w-1), 2^w): pow(z, k - w). Those sweeps vectorize directly.
#ifndef TEVRA_SIGNATURE_SUBTREE_KERNEL_H_
#define TEVRA_SIGNATURE_SUBTREE_KERNEL_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#include <utility>

#include "signature/power_table.h"
#include "signature/signature_walk.h"  // for TEVRA_ISA
#include "signature/word_code.h"

// Everything here is compiled separately for each instruction set, so it
// lives in that variant's namespace.
namespace tevra::TEVRA_ISA {

// Largest budget handled by a kernel.
inline constexpr unsigned kMaxKernelBudget = 7;

// Four doubles, each lane computed with exactly the scalar operations.
typedef double Lanes __attribute__((vector_size(32)));

// The powers of one increment as the kernels read them: power[e - 1] is
// pow(z, e); head[k] holds the multipliers of sources 0 .. 3 in sweep k,
// {pow(z, k), pow(z, k - 1), pow(z, k - 2), pow(z, k - 2)}, for k >= 3; and
// low those of entries 0 .. 3 themselves, {0, pow(z, 1), pow(z, 2), pow(z, 1)}.
struct ColumnPowers {
  const double* power;
  Lanes low;
  Lanes head[kMaxKernelBudget + 1];
};

// The kernels' view of the powers of one increment, for budgets up to `budget`.
inline ColumnPowers column_powers(const double* power, unsigned budget) {
  ColumnPowers column{power, Lanes{0.0, power[0], budget >= 2 ? power[1] : 0.0, power[0]}, {}};
  for (unsigned k = 3; k <= budget; ++k) {
    column.head[k] = Lanes{power[k - 1], power[k - 2], power[k - 3], power[k - 3]};
  }
  return column;
}

// Where a subtree hangs: the word's code (0 for the empty word), its number
// of letters, and its row of running sums (unused for the empty word, whose
// entries are all 1.0).
struct SubtreeRoot {
  WordCode code;
  std::size_t letters;
  const double* row;
};

// Running sums of the descendants of one root (see top). Entries 0 .. 3
// stay in `low`, a register, because they are written one lane at a time;
// a vector load of a freshly stored scalar would stall. Entries 4 and up are
// in `value`, always written and read as whole aligned lanes. Entries 0 .. 3
// of `value` are scratch for the checked column.
template <unsigned B>
struct SubtreeState {
  Lanes low = {};
  alignas(64) double value[B >= 2 ? (1u << B) : 4] = {};
};

namespace detail {

inline Lanes load_lanes(const double* from) {
  Lanes lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}

inline void store_lanes(double* to, Lanes lanes) { std::memcpy(to, &lanes, sizeof lanes); }

// Forward code of the relative word stored at each index.
template <unsigned B>
constexpr std::array<WordCode, (1u << B)> make_forward_codes() {
  std::array<WordCode, (1u << B)> forward{};
  for (WordCode index = 1; index < (WordCode{1} << B); ++index) {
    WordCode reversed = 0;
    for (WordCode rest = index; rest != 0; rest = parent_code(rest)) {
      reversed = concatenate(reversed, WordCode{1} << (last_exponent(rest) - 1));
    }
    forward[index] = reversed;
  }
  return forward;
}

// Sweep K over sources [2^(W-1), 2^W), W >= 3, multiplier pow(z, K - W).
template <unsigned K, unsigned W>
inline void sweep_block(double* value, const double* power) {
  double* out = value + (1u << (K - 1));
  const Lanes multiplier = Lanes{} + power[K - W - 1];
#pragma GCC unroll 16
  for (unsigned j = 1u << (W - 1); j < (1u << W); j += 4) {
    store_lanes(out + j, multiplier * load_lanes(value + j) + load_lanes(out + j));
  }
}

// Sweep K >= 3: entries [2^(K-1), 2^K) from sources [0, 2^(K-1)).
template <unsigned K, bool kEmptyRoot>
inline void sweep(double* value, Lanes low, const ColumnPowers& column) {
  [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
    (sweep_block<K, 3 + I>(value, column.power), ...);
  }(std::make_integer_sequence<unsigned, K - 3>{});
  double* out = value + (1u << (K - 1));
  const Lanes old = load_lanes(out);
  Lanes fresh = column.head[K] * low + old;
  if constexpr (kEmptyRoot) fresh[0] = column.power[K - 1] + old[0];  // the root's entry is 1
  store_lanes(out, fresh);
}

// Sweeps 2 and 1, entries 1 .. 3 of `low` from entries 0 and 1 (lane 0 of
// the result is meaningless; it is replaced by the root's next entry).
template <bool kEmptyRoot>
inline Lanes sweep_low(Lanes low, const ColumnPowers& column) {
  const Lanes products = column.low * Lanes{low[0], low[0], low[0], low[1]};
  if constexpr (kEmptyRoot) {
    // Entries 1 and 2 add the power itself: {_, p1, p2, p1 * low[1]}.
    return low + Lanes{0.0, column.low[1], column.low[2], products[3]};
  } else {
    return low + products;
  }
}

// One column of the recurrence for every descendant, from the previous
// column's values; `above` is the root's entry of that column. Sweeps run
// from k = B down, so each reads entries not yet updated.
template <unsigned B, bool kEmptyRoot>
inline void subtree_column(SubtreeState<B>& state, const ColumnPowers& column, double above) {
  Lanes low = state.low;
  low[0] = above;  // in a register: a scalar store here would stall the loads
  [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
    (sweep<B - I, kEmptyRoot>(state.value, low, column), ...);
  }(std::make_integer_sequence<unsigned, (B > 2 ? B - 2 : 0)>{});
  state.low = sweep_low<kEmptyRoot>(low, column);
}

// The same column with every entry checked: a descendant with more than
// `reached` letters below the root is not written yet. Needed only where a
// power is infinite or NaN, because otherwise the unchecked update of an
// unwritten entry adds +-0.0 to +0.0 and leaves it +0.0.
template <unsigned B, bool kEmptyRoot>
void subtree_column_checked(SubtreeState<B>& state, const ColumnPowers& column, double above,
                            unsigned reached) {
  double* value = state.value;
  store_lanes(value, state.low);
  value[0] = above;
  for (unsigned k = B; k >= 1; --k) {
    const unsigned half = 1u << (k - 1);
    for (unsigned j = half; j-- > 0;) {
      if (static_cast<unsigned>(std::popcount(half + j)) > reached) continue;
      const double multiplier = column.power[k - std::bit_width(j) - 1];
      value[half + j] = kEmptyRoot && j == 0 ? multiplier + value[half]
                                             : multiplier * value[j] + value[half + j];
    }
  }
  state.low = load_lanes(value);
}

}  // namespace detail

// Advances `state` to column t, reading the root's entry of column t - 1.
// With kChecked, `reached` is t minus the root's letters, and entries deeper
// than that are left unwritten.
template <unsigned B, bool kEmptyRoot, bool kChecked>
inline void advance_subtree(SubtreeState<B>& state, const SubtreeRoot& root,
                            const ColumnPowers& column, std::size_t t, unsigned reached) {
  const double above = kEmptyRoot ? 1.0 : root.row[t - 1];
  if constexpr (kChecked) {
    detail::subtree_column_checked<B, kEmptyRoot>(state, column, above, reached);
  } else {
    detail::subtree_column<B, kEmptyRoot>(state, column, above);
  }
}

// Writes each descendant's last value to result[code - 1].
template <unsigned B>
void store_subtree(const SubtreeState<B>& state, const SubtreeRoot& root, double* result) {
  static constexpr auto kForward = detail::make_forward_codes<B>();
  for (unsigned index = 1; index < (1u << B); ++index) {
    const double value = index < 4 ? state.low[index] : state.value[index];
    result[concatenate(root.code, kForward[index]) - 1] = value;
  }
}

}  // namespace tevra::TEVRA_ISA

#endif  // TEVRA_SIGNATURE_SUBTREE_KERNEL_H_
