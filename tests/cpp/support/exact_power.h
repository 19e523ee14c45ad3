// z^e exactly, by integer arithmetic, rounded to the nearest double: a
// reference that owes nothing to any math library.
#ifndef TEVRA_TESTS_EXACT_POWER_H_
#define TEVRA_TESTS_EXACT_POWER_H_

#include <cmath>
#include <cstdint>
#include <vector>

namespace tevra::testing {

struct ExactPower {
  bool normal = false;       // the rounded value is a finite normal double
  double nearest = 0.0;      // z^e rounded to nearest, ties to even
  double from_midpoint = 0;  // distance of z^e from the nearest midpoint between doubles, in ULPs
};

// Little-endian 32-bit limbs of a natural number.
using Natural = std::vector<std::uint32_t>;

inline Natural times(const Natural& a, std::uint64_t m) {
  const std::uint64_t parts[2] = {m & 0xffffffffu, m >> 32};
  Natural product(a.size() + 2, 0);
  for (int p = 0; p < 2; ++p) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      const std::uint64_t t = std::uint64_t{a[i]} * parts[p] + product[i + p] + carry;
      product[i + p] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
    for (std::size_t i = a.size() + p; carry != 0; ++i) {
      const std::uint64_t t = std::uint64_t{product[i]} + carry;
      product[i] = static_cast<std::uint32_t>(t);
      carry = t >> 32;
    }
  }
  while (product.size() > 1 && product.back() == 0) product.pop_back();
  return product;
}

inline int bit_length(const Natural& a) {
  int top = 31;
  while (top >= 0 && !((a.back() >> top) & 1)) --top;
  return static_cast<int>(32 * (a.size() - 1)) + top + 1;
}

// Bits [from, from + count) of `a` as a number (count <= 64; bits below 0 read as 0).
inline std::uint64_t bits_at(const Natural& a, int from, int count) {
  std::uint64_t value = 0;
  for (int b = count - 1; b >= 0; --b) {
    const int at = from + b;
    const bool set = at >= 0 && static_cast<std::size_t>(at / 32) < a.size() &&
                     ((a[static_cast<std::size_t>(at / 32)] >> (at % 32)) & 1);
    value = (value << 1) | (set ? 1 : 0);
  }
  return value;
}

inline bool any_bit_below(const Natural& a, int end) {
  for (int at = 0; at < end; ++at) {
    if ((a[static_cast<std::size_t>(at / 32)] >> (at % 32)) & 1) return true;
  }
  return false;
}

// |z^e| = power * 2^scale, rounded; negative when `negative`.
inline ExactPower round_power(const Natural& power, long scale, bool negative) {
  const int length = bit_length(power);
  const int shift = length > 53 ? length - 53 : 0;
  std::uint64_t q = bits_at(power, shift, 53);
  ExactPower result;
  result.from_midpoint = 0.5;
  if (shift > 0) {
    const bool half = bits_at(power, shift - 1, 1) != 0;
    const bool sticky = any_bit_below(power, shift - 1);
    if (half && (sticky || (q & 1))) ++q;
    const double fraction = std::ldexp(static_cast<double>(bits_at(power, shift - 64, 64)), -64);
    result.from_midpoint = std::fabs(fraction - 0.5);
  }
  scale += shift;                                         // |z^e| rounds to q * 2^scale
  const long top = scale + (shift > 0 ? 52 : length - 1);  // its exponent, before a carry
  result.normal = top >= -1022 && top <= 1023;
  if (!result.normal) return result;
  // q <= 2^53, so a normal q * 2^scale is exact.
  const double magnitude = std::ldexp(static_cast<double>(q), static_cast<int>(scale));
  result.normal = std::isfinite(magnitude);
  result.nearest = negative ? -magnitude : magnitude;
  return result;
}

// Element e - 1 is z^e rounded, for e = 1 .. level.
// Precondition: z finite and nonzero.
inline std::vector<ExactPower> exact_powers(double z, unsigned level) {
  int k = 0;
  std::uint64_t m = static_cast<std::uint64_t>(std::ldexp(std::frexp(std::fabs(z), &k), 53));
  k -= 53;  // |z| = m * 2^k
  while ((m & 1) == 0) {
    m >>= 1;
    ++k;
  }
  std::vector<ExactPower> powers;
  Natural power{1};
  for (unsigned e = 1; e <= level; ++e) {
    power = times(power, m);
    powers.push_back(round_power(power, static_cast<long>(k) * e, z < 0 && e % 2 == 1));
  }
  return powers;
}

}  // namespace tevra::testing

#endif  // TEVRA_TESTS_EXACT_POWER_H_
