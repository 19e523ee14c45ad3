// The options of the sums of chosen words beside their semiring and decay.
#ifndef TEVRA_SIGNATURE_CORE_SUM_OPTIONS_H_
#define TEVRA_SIGNATURE_CORE_SUM_OPTIONS_H_

#include <cmath>
#include <cstddef>
#include <vector>

#include "signature/core/index_order.h"
#include "signature/core/letter_function.h"
#include "signature/core/normalisation.h"
#include "signature/core/semiring.h"

namespace tevra {

// The order of the index tuples; the normalisation of the values that are
// pooled; the function of each channel's increments (empty: the identity
// for every channel, else one per channel); the rate of each gap, inner to
// outer (gap j, from 1, follows letter j: empty or 0 for none, each finite
// and >= 0), per gap_scale steps, or per the series' increments when
// gap_scale is 0; the frequency of each gap's cosine weight, alike (real
// sums only, not with rates or a decay).
struct SumOptions {
  Order order = Order::kStrict;
  Normalisation normalisation = Normalisation::kNone;
  std::vector<LetterFunction> functions;
  std::vector<double> gap_rates;
  std::vector<double> gap_cosines;
  double gap_scale = 0.0;
};

// Whether some channel takes a function other than the identity.
inline bool has_letter_functions(const SumOptions& options) {
  for (const LetterFunction f : options.functions) {
    if (f != LetterFunction::kIdentity) return true;
  }
  return false;
}

// The scale of the gap rates and cosines over a series of `increments`
// increments: gap_scale, or the increments when it is 0.
inline double gap_scale_of(const SumOptions& options, std::size_t increments) {
  return options.gap_scale > 0.0 ? options.gap_scale : static_cast<double>(increments);
}

// A gap's rate over the scale, rounded once in the current rounding mode,
// as the rate's discount takes it (exp(-q) in the real and Bayesian
// semirings). The quotient goes through a volatile so that no compiler
// joins it with the negation that follows: clang, which assumes rounding
// to nearest, folds -(rate / scale) into (-rate) / scale, the same bits
// there but the quotient rounded the other way in the directed modes.
inline double gap_quotient(double rate, double scale) {
  const volatile double q = rate / scale;
  return q;
}

// cos and sin of one gap's frequency, and whether the gap is weighted.
struct Rotation {
  double c = 1.0;
  double s = 0.0;
  bool weighted = false;
};

// The rotation of each depth of `options.gap_cosines` over a series of
// `increments` increments, and unweighted ones up to `depths` depths: the
// C library's cos and sin of each frequency over the scale, rounded once.
inline std::vector<Rotation> rotations_of(const SumOptions& options, std::size_t increments,
                                          std::size_t depths = 0) {
  std::vector<Rotation> rotations;
  const double scale = gap_scale_of(options, increments);
  for (const double frequency : options.gap_cosines) {
    const double w = frequency / scale;
    rotations.push_back(frequency == 0.0 ? Rotation{} : Rotation{std::cos(w), std::sin(w), true});
  }
  if (rotations.size() < depths) rotations.resize(depths);
  return rotations;
}

// Whether the kernels of a series per lane compute sums of these options
// in `semiring` over words of at most `depth` letters: every order,
// normalisation, letter function and set of cosines, and gap rates where
// each depth's fold can be a discount's. A multiplying semiring discounts
// an undiscounted depth by 1.0, exactly its plain fold; max-plus and
// min-plus would subtract 0.0, which turns +0.0 into -0.0 when rounding
// down, so there every depth up to `depth` must have a rate.
inline bool lane_sums(const SumOptions& options, Semiring semiring, std::size_t depth) {
  if (options.gap_rates.empty()) return true;
  if (semiring == Semiring::kReal || semiring == Semiring::kBayesian) return true;
  if (options.gap_rates.size() < depth) return false;
  for (std::size_t j = 0; j < depth; ++j) {
    if (options.gap_rates[j] == 0.0) return false;
  }
  return true;
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_CORE_SUM_OPTIONS_H_
