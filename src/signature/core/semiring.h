// The semirings that words are summed in, one record of operations each,
// and the list of them that the code dispatches over.
//
// A word's value after t increments is fold(previous, extend(letter,
// prefix)), the letter's value being the extend of its channels' factors
// folded from the left. A new semiring is a struct of this shape, its value
// of the enum and its place in the list; nothing else names the semirings.
//
// Kernels take a semiring as an instance and call its members through it,
// so that a plain record (whose members are static) and Discounted, which
// carries a constant of the run, go through the same code.
#ifndef TEVRA_SIGNATURE_CORE_SEMIRING_H_
#define TEVRA_SIGNATURE_CORE_SEMIRING_H_

#include <cmath>
#include <cstdint>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

#if defined(__AVX__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace tevra {

// Names the semirings across the interpreter boundary.
enum class Semiring : std::uint8_t { kReal, kMaxPlus, kMinPlus, kBayesian };

// Sums of products, as tevra.compute: start +0.0, letter factor pow(z, e)
// (from the powers table), extend by multiplying, fold by adding.
struct RealSemiring {
  static constexpr Semiring kCode = Semiring::kReal;
  static constexpr const char* kName = "real";
  static constexpr double kStart = 0.0;
  static constexpr bool kUsesPowers = true;
  // The factor of exponent e of increment z: pow(z, e), read from the
  // increment's row of the powers table, or for an exponent beyond the
  // table (powers null; e >= 2) by one call of pow, which the table's
  // entries equal bit for bit.
  static double factor(const double* powers, double z, unsigned e) {
    return powers != nullptr ? powers[e - 1] : std::pow(z, static_cast<double>(e));
  }
  // The factor of exponent -e (e > 0): pow(z, -e), one call.
  static double negative_factor(double z, std::uint32_t e) {
    return std::pow(z, -static_cast<double>(e));
  }
  // letter * prefix, rounded once.
  template <typename V>
  static V extend(V letter, V prefix) {
    return letter * prefix;
  }
  // term + previous, rounded once.
  template <typename V>
  static V fold(V previous, V term) {
    return term + previous;
  }
  // The constant that discounts by exp(-alpha) per increment: exp(-alpha),
  // rounded once.
  static double discount_constant(double alpha) { return std::exp(-alpha); }
  // d * previous, rounded once.
  template <typename V>
  static V discount(V previous, double d) {
    return d * previous;
  }
};

// The best of a choice: q where q is better than p or NaN, else p (NaN
// itself when p is, since every comparison with NaN is false). Written
// without branches, so that a loop of them becomes compares and blends,
// for doubles and for GCC's vectors of them alike. Where the translation
// unit is compiled for AVX (AVX-512), vectors of four (eight) doubles take the processor's
// max (min), which is exactly q > p ? q : p (q < p ? q : p),
// and then q where q is NaN: the same bits with one instruction fewer on
// the chain of folds.
template <bool kMax, typename V>
inline V choose(V p, V q) {
#if defined(__AVX512F__) && (defined(__GNUC__) || defined(__clang__))
  if constexpr (sizeof(V) == 64 && !std::is_class_v<V>) {
    // The masked forms (every lane) name their source, where GCC 12 warns
    // of the unmasked ones' undefined one.
    const __m512d best = kMax ? _mm512_mask_max_pd(__m512d(q), 0xff, __m512d(q), __m512d(p))
                              : _mm512_mask_min_pd(__m512d(q), 0xff, __m512d(q), __m512d(p));
    return V(_mm512_mask_blend_pd(_mm512_cmp_pd_mask(__m512d(q), __m512d(q), _CMP_UNORD_Q), best,
                                  __m512d(q)));
  }
#endif
#if defined(__AVX__) && (defined(__GNUC__) || defined(__clang__))
  if constexpr (sizeof(V) == 32 && !std::is_class_v<V>) {
    const __m256d best = kMax ? _mm256_max_pd(__m256d(q), __m256d(p))
                              : _mm256_min_pd(__m256d(q), __m256d(p));
    return V(_mm256_blendv_pd(best, __m256d(q), _mm256_cmp_pd(__m256d(q), __m256d(q), _CMP_UNORD_Q)));
  }
#endif
  return ((kMax ? q > p : q < p) | (q != q)) ? q : p;  // NOLINT(misc-redundant-expression): a NaN test
}

// choose where q is known not to be NaN: q where q is better than p, else
// p (p itself when it is NaN), the same bits as choose then. Vectors of
// four (eight) doubles take the processor's max (min) alone where the
// translation unit is compiled for AVX (AVX-512), which is exactly q > p ?
// q : p (q < p ? q : p); anything else is choose itself.
template <bool kMax, typename V>
inline V choose_ordered(V p, V q) {
#if defined(__AVX512F__) && (defined(__GNUC__) || defined(__clang__))
  if constexpr (sizeof(V) == 64 && !std::is_class_v<V>) {
    // The masked forms, as in choose.
    return V(kMax ? _mm512_mask_max_pd(__m512d(q), 0xff, __m512d(q), __m512d(p))
                  : _mm512_mask_min_pd(__m512d(q), 0xff, __m512d(q), __m512d(p)));
  }
#endif
#if defined(__AVX__) && (defined(__GNUC__) || defined(__clang__))
  if constexpr (sizeof(V) == 32 && !std::is_class_v<V>) {
    return V(kMax ? _mm256_max_pd(__m256d(q), __m256d(p)) : _mm256_min_pd(__m256d(q), __m256d(p)));
  }
#endif
  return choose<kMax>(p, q);
}

