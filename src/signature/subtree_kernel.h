// Kernels for the bottom of the word tree. A word with budget B (level minus
// its weight) has 2^B - 1 descendants; for small B their running sums fit in
// a few vector registers and are carried down the series together, without
// storing any row, because only their last values are part of the result.
//
// The state is indexed by the code of the *reversed* relative word: the
// descendant (u1, ..., uj) of the root sits at index code(uj, ..., u1), and
// index 0 holds the root's own value. Extending a word u of weight w by a
// letter e then moves it from index i in [2^(w-1), 2^w) to 2^(e+w-1) + i,
// so for each k the entries [2^(k-1), 2^k) are updated from the entries
// [0, 2^(k-1)) in one contiguous sweep whose multiplier is constant on each
// block [2^(w-1), 2^w): pow(z, k - w). Those sweeps vectorize directly: a
// block at least kLanes long is whole vectors times one broadcast power,
// and the entries below kLanes share vector 0.
#ifndef TEVRA_SIGNATURE_SUBTREE_KERNEL_H_
#define TEVRA_SIGNATURE_SUBTREE_KERNEL_H_

#include <array>
#include <bit>
#include <cstddef>
#include <utility>

#include "signature/lanes.h"
#include "signature/variant_functions.h"  // for TEVRA_ISA
#include "signature/word_code.h"

