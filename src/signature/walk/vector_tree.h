// The walk over the word tree in whole vectors: of eight doubles with
// AVX-512, four with AVX2, two with SSE2 and NEON.
//
// Number the words by reversed code: index i is reverse_word(code). A word
// of weight w with index i gains a last letter e at index 2^(w+e-1) + i, so
// the low bits of an index hold the word's first letters and the high bits
// its last ones. Vector V holds the kWidth words with indices kWidth * V ..
// kWidth * V + kWidth - 1. For V >= 1 they have one weight, end alike and
// differ only in which of the weights 1 .. kLaneBits their first letters
// pass through (with four lanes, say, 3, 1 2, 2 1 and 1 1 1), so
// extending them all by a letter e is one multiply by a broadcast pow(z, e)
// and one add, lane by lane, from vector V to vector V + 2^(bw(V) + e - 1)
// (bw: bit width):
// the vectors form a word tree of their own, of level `level - kLaneBits`,
// over which every lane computes exactly the scalar recurrence. Only the
// children of vector 0 (the empty word and the kWidth - 1 shortest words,
// computed one by one) need a different power in each lane.
//
// Vectors whose vector budget (how much the tree can still grow below them)
// is at most kKernelBudget are finished in registers, each with all its
// descendants, reading only their parent's row; larger ones are stored as
// rows of kWidth doubles per column, their children being built from them.
#ifndef TEVRA_SIGNATURE_WALK_VECTOR_TREE_H_
#define TEVRA_SIGNATURE_WALK_VECTOR_TREE_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <tuple>
#include <utility>
#include <vector>

#if defined(__AVX__)
#include <immintrin.h>
#endif

#include "signature/variants/lanes.h"
#include "signature/powers/power_table.h"
#include "signature/variants/variant_functions.h"  // for TEVRA_ISA, WalkScratch
#include "signature/variants/variant_buffer.h"
#include "signature/core/word_code.h"

