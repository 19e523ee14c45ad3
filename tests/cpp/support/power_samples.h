// Samples for the tests of the powers table: its variants on this
// processor, and increments of every kind.
#ifndef TEVRA_TESTS_POWER_SAMPLES_H_
#define TEVRA_TESTS_POWER_SAMPLES_H_

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "signature/powers/power_table.h"
#include "signature/walk/signature_walk.h"
#include "signature/variants/variants.h"

namespace tevra::testing {

// A variant of this build: its powers filler is `fill_powers`, and
// `exact_powers` tells whether it skips pow in this process.
using Variant = SignatureVariant;

// The variants of this build that this processor runs.
inline std::vector<Variant> supported_variants() {
  std::vector<Variant> supported;
  for (const Variant& v : signature_variants()) {
    if (v.supported) supported.push_back(v);
  }
  return supported;
}

// A series whose increments are z[0], -z[0], z[1], -z[1], ...: both signs,
// each exact.
inline std::vector<double> series_of(const std::vector<double>& z) {
  std::vector<double> x{0.0};
  for (double v : z) {
    x.push_back(v);
    x.push_back(0.0);
  }
  return x;
}

// Increments of every kind: typical steps of a random walk, any magnitude
// from subnormal to the largest double, values whose powers land next to
// the overflow, underflow and subnormal thresholds, values next to 1,
// exact small numbers and powers of two, and repeats.
inline std::vector<double> random_increments(std::mt19937_64& rng, std::size_t count, int level) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::normal_distribution<double> step(0.0, 1.0);
  std::vector<double> z;
  while (z.size() < count) {
    const double sign = (rng() & 1) ? -1.0 : 1.0;
    switch (rng() % 8) {
      case 0:
      case 1: z.push_back(step(rng)); break;
      case 2: z.push_back(std::bit_cast<double>(rng())); break;  // any exponent, now and then inf or NaN
      case 3: {
        const double edges[] = {1024.0, 1000.0, -900.0, -969.0, -1022.0, -1074.0};
        const double edge = edges[rng() % 6] + 2.0 * unit(rng) - 1.0;
        const double e = static_cast<double>(2 + rng() % static_cast<unsigned>(level - 1));
        z.push_back(sign * std::exp2(edge / e));
        break;
      }
      case 4: z.push_back(sign * (1.0 + std::ldexp(static_cast<double>(rng() % 2001) - 1000.0, -52))); break;
      case 5: z.push_back(sign * std::ldexp(static_cast<double>(rng() % 64), -static_cast<int>(rng() % 8))); break;
      case 6: z.push_back(z.empty() ? 1.0 : z.back()); break;
      default: z.push_back(sign * std::ldexp(unit(rng) + 0.5, static_cast<int>(rng() % 121) - 60)); break;
    }
  }
  return z;
}

}  // namespace tevra::testing

#endif  // TEVRA_TESTS_POWER_SAMPLES_H_