// Everything here is compiled separately for each instruction set, so it
// lives in that variant's namespace.
namespace tevra::TEVRA_ISA {

// Largest budget handled by a kernel.
inline constexpr unsigned kMaxKernelBudget = 7;

// Doubles readable past the end of a power table that the kernels read.
inline constexpr unsigned kPowerPadding = kLanes;

namespace detail {

// Sweeps 1 .. kLowBits stay inside vector 0.
inline constexpr unsigned kLowBits = std::bit_width(kLanes) - 1;

// Entry i >= 1 of vector 0 is updated from entry i minus its top bit.
constexpr unsigned low_source(unsigned i) { return i - std::bit_floor(i); }

// Exponent of the power that multiplies the source of entry i >= 1.
constexpr unsigned low_exponent(unsigned i) {
  return static_cast<unsigned>(std::bit_width(i) - std::bit_width(low_source(i)));
}

}  // namespace detail

// The powers of one increment as the kernels read them: power[e - 1] is
// pow(z, e); low[i] multiplies the source of entry i of vector 0 (lane 0 is
// a placeholder); head[k], for k > kLowBits, multiplies entries 0 ..
// kLanes - 1 in sweep k: lane i is pow(z, k - bit_width(i)).
struct ColumnPowers {
  const double* power;
  Lanes low;
  Lanes head[kMaxKernelBudget + 1];
};

// The kernels' view of the powers of one increment, for budgets up to
// `budget` (powers above it are never used). Precondition: kLanes doubles
// can be read from every position of power[0 .. budget - 1] on, which holds
// when the table has kPowerPadding readable doubles after its last row.
inline ColumnPowers column_powers(const double* power, unsigned budget) {
  using detail::kLowBits;
  using detail::low_exponent;
  ColumnPowers column{power, {}, {}};
  [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
    // Whole-vector loads, then a shuffle: cheaper than lane-by-lane inserts.
    const Lanes first = load_lanes(power);
    // (lane 0 is never read back, so any power will do there)
    column.low = Lanes{first[I == 0 ? 0 : low_exponent(I) - 1]...};
    for (unsigned k = kLowBits + 1; k <= budget; ++k) {
      // lanes[j] is pow(z, k - kLowBits + j), and lane I needs k - bit_width(I)
      const Lanes lanes = load_lanes(power + (k - kLowBits - 1));
      column.head[k] = Lanes{lanes[kLowBits - std::bit_width(I)]...};
    }
  }(std::make_integer_sequence<unsigned, kLanes>{});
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

// Running sums of the descendants of one root (see top): entry i is lane
// i % kLanes of vector i / kLanes. Entry 0 is the root's entry of the
// previous column, set at the start of each column.
template <unsigned B>
struct SubtreeState {
  static constexpr unsigned kVectors = B > detail::kLowBits ? (1u << B) / kLanes : 1;
  std::array<Lanes, kVectors> v = {};
};

namespace detail {

// Sweep K > kLowBits: vectors [Q0, 2 Q0) from vectors [0, Q0), Q0 = 2^(K-1)
// / kLanes. Vector 0's multipliers differ by lane; vector S >= 1 lies in one
// block and is multiplied by pow(z, K - bit_width(S * kLanes)).
template <unsigned K, bool kEmptyRoot, std::size_t V>
inline void sweep(std::array<Lanes, V>& v, const ColumnPowers& column) {
  constexpr unsigned kFirst = (1u << (K - 1)) / kLanes;
  [&]<unsigned... S>(std::integer_sequence<unsigned, S...>) {
    ((v[kFirst + 1 + S] =
          broadcast(column.power[K - std::bit_width((S + 1) * kLanes) - 1]) * v[1 + S] +
          v[kFirst + 1 + S]),
     ...);
  }(std::make_integer_sequence<unsigned, kFirst - 1>{});
  Lanes products = column.head[K] * v[0];
  if constexpr (kEmptyRoot) products[0] = column.head[K][0];  // the root's entry is 1
  v[kFirst] = products + v[kFirst];
}

// Sweeps kLowBits .. 1, all inside vector 0, from its previous values.
template <bool kEmptyRoot>
inline Lanes sweep_low(const Lanes& low, const ColumnPowers& column) {
  return [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
    Lanes products = column.low * Lanes{low[low_source(I)]...};
    if constexpr (kEmptyRoot) {
      // Sources equal to the root (lanes 1, 2, 4, ...) add the power itself.
      ((std::has_single_bit(I) ? (products[I] = column.low[I], 0) : 0), ...);
    }
    return products + low;
  }(std::make_integer_sequence<unsigned, kLanes>{});
}

// One column of the recurrence for every descendant, from the previous
// column's values; `above` is the root's entry of that column. Sweeps run
// from k = B down, so each reads entries not yet updated.
template <unsigned B, bool kEmptyRoot>
inline void subtree_column(SubtreeState<B>& state, const ColumnPowers& column, double above) {
  state.v[0][0] = above;
  if constexpr (B > kLowBits) {
    [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
      (sweep<B - I, kEmptyRoot>(state.v, column), ...);
    }(std::make_integer_sequence<unsigned, B - kLowBits>{});
  }
  state.v[0] = sweep_low<kEmptyRoot>(state.v[0], column);
}

// The same column with every entry checked: a descendant with more than
// `reached` letters below the root is not written yet. Needed only where a
// power is infinite or NaN, or when rounding toward -infinity, because
// otherwise the unchecked update of an unwritten entry adds +-0.0 to +0.0
// and leaves it +0.0.
template <unsigned B, bool kEmptyRoot>
void subtree_column_checked(SubtreeState<B>& state, const ColumnPowers& column, double above,
                            unsigned reached) {
#if defined(__clang__)
  // The entries skipped here must not be computed at all, not even to be
  // thrown away (clang would otherwise compute every entry and blend): their
  // products may be inf * 0, which traps where the caller unmasked invalid,
  // and -0.0 + +0.0 is -0.0 when rounding down.
#pragma clang fp exceptions(strict)
#endif
  double value[SubtreeState<B>::kVectors * kLanes];
  for (unsigned q = 0; q < state.v.size(); ++q) store_lanes(value + q * kLanes, state.v[q]);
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
  for (unsigned q = 0; q < state.v.size(); ++q) state.v[q] = load_lanes(value + q * kLanes);
}

// Forward code of the relative word stored at each index.
template <unsigned B>
constexpr std::array<WordCode, (1u << B)> make_forward_codes() {
  std::array<WordCode, (1u << B)> forward{};
  for (WordCode index = 1; index < (WordCode{1} << B); ++index) forward[index] = reverse_word(index);
  return forward;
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
    const double value = state.v[index / kLanes][index % kLanes];
    result[concatenate(root.code, kForward[index]) - 1] = value;
  }
}

}  // namespace tevra::TEVRA_ISA

#endif  // TEVRA_SIGNATURE_SUBTREE_KERNEL_H_
