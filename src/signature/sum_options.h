// The options of the sums of chosen words beside their semiring and decay.
#ifndef TEVRA_SIGNATURE_SUM_OPTIONS_H_
#define TEVRA_SIGNATURE_SUM_OPTIONS_H_

#include <vector>

#include "signature/index_order.h"
#include "signature/letter_function.h"
#include "signature/normalisation.h"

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

// Whether the kernels of a series per lane compute sums of these options
// (strict, not normalised; with or without letter functions).
inline bool lane_sums(const SumOptions& options) {
  return options.order == Order::kStrict && options.normalisation == Normalisation::kNone &&
         options.gap_rates.empty() && options.gap_cosines.empty();
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_SUM_OPTIONS_H_
