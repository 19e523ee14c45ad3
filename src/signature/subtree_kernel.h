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
// pow(z, e), and head[k] holds the multipliers of entries 0 .. 3 of sweep k,
// {pow(z, k), pow(z, k - 1), pow(z, k - 2), pow(z, k - 2)}, for k >= 3.
struct ColumnPowers {
  const double* power;
  Lanes head[kMaxKernelBudget + 1];
};

// The kernels' view of the powers of one increment, for budgets up to `budget`.
inline ColumnPowers column_powers(const double* power, unsigned budget) {
  ColumnPowers column{power, {}};
  for (unsigned k = 3; k <= budget; ++k) {
    column.head[k] = Lanes{power[k - 1], power[k - 2], power[k - 3], power[k - 3]};
  }
  return column;
}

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

// Sweep k of one column, entries below 4 (multipliers differ per entry).
template <unsigned K, bool kEmptyRoot>
inline void sweep_head(double* value, const ColumnPowers& column) {
  constexpr unsigned half = 1u << (K - 1);
  double* out = value + half;
  const double* power = column.power;
  if constexpr (half >= 4) {
    const double first = power[K - 1] + out[0];
    store_lanes(out, column.head[K] * load_lanes(value) + load_lanes(out));
    if (kEmptyRoot) out[0] = first;
  } else {
    for (unsigned j = half; j-- > 0;) {
      const double multiplier = power[K - std::bit_width(j) - 1];
      out[j] = kEmptyRoot && j == 0 ? multiplier + out[0] : multiplier * value[j] + out[j];
    }
  }
}

// One column of the recurrence for every descendant, from the previous
// column's values; value[0] must hold the root's entry of that column.
// Sweeps run from k = B down, so each reads entries not yet updated.
template <unsigned B, bool kEmptyRoot>
inline void subtree_column(double* value, const ColumnPowers& column) {
  [&]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
    (([&] {
       constexpr unsigned k = B - I;
       double* out = value + (1u << (k - 1));
       for (unsigned w = 3; w < k; ++w) {
         const Lanes multiplier = Lanes{} + column.power[k - w - 1];
#pragma GCC unroll 16
         for (unsigned j = 1u << (w - 1); j < (1u << w); j += 4) {
           store_lanes(out + j, multiplier * load_lanes(value + j) + load_lanes(out + j));
         }
       }
       sweep_head<k, kEmptyRoot>(value, column);
     }()),
     ...);
  }(std::make_integer_sequence<unsigned, B>{});
}

// The same column with every entry checked: a descendant with more than
// `reached` letters below the root is not written yet. Needed only where a
// power is infinite or NaN, because otherwise the unchecked update of an
// unwritten entry adds +-0.0 to +0.0 and leaves it +0.0.
template <unsigned B, bool kEmptyRoot>
void subtree_column_checked(double* value, const ColumnPowers& column, unsigned reached) {
  for (unsigned k = B; k >= 1; --k) {
    const unsigned half = 1u << (k - 1);
    for (unsigned j = half; j-- > 0;) {
      if (static_cast<unsigned>(std::popcount(half + j)) > reached) continue;
      const double multiplier = column.power[k - std::bit_width(j) - 1];
      value[half + j] = kEmptyRoot && j == 0 ? multiplier + value[half]
                                             : multiplier * value[j] + value[half + j];
    }
  }
}

}  // namespace detail

// Where a subtree hangs: the word's code (0 for the empty word), its number
// of letters, and its row of running sums (unused for the empty word, whose
// entries are all 1.0).
struct SubtreeRoot {
  WordCode code;
  std::size_t letters;
  const double* row;
};

// Running sums of the descendants of one root, 2^B entries (see top).
template <unsigned B>
struct SubtreeState {
  alignas(64) double value[1u << B] = {};
};

// Advances `state` to column t, reading the root's entry of column t - 1.
// `reached` is t minus the root's letters; entries deeper than that are not
// written yet, which matters only when `checked`.
template <unsigned B, bool kEmptyRoot>
inline void advance_subtree(SubtreeState<B>& state, const SubtreeRoot& root,
                            const ColumnPowers& column, std::size_t t, bool checked,
                            unsigned reached) {
  state.value[0] = kEmptyRoot ? 1.0 : root.row[t - 1];
  if (checked) {
    detail::subtree_column_checked<B, kEmptyRoot>(state.value, column, reached);
  } else {
    detail::subtree_column<B, kEmptyRoot>(state.value, column);
  }
}

// Writes each descendant's last value to result[code - 1].
template <unsigned B>
void store_subtree(const SubtreeState<B>& state, const SubtreeRoot& root, double* result) {
  static constexpr auto kForward = detail::make_forward_codes<B>();
  for (unsigned index = 1; index < (1u << B); ++index) {
    result[concatenate(root.code, kForward[index]) - 1] = state.value[index];
  }
}

}  // namespace tevra::TEVRA_ISA

#endif  // TEVRA_SIGNATURE_SUBTREE_KERNEL_H_