// What max-plus and min-plus share: letter factor e * z, extend by adding,
// discount by subtracting alpha.
struct TropicalOperations {
  static constexpr bool kUsesPowers = false;
  // The factor of exponent e of increment z: e * z.
  static double factor(const double* /*powers*/, double z, unsigned e) {
    return static_cast<double>(e) * z;
  }
  // The factor of exponent -e (e > 0): -e * z.
  static double negative_factor(double z, std::uint32_t e) { return -static_cast<double>(e) * z; }
  // letter + prefix, rounded once.
  template <typename V>
  static V extend(V letter, V prefix) {
    return letter + prefix;
  }
  // The discount of exp(-alpha) is alpha subtracted.
  static double discount_constant(double alpha) { return alpha; }
  // previous - alpha, rounded once.
  template <typename V>
  static V discount(V previous, double alpha) {
    return previous - alpha;
  }
};

// Largest sums: start -inf, fold by the larger (NaN if either is).
struct MaxPlusSemiring : TropicalOperations {
  static constexpr Semiring kCode = Semiring::kMaxPlus;
  static constexpr const char* kName = "maxplus";
  static constexpr double kStart = -std::numeric_limits<double>::infinity();
  template <typename V>
  static V fold(V previous, V term) {
    return choose<true>(previous, term);
  }
};

// Smallest sums: start +inf, fold by the smaller (NaN if either is).
struct MinPlusSemiring : TropicalOperations {
  static constexpr Semiring kCode = Semiring::kMinPlus;
  static constexpr const char* kName = "minplus";
  static constexpr double kStart = std::numeric_limits<double>::infinity();
  template <typename V>
  static V fold(V previous, V term) {
    return choose<false>(previous, term);
  }
};

// Largest products (the Bayesian semiring, over values >= 0, which the
// caller checks): start +0.0 (the zero of max there), letter factor
// pow(z, e) as the real semiring, extend by multiplying, fold by the larger
// (NaN if either is), discount by multiplying by exp(-alpha).
struct BayesianSemiring {
  static constexpr Semiring kCode = Semiring::kBayesian;
  static constexpr const char* kName = "bayesian";
  static constexpr double kStart = 0.0;
  static constexpr bool kUsesPowers = true;
  // pow(z, e), as RealSemiring::factor.
  static double factor(const double* powers, double z, unsigned e) {
    return RealSemiring::factor(powers, z, e);
  }
  // pow(z, -e), as RealSemiring::negative_factor.
  static double negative_factor(double z, std::uint32_t e) {
    return RealSemiring::negative_factor(z, e);
  }
  // letter * prefix, rounded once.
  template <typename V>
  static V extend(V letter, V prefix) {
    return letter * prefix;
  }
  // The larger of previous and term (NaN if either is).
  template <typename V>
  static V fold(V previous, V term) {
    return choose<true>(previous, term);
  }
  // exp(-alpha), rounded once.
  static double discount_constant(double alpha) { return std::exp(-alpha); }
  // d * previous, rounded once.
  template <typename V>
  static V discount(V previous, double d) {
    return d * previous;
  }
};

// Semiring S with every previous value discounted before the fold: a
// word's value after t increments is fold(discount(previous, constant),
// extend(letter, prefix)), which weights each index tuple i_1 < ... < i_k
// (increments counted from 1) by exp(-alpha * (t - i_1 + 1 - k)) (real,
// Bayesian), or
// adds -alpha * (t - i_1 + 1 - k) to its sum (max-plus, min-plus): one
// discount per step from i_1 to t that is not in the tuple. The constant
// is S::discount_constant(alpha), computed once.
template <class S>
struct Discounted {
  static constexpr Semiring kCode = S::kCode;
  static constexpr double kStart = S::kStart;
  static constexpr bool kUsesPowers = S::kUsesPowers;
  double constant;

  // The discount of alpha (finite, > 0: alpha == 0 takes S itself, as a
  // zero discount need not keep the bits of the plain fold).
  explicit Discounted(double alpha) : constant(S::discount_constant(alpha)) {}
  static double factor(const double* powers, double z, unsigned e) { return S::factor(powers, z, e); }
  static double negative_factor(double z, std::uint32_t e) { return S::negative_factor(z, e); }
  template <typename V>
  static V extend(V letter, V prefix) {
    return S::extend(letter, prefix);
  }
  // S::fold of the discounted previous value and the term.
  template <typename V>
  V fold(V previous, V term) const {
    return S::fold(S::discount(previous, constant), term);
  }
};

// Every semiring, in the order of their codes.
using Semirings = std::tuple<RealSemiring, MaxPlusSemiring, MinPlusSemiring, BayesianSemiring>;

// Calls visit.template operator()<S>() for the semiring S whose code is
// `semiring`.
template <class Visit>
void with_semiring(Semiring semiring, Visit&& visit) {
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    static_cast<void>(((std::tuple_element_t<I, Semirings>::kCode == semiring &&
                        (visit.template operator()<std::tuple_element_t<I, Semirings>>(), true)) ||
                       ...));
  }(std::make_index_sequence<std::tuple_size_v<Semirings>>{});
}

// Calls visit(s) with an instance s of the semiring S, or of Discounted<S>
// when alpha != 0.
template <class S, class Visit>
void with_discount(double alpha, Visit&& visit) {
  if (alpha == 0.0) return visit(S{});
  visit(Discounted<S>(alpha));
}

// Calls visit(s) with an instance s of the semiring whose code is
// `semiring`, discounted by alpha when alpha != 0.
template <class Visit>
void with_folding(Semiring semiring, double alpha, Visit&& visit) {
  with_semiring(semiring, [&]<class S>() { with_discount<S>(alpha, visit); });
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_CORE_SEMIRING_H_
