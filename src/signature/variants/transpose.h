// Square transposes of vectors of doubles, for the compilers with vector
// extension types (GCC and clang): the rows of an N x N block, one vector
// each, become its columns. Moves only: every bit is kept.
#ifndef TEVRA_SIGNATURE_VARIANTS_TRANSPOSE_H_
#define TEVRA_SIGNATURE_VARIANTS_TRANSPOSE_H_

#include <cstdint>
#include <utility>

#include "signature/variants/variant_functions.h"  // for TEVRA_ISA

namespace tevra::TEVRA_ISA {

// N doubles in one vector, and N 64-bit integers (the comparisons' masks).
template <unsigned N>
struct BlockOf {
  typedef double type __attribute__((vector_size(8 * N)));
  typedef std::int64_t mask __attribute__((vector_size(8 * N)));
};

template <unsigned N>
using Block = typename BlockOf<N>::type;

namespace detail {

// Stage D of the transpose, on rows a (bit D of its index clear) and b (the
// row D further on): the D x D blocks off the diagonal are swapped, so that
// lane k of the first result is b[k - D] where bit D of k is set (a[k]
// elsewhere), and lane k of the second is a[k + D] where it is clear (b[k]
// elsewhere).
template <unsigned N, unsigned D, unsigned... K>
inline void swap_blocks(Block<N>& a, Block<N>& b, std::integer_sequence<unsigned, K...>) {
#if defined(__clang__)
  const Block<N> low = __builtin_shufflevector(a, b, ((K & D) ? N + K - D : K)...);
  const Block<N> high = __builtin_shufflevector(a, b, ((K & D) ? N + K : K + D)...);
#else
  using Mask = typename BlockOf<N>::mask;
  const Block<N> low = __builtin_shuffle(a, b, Mask{((K & D) ? N + K - D : K)...});
  const Block<N> high = __builtin_shuffle(a, b, Mask{((K & D) ? N + K : K + D)...});
#endif
  a = low;
  b = high;
}

template <unsigned N, unsigned D>
inline void transpose_stage(Block<N> (&rows)[N]) {
  for (unsigned i = 0; i < N; ++i) {
    if ((i & D) == 0) swap_blocks<N, D>(rows[i], rows[i + D], std::make_integer_sequence<unsigned, N>{});
  }
}

}  // namespace detail

// Transposes the N x N block whose row j is rows[j] (N a power of two up
// to 8): lane k of rows[j] becomes lane j of rows[k].
template <unsigned N>
inline void transpose(Block<N> (&rows)[N]) {
  static_assert(N == 2 || N == 4 || N == 8);
  if constexpr (N >= 8) detail::transpose_stage<N, 4>(rows);
  if constexpr (N >= 4) detail::transpose_stage<N, 2>(rows);
  detail::transpose_stage<N, 1>(rows);
}

}  // namespace tevra::TEVRA_ISA

#endif  // TEVRA_SIGNATURE_VARIANTS_TRANSPOSE_H_
