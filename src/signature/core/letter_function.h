// The functions that a letter's channel may take of an increment before its
// power (or, in the tropical semirings, its multiple) is made.
#ifndef TEVRA_SIGNATURE_CORE_LETTER_FUNCTION_H_
#define TEVRA_SIGNATURE_CORE_LETTER_FUNCTION_H_

#include <cmath>
#include <cstdint>

namespace tevra {

// The increment itself, its absolute value, its positive part max(z, 0),
// its negative part max(-z, 0), or its sign (-1, 0 or 1).
enum class LetterFunction : std::uint8_t { kIdentity, kAbs, kPositive, kNegative, kSign };

// f(z): z; |z|; z if z > 0 else +0.0; -z if z < 0 else +0.0; 1.0 if z > 0,
// -1.0 if z < 0, else +0.0; NaN stays NaN (the same NaN) under each.
inline double apply_letter_function(LetterFunction f, double z) {
  if (std::isnan(z)) return z;
  switch (f) {
    case LetterFunction::kIdentity: return z;
    case LetterFunction::kAbs: return std::fabs(z);
    case LetterFunction::kPositive: return z > 0.0 ? z : 0.0;
    case LetterFunction::kNegative: return z < 0.0 ? -z : 0.0;
    case LetterFunction::kSign: return z > 0.0 ? 1.0 : (z < 0.0 ? -1.0 : 0.0);
  }
  return z;
}

// Whether f of every number is >= 0 or NaN (abs and the two parts).
inline bool never_negative(LetterFunction f) {
  return f == LetterFunction::kAbs || f == LetterFunction::kPositive || f == LetterFunction::kNegative;
}

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_CORE_LETTER_FUNCTION_H_
