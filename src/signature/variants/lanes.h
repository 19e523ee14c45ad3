// The lane type of the kernels: kLanes doubles operated on together, each
// lane computed with exactly the scalar operation (a multiply is rounded
// before the add that follows it; nothing is fused). The width is a choice
// of the instruction set the translation unit is compiled for: eight lanes
// where 512-bit registers exist, four elsewhere. A build that defines
// TEVRA_WIDE_VECTORS takes AVX-512's widths (here and in vector_tree.h) on
// any target, whose compiler then splits each vector into the target's own
// registers: the tests build it to check those shapes' bits on processors
// without AVX-512.
//
// With GCC or clang the type is a vector extension type, which the compiler
// maps to the target's vector registers. Other compilers (MSVC), or any
// build that defines TEVRA_PLAIN_LANES, get a plain array with one loop per
// operation: the same scalar operations lane by lane, hence the same bits.
#ifndef TEVRA_SIGNATURE_VARIANTS_LANES_H_
#define TEVRA_SIGNATURE_VARIANTS_LANES_H_

#include <cstring>
#include <utility>

#include "signature/variants/variant_functions.h"  // for TEVRA_ISA

#if !defined(TEVRA_PLAIN_LANES) && !defined(__GNUC__) && !defined(__clang__)
#define TEVRA_PLAIN_LANES 1
#endif

namespace tevra::TEVRA_ISA {

#if defined(__AVX512F__) || defined(TEVRA_WIDE_VECTORS)
inline constexpr unsigned kLanes = 8;
#else
inline constexpr unsigned kLanes = 4;
#endif

#ifndef TEVRA_PLAIN_LANES

template <unsigned N>
struct VectorOf {
  typedef double type __attribute__((vector_size(8 * N)));
};

#else

template <unsigned N>
struct PlainLanes {
  double lane[N];

  double& operator[](unsigned i) { return lane[i]; }
  double operator[](unsigned i) const { return lane[i]; }
};

template <unsigned N>
inline PlainLanes<N> operator+(PlainLanes<N> a, const PlainLanes<N>& b) {
  for (unsigned i = 0; i < N; ++i) a.lane[i] = a.lane[i] + b.lane[i];
  return a;
}

template <unsigned N>
inline PlainLanes<N> operator*(PlainLanes<N> a, const PlainLanes<N>& b) {
  for (unsigned i = 0; i < N; ++i) a.lane[i] = a.lane[i] * b.lane[i];
  return a;
}

// A double with every lane: the discounts of semiring.h.
template <unsigned N>
inline PlainLanes<N> operator*(double a, PlainLanes<N> b) {
  for (unsigned i = 0; i < N; ++i) b.lane[i] = a * b.lane[i];
  return b;
}

template <unsigned N>
inline PlainLanes<N> operator-(PlainLanes<N> a, const PlainLanes<N>& b) {
  for (unsigned i = 0; i < N; ++i) a.lane[i] = a.lane[i] - b.lane[i];
  return a;
}

template <unsigned N>
inline PlainLanes<N> operator/(PlainLanes<N> a, const PlainLanes<N>& b) {
  for (unsigned i = 0; i < N; ++i) a.lane[i] = a.lane[i] / b.lane[i];
  return a;
}

template <unsigned N>
inline PlainLanes<N> operator-(PlainLanes<N> a, double b) {
  for (unsigned i = 0; i < N; ++i) a.lane[i] = a.lane[i] - b;
  return a;
}

// The tropical folds' choice (semiring.h), lane by lane.
template <bool kMax, unsigned N>
inline PlainLanes<N> choose(PlainLanes<N> p, PlainLanes<N> q) {
  for (unsigned i = 0; i < N; ++i) p.lane[i] = tevra::choose<kMax>(p.lane[i], q.lane[i]);
  return p;
}

template <unsigned N>
struct VectorOf {
  using type = PlainLanes<N>;
};

#endif

// N doubles operated on together.
template <unsigned N>
using LanesOf = typename VectorOf<N>::type;

// The kernels' default width.
using Lanes = LanesOf<kLanes>;

// Every lane set to `value`.
template <unsigned N = kLanes>
inline LanesOf<N> broadcast(double value) {
  return [value]<unsigned... I>(std::integer_sequence<unsigned, I...>) {
    return LanesOf<N>{(static_cast<void>(I), value)...};
  }(std::make_integer_sequence<unsigned, N>{});
}

// N doubles from `from`, which need not be aligned.
template <unsigned N = kLanes>
inline LanesOf<N> load_lanes(const double* from) {
  LanesOf<N> lanes;
  std::memcpy(&lanes, from, sizeof lanes);
  return lanes;
}

// Writes the lanes to N doubles at `to`, which need not be aligned.
template <unsigned N>
inline void store_lanes(double* to, const LanesOf<N>& lanes) {
  std::memcpy(to, &lanes, sizeof lanes);
}

inline void store_lanes(double* to, const Lanes& lanes) { store_lanes<kLanes>(to, lanes); }

// `yes` in the lanes where a > b, `no` in the others (where either is NaN
// too): the scalar a > b ? yes : no, lane by lane, for lanes of any width.
template <typename V>
inline V where_greater(const V& a, const V& b, const V& yes, const V& no) {
#ifndef TEVRA_PLAIN_LANES
  return a > b ? yes : no;
#else
  V out;
  for (unsigned i = 0; i < sizeof(V) / sizeof(double); ++i) out[i] = a[i] > b[i] ? yes[i] : no[i];
  return out;
#endif
}

}  // namespace tevra::TEVRA_ISA

#endif  // TEVRA_SIGNATURE_VARIANTS_LANES_H_
