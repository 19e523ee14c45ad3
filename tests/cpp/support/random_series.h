// Random series and bit-exact comparisons for the signature tests.
#ifndef TEVRA_TESTS_RANDOM_SERIES_H_
#define TEVRA_TESTS_RANDOM_SERIES_H_

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace tevra::testing {

inline constexpr double kInf = std::numeric_limits<double>::infinity();
inline const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline std::uint64_t bits(double value) {
  std::uint64_t b;
  std::memcpy(&b, &value, sizeof b);
  return b;
}

inline double from_bits(std::uint64_t b) {
  double value;
  std::memcpy(&value, &b, sizeof value);
  return value;
}

// Equal bit patterns, element by element, with the first difference shown.
// Any NaN matches any NaN: when both operands of an addition are NaN, which
// payload survives depends on the operand order the compiler picks for the
// machine instruction, which the language leaves open.
inline void expect_same_bits(const std::vector<double>& actual, const std::vector<double>& expected) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    if (std::isnan(actual[i]) && std::isnan(expected[i])) continue;
    ASSERT_EQ(bits(actual[i]), bits(expected[i]))
        << "code " << i + 1 << ": " << actual[i] << " vs " << expected[i];
  }
}

// Values from every class a double can fall in, weighted toward the ones
// that exercise special rules of pow and of the arithmetic.
inline double random_value(std::mt19937_64& rng) {
  switch (rng() % 12) {
    case 0: return 0.0;
    case 1: return -0.0;
    case 2: return (rng() & 1) ? kInf : -kInf;
    case 3: return from_bits(0x7ff8000000000000u | (rng() & 0xfffffu));  // NaN, some payload
    case 4: return from_bits(rng() & 0x800fffffffffffffu);                // subnormal or zero
    case 5: return std::ldexp(static_cast<double>(rng() % 1000) - 500.0, 900);  // huge
    case 6: return static_cast<double>(static_cast<int>(rng() % 7) - 3);  // repeats
    case 7: return from_bits(rng());                                      // any pattern
    default: return std::uniform_real_distribution<double>(-2.0, 2.0)(rng);
  }
}

inline std::vector<double> random_series(std::mt19937_64& rng, std::size_t n, bool special) {
  std::vector<double> x(n);
  std::normal_distribution<double> step(0.0, 1.0);
  double level = 0.0;
  for (double& v : x) {
    level += step(rng);
    v = special && rng() % 5 == 0 ? random_value(rng) : level;
  }
  return x;
}

}  // namespace tevra::testing

#endif  // TEVRA_TESTS_RANDOM_SERIES_H_