namespace tevra::TEVRA_ISA::vector_tree {

// Doubles per vector (TEVRA_TREE_WIDTH): the width of the target's
// registers. A build with TEVRA_WIDE_VECTORS (lanes.h) takes the AVX-512
// shape (eight doubles, kernels of budget 4, broadcast powers) on any
// target.
#if defined(__AVX512F__) || defined(TEVRA_WIDE_VECTORS)
#define TEVRA_TREE_WIDTH 8
#elif defined(__AVX__)
#define TEVRA_TREE_WIDTH 4
#else
#define TEVRA_TREE_WIDTH 2
#endif
inline constexpr unsigned kWidth = TEVRA_TREE_WIDTH;
inline constexpr unsigned kLaneBits = std::bit_width(kWidth) - 1;

// Largest vector budget finished in registers: a vector of budget B and its
// descendants are 2^B vectors, which with the powers they read must fit
// the register file (16 registers with AVX2 and SSE2, 32 with AVX-512 and
// on aarch64).
#if defined(__aarch64__) || TEVRA_TREE_WIDTH == 8
inline constexpr unsigned kKernelBudget = 4;
#else
inline constexpr unsigned kKernelBudget = 3;
#endif

// Whether the kernels read their descendants' factors from powers spread
// over whole vectors (see ColumnPowers) rather than broadcasting each power:
// only SSE2, which has no broadcasting load, so that each broadcast is a
// shuffle (with AVX2 the spread table measured slower: more bytes loaded).
#if TEVRA_TREE_WIDTH == 2 && (defined(__x86_64__) || defined(__i386__) || defined(_M_X64))
inline constexpr bool kSpreadPowers = true;
#else
inline constexpr bool kSpreadPowers = false;
#endif

// Doubles readable past the end of a power table that the walk reads.
inline constexpr unsigned kPowerPadding = kWidth;

using Vec = LanesOf<kWidth>;

// Running sums of a vector and its descendants: element j is the vector
// C + (j << bw(C)), so element 0 is the vector itself.
template <unsigned B>
using KernelState = std::array<Vec, (1u << B)>;

// Number of letters of the shortest word of vector V (lane 0).
inline unsigned first_letters(WordCode vector) {
  return static_cast<unsigned>(std::popcount(vector));
}

namespace detail {

// Exponent and source of descendant j >= 1 within a kernel: j's top bit is
// its last letter.
constexpr unsigned source_of(unsigned j) { return j - std::bit_floor(j); }
constexpr unsigned exponent_of(unsigned j) {
  return static_cast<unsigned>(std::bit_width(j) - std::bit_width(source_of(j)));
}

// The factor of the child with exponent e of vector 0, lane by lane: lane l
// holds the word of index l, whose weight is bit_width(l).
inline Vec top_factor(const double* power, unsigned e) {
  return [&]<unsigned... L>(std::integer_sequence<unsigned, L...>) {
    // Whole-vector load, then a shuffle; lane L needs pow(z, e + kLaneBits
    // - bit_width(L)), element kLaneBits - bit_width(L) of the load.
    const Vec lanes = load_lanes<kWidth>(power + (e - 1));
    return Vec{lanes[kLaneBits - std::bit_width(L)]...};
  }(std::make_integer_sequence<unsigned, kWidth>{});
}

// The product that extends vector `parent` (its previous column `above`) by
// a letter e. Lane 0 of vector 0 is the empty word: its child is a
// one-letter word, which adds the power alone.
template <bool kTop>
inline Vec child_product(const double* power, unsigned e, const Vec& above) {
  if constexpr (kTop) {
    const Vec factor = top_factor(power, e);
    Vec product = factor * above;
#if TEVRA_TREE_WIDTH == 4 && defined(__AVX__) && !defined(TEVRA_PLAIN_LANES)
    // One blend: GCC compiles the lane assignment below, for 256 bits, to
    // an extract, a move and an insert.
    return _mm256_blend_pd(product, factor, 0b0001);
#elif TEVRA_TREE_WIDTH == 8 && defined(__AVX512F__) && !defined(TEVRA_PLAIN_LANES)
    // One masked blend: lane 0 from the factor, the others from the product.
    return _mm512_mask_blend_pd(0b00000001, product, factor);
#else
    product[0] = factor[0];
    return product;
#endif
  } else {
    return broadcast<kWidth>(power[e - 1]) * above;
  }
}

// The scalar factor and source of lane l of the child with exponent e, for
// the checked columns.
template <bool kTop>
inline double child_factor(const double* power, unsigned e, unsigned l) {
  return kTop ? power[e + kLaneBits - std::bit_width(l) - 1] : power[e - 1];
}

}  // namespace detail

// The powers of one increment as the kernels read them: power[e - 1] is
// pow(z, e) and, where kSpreadPowers, spread holds pow(z, e) in every lane
// of vector e - 1 for e = 1 .. kKernelBudget (the descendants' factors).
struct ColumnPowers {
  const double* power;
  const double* spread;
};

// pow(z, e) in every lane, for a descendant within a kernel.
inline Vec descendant_factor(const ColumnPowers& column, unsigned e) {
  if constexpr (kSpreadPowers) {
    return load_lanes<kWidth>(column.spread + (e - 1) * kWidth);
  } else {
    return broadcast<kWidth>(column.power[e - 1]);
  }
}

// One column of a kernel: descendants from the last down, each reading its
// source before the source is updated, then the vector itself.
template <unsigned B, bool kTop>
inline void kernel_column(KernelState<B>& v, const ColumnPowers& column, unsigned e, const Vec& above) {
  using detail::exponent_of;
  using detail::source_of;
  constexpr unsigned kLast = (1u << B) - 1;
  [&]<unsigned... J>(std::integer_sequence<unsigned, J...>) {
    ((v[kLast - J] = descendant_factor(column, exponent_of(kLast - J)) * v[source_of(kLast - J)] +
                     v[kLast - J]),
     ...);
  }(std::make_integer_sequence<unsigned, kLast>{});
  const double* power = column.power;
  v[0] = detail::child_product<kTop>(power, e, above) + v[0];
}

// The same column entry by entry, leaving alone every word with more letters
// than `t` (not written yet: it stays +0.0). Needed only where a power is
// infinite or NaN, or when rounding toward -infinity; see walk_columns.
template <unsigned B, bool kTop>
void kernel_column_checked(KernelState<B>& v, const double* power, unsigned e, const Vec& above,
                           unsigned letters, std::size_t t) {
#if defined(__clang__)
  // The entries skipped here must not be computed at all, not even to be
  // thrown away: their products may be inf * 0, which traps where the
  // caller unmasked invalid, and -0.0 + +0.0 is -0.0 when rounding down.
#pragma clang fp exceptions(strict)
#endif
  for (unsigned j = (1u << B); j-- > 0;) {
    for (unsigned l = 0; l < kWidth; ++l) {
      const unsigned word_letters = letters + static_cast<unsigned>(std::popcount(j) + std::popcount(l));
      if (word_letters > t) continue;
      if (j != 0) {
        v[j][l] = power[detail::exponent_of(j) - 1] * v[detail::source_of(j)][l] + v[j][l];
      } else if (kTop && l == 0) {
        v[0][0] = detail::child_factor<kTop>(power, e, 0) + v[0][0];
      } else {
        v[0][l] = detail::child_factor<kTop>(power, e, l) * above[l] + v[0][l];
      }
    }
  }
}

// Writes the last values of a kernel's vectors to result[code - 1].
template <unsigned B>
void store_kernel(const KernelState<B>& v, WordCode vector, double* result) {
  const unsigned shift = static_cast<unsigned>(std::bit_width(vector));
  for (unsigned j = 0; j < (1u << B); ++j) {
    const WordCode index = (vector + (WordCode{j} << shift)) * kWidth;
    for (unsigned l = 0; l < kWidth; ++l) result[reverse_word(index + l) - 1] = v[j][l];
  }
}

}  // namespace tevra::TEVRA_ISA::vector_tree

#endif  // TEVRA_SIGNATURE_WALK_VECTOR_TREE_H_
