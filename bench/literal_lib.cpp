// The tests' literal recurrence as a C library, so that the Python benchmark
// can run it side by side with tevra on the same data (through ctypes).
#include <cmath>
#include <cstddef>
#include <exception>
#include <vector>

#include "support/literal_iss.h"

extern "C" {

// Writes the 2^level - 1 values of the literal recurrence to `out`.
// Returns 0, or -1 if the computation failed (for instance out of memory).
__attribute__((visibility("default"))) int tevra_literal_iss(const double* x, std::size_t n,
                                                             unsigned level, double* out) {
  try {
    const std::vector<double> result = tevra::testing::literal_iss(std::vector<double>(x, x + n), level);
    for (std::size_t i = 0; i < result.size(); ++i) out[i] = result[i];
    return 0;
  } catch (...) {
    return -1;
  }
}

// Calls pow once for every (increment, exponent) pair, exponents 2 .. level,
// as tevra does, and returns the sum of the results: the floor of its cost.
__attribute__((visibility("default"))) double tevra_pow_floor(const double* x, std::size_t n,
                                                              unsigned level) {
  double sum = 0.0;
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double z = x[i + 1] - x[i];
    for (unsigned e = 2; e <= level; ++e) sum += std::pow(z, static_cast<double>(e));
  }
  return sum;
}
}
