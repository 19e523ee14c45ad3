// The division of a word's value after t increments by t or by sqrt(t).
#ifndef TEVRA_SIGNATURE_CORE_NORMALISATION_H_
#define TEVRA_SIGNATURE_CORE_NORMALISATION_H_

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tevra {

// How the values after t increments are normalised: not at all, divided by
// t (linear) or by sqrt(t) (sqrt).
enum class Normalisation : std::uint8_t { kNone, kLinear, kSqrt };

// `value` after t increments normalised: value / t or value / sqrt(t), the
// square root rounded once, then the quotient; `value` itself for kNone or
// t == 0.
inline double normalised(double value, std::size_t t, Normalisation normalisation) {
  if (normalisation == Normalisation::kNone || t == 0) return value;
  const double steps = static_cast<double>(t);
  return value / (normalisation == Normalisation::kLinear ? steps : std::sqrt(steps));
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_CORE_NORMALISATION_H_
