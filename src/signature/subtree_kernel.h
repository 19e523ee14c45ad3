// Register kernels for the bottom of the word tree. A word with budget B
// (level minus its weight) has 2^B - 1 descendants; with B small they all fit
// in registers and are filled in one pass down the series, without storing
// any row, because only their last columns are part of the result.
#ifndef TEVRA_SIGNATURE_SUBTREE_KERNEL_H_
#define TEVRA_SIGNATURE_SUBTREE_KERNEL_H_

#include <array>
#include <cstddef>

#include "signature/power_table.h"
#include "signature/word_code.h"

namespace tevra {

// Largest budget handled by a register kernel.
inline constexpr unsigned kMaxKernelBudget = 4;

// Where a subtree hangs: the word's code (0 for the empty word), its number
// of letters, and its row (the running sums down the series; unused for the
// empty word, whose row is 1.0 everywhere).
struct SubtreeRoot {
  WordCode code;
  std::size_t letters;
  const double* row;
};

namespace detail {

// Shape of the descendants with relative codes 1 .. 2^B - 1: for each, the
// relative code of its parent (0 for the root itself), its last exponent,
// and its depth below the root (its number of letters).
template <unsigned B>
struct SubtreeShape {
  static constexpr unsigned kSize = 1u << B;
  std::array<unsigned, kSize> parent{};
  std::array<unsigned, kSize> exponent{};
  std::array<unsigned, kSize> depth{};
};

template <unsigned B>
constexpr SubtreeShape<B> make_subtree_shape() {
  SubtreeShape<B> shape;
  for (unsigned c = 1; c < shape.kSize; ++c) {
    shape.parent[c] = static_cast<unsigned>(parent_code(c));
    shape.exponent[c] = last_exponent(c);
    shape.depth[c] = letter_count(c);
  }
  return shape;
}

// One column: every descendant deeper than `reached` letters is not yet
// written (it is checked only while kRamp). Reads the previous column only.
template <unsigned B, bool kEmptyRoot, bool kRamp>
inline void subtree_column(double* value, const double* powers, double above,
                           unsigned reached) {
  static constexpr SubtreeShape<B> kShape = make_subtree_shape<B>();
  double old[kShape.kSize];
  old[0] = above;
#pragma GCC unroll 64
  for (unsigned c = 1; c < kShape.kSize; ++c) old[c] = value[c];
#pragma GCC unroll 64
  for (unsigned c = 1; c < kShape.kSize; ++c) {
    if (kRamp && kShape.depth[c] > reached) continue;
    const double power = powers[kShape.exponent[c] - 1];
    if (kEmptyRoot && kShape.parent[c] == 0) {
      value[c] = power + old[c];
    } else {
      value[c] = power * old[kShape.parent[c]] + old[c];
    }
  }
}

}  // namespace detail

// Writes to result[code - 1] the values of all 2^B - 1 descendants of `root`
// over a series of `columns` points. Each value is the recurrence's running
// sum, evaluated in the same order of operations. Precondition: `result`
// covers every descendant's code.
template <unsigned B, bool kEmptyRoot>
void finish_subtree(const SubtreeRoot& root, const PowerTable& powers,
                    std::size_t columns, double* result) {
  static constexpr unsigned kSize = 1u << B;
  double value[kSize] = {};
  std::size_t t = root.letters + 1;
  // A descendant with d letters more than the root is first written at
  // column root.letters + d; before that it stays +0.0.
  for (; t < columns && t < root.letters + B; ++t) {
    const double above = kEmptyRoot ? 1.0 : root.row[t - 1];
    detail::subtree_column<B, kEmptyRoot, true>(
        value, powers_of(powers, t - 1), above, static_cast<unsigned>(t - root.letters));
  }
  for (; t < columns; ++t) {
    const double above = kEmptyRoot ? 1.0 : root.row[t - 1];
    detail::subtree_column<B, kEmptyRoot, false>(value, powers_of(powers, t - 1), above, B);
  }
  for (unsigned c = 1; c < kSize; ++c) result[concatenate(root.code, c) - 1] = value[c];
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_SUBTREE_KERNEL_H_
