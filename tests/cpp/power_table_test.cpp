#include "signature/powers/power_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/exact_power.h"
#include "support/power_samples.h"

namespace tevra {
namespace {

using testing::random_increments;
using testing::series_of;
using testing::supported_variants;
using testing::Variant;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kMin = std::numeric_limits<double>::min();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Fills the powers of every increment of `x` up to `level` with `variant`,
// in blocks of random sizes (so chunks start and end everywhere), and checks
// each against pow(z, e) bit for bit (exponent 1: z itself, or pow's NaN),
// and the table's finiteness flag. Returns the number of powers checked.
std::size_t expect_pow_bits(const Variant& variant, const std::vector<double>& x,
                            std::size_t level, std::mt19937_64& rng) {
  const std::size_t increments = x.size() - 1;
  std::vector<double> storage(std::min<std::size_t>(increments, 300) * level);
  std::size_t checked = 0;
  for (std::size_t first = 0; first < increments;) {
    const std::size_t count = std::min<std::size_t>(1 + rng() % 300, increments - first);
    PowerTable table;
    table.level = level;
    variant.fill_powers(x, first, count, storage.data(), table);
    bool finite = true;
    for (std::size_t i = first; i < first + count; ++i) {
      const double z = x[i + 1] - x[i];
      const double* powers = powers_of(table, i);
      for (std::size_t e = 1; e <= level; ++e) {
        const double expected = std::pow(z, static_cast<double>(e));
        finite &= std::isfinite(expected);
        if (std::bit_cast<std::uint64_t>(powers[e - 1]) != std::bit_cast<std::uint64_t>(expected)) {
          ADD_FAILURE() << variant.name << ": pow(" << std::hexfloat << z << ", " << std::dec << e
                        << ") is " << std::hexfloat << expected << ", table has " << powers[e - 1];
          return checked;
        }
      }
      checked += level - 1;
    }
    EXPECT_EQ(table.all_finite, finite) << variant.name << ", increments from " << first;
    first += count;
  }
  return checked;
}

// Over a million powers per variant, of every magnitude and both signs.
TEST(Powers, MatchPowBitForBit) {
  std::mt19937_64 rng(13);
  const std::vector<double> typical = series_of(random_increments(rng, 26000, 21));
  const std::vector<double> deep = series_of(random_increments(rng, 1000, 61));
  for (const Variant& variant : supported_variants()) {
    SCOPED_TRACE(variant.name);
    EXPECT_GE(expect_pow_bits(variant, typical, 21, rng), 1000000u);
    // The low levels, and the deepest.
    for (std::size_t level : {2u, 3u, 4u, 6u, 7u, 8u, 61u}) expect_pow_bits(variant, deep, level, rng);
  }
}

TEST(Powers, EdgesMatchPow) {
  std::vector<double> z = {0.0, -0.0, kInf, -kInf, kNaN, -kNaN, kTiny, kMin, kMax, 1.0, -1.0,
                           2.0, 0.5, 3.0, -3.0, 10.0, 0.1, 1.0 + 0x1p-52, 1.0 - 0x1p-53,
                           0x1p-450, 0x1p-450 * (1.0 + 0x1p-52), 0x1p500, 0x1p500 * (1.0 - 0x1p-53),
                           0x1p-511, 0x1p-537, 0x1p512 * (1.0 - 0x1p-53), std::sqrt(kMax),
                           std::sqrt(kMin), std::sqrt(kTiny), std::cbrt(kMax), std::cbrt(kMin)};
  // Repeated increments, exact and not.
  std::vector<double> x = series_of(z);
  for (double v : {1.0, 2.0, 3.0, 4.0, 4.5, 5.0, 5.5, 5.5, 5.6, 5.7, 5.8}) x.push_back(v);
  std::mt19937_64 rng(5);
  for (const Variant& variant : supported_variants()) {
    SCOPED_TRACE(variant.name);
    for (std::size_t level : {1u, 2u, 5u, 61u}) expect_pow_bits(variant, x, level, rng);
  }
}

// Fills the powers of every increment of the series of `lanes` up to
// `level` side by side with `variant`, in blocks of random sizes, laid out
// increment by increment or exponent by exponent (with room to spare
// either way), and checks each against pow(z, e) bit for bit and that
// nothing else was written. Lane s is series[s % series.size()].
void expect_lane_pow_bits(const Variant& variant, const std::vector<std::vector<double>>& series,
                          std::size_t lanes, std::size_t level, std::mt19937_64& rng) {
  constexpr double kUntouched = -1234.5;
  const std::size_t increments = series[0].size() - 1;
  std::vector<const double*> points(lanes);
  for (std::size_t s = 0; s < lanes; ++s) points[s] = series[s % series.size()].data();
  for (std::size_t first = 0; first < increments;) {
    const std::size_t count = std::min<std::size_t>(1 + rng() % 70, increments - first);
    const bool by_increment = rng() % 2 == 0;
    const std::size_t row_stride = by_increment ? level * lanes + 3 : lanes;
    const std::size_t stride = by_increment ? lanes : count * lanes + 5;
    std::vector<double> out(count * row_stride + level * stride, kUntouched);
    variant.fill_power_lanes(points.data(), lanes, first, count, level, out.data(), row_stride,
                             stride);
    std::size_t untouched = 0;
    for (const double v : out) untouched += v == kUntouched;
    ASSERT_EQ(untouched, out.size() - count * lanes * level) << "writes past the powers";
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t s = 0; s < lanes; ++s) {
        const double z = points[s][first + i + 1] - points[s][first + i];
        for (std::size_t e = 1; e <= level; ++e) {
          const double expected = std::pow(z, static_cast<double>(e));
          const double got = out[i * row_stride + (e - 1) * stride + s];
          ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(expected))
              << lanes << " lanes, pow(" << std::hexfloat << z << ", " << std::dec << e << ")";
        }
      }
    }
    first += count;
  }
}

// Series side by side get each series' own powers, of every kind, at the
// low levels that words use and the deepest, for the lane counts of the
// variants and others, in every rounding mode.
TEST(Powers, LanesMatchPowBitForBit) {
  std::mt19937_64 rng(41);
  std::vector<std::vector<double>> series;
  for (int s = 0; s < 5; ++s) series.push_back(series_of(random_increments(rng, 3000, 21)));
  std::vector<double> z = {0.0, -0.0, kInf, -kInf, kNaN, -kNaN, kTiny, kMin, kMax, 1.0, -1.0,
                           0x1p-450, 0x1p500, std::sqrt(kMax), std::cbrt(kMin), 3.0, 3.0};
  while (z.size() < 3000) z.push_back(z[rng() % z.size()]);
  series.push_back(series_of(z));
  for (const Variant& variant : supported_variants()) {
    SCOPED_TRACE(variant.name);
    for (std::size_t lanes : {8u, 4u, 3u, 1u}) {
      for (std::size_t level : {1u, 2u, 4u, 6u, 21u}) {
        expect_lane_pow_bits(variant, series, lanes, level, rng);
      }
    }
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
      ASSERT_EQ(std::fesetround(mode), 0);
      expect_lane_pow_bits(variant, series, 8, 6, rng);
      expect_lane_pow_bits(variant, series, 4, 6, rng);
      std::fesetround(FE_TONEAREST);
    }
  }
}

// The bound and the product chain hold for rounding to nearest only; in
// the other modes every power is pow's.
TEST(Powers, OtherRoundingModesUsePow) {
  std::mt19937_64 rng(17);
  const std::vector<double> x = series_of(random_increments(rng, 2000, 8));
  for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const Variant& variant : supported_variants()) {
      SCOPED_TRACE(::testing::Message() << variant.name << ", rounding mode " << mode);
      expect_pow_bits(variant, x, 8, rng);
    }
    std::fesetround(FE_TONEAREST);
  }
}

// The cases that matter most: where pow is not correctly rounded. The
// search finds them with the exact reference; every one must come back as
// pow's value, not as the nearest double.
TEST(Powers, HardCasesComeBackAsPow) {
  constexpr unsigned kLevel = 20;
  std::mt19937_64 rng(2028);
  std::uniform_real_distribution<double> unit(1.0, 2.0);
  std::vector<double> hard;
  std::size_t searched = 0;
  double widest = 0.0;  // the farthest from a midpoint that pow missed the nearest
  while (searched < 400000) {
    const double z = ((rng() & 1) ? -1.0 : 1.0) * std::ldexp(unit(rng), static_cast<int>(rng() % 41) - 20);
    const std::vector<testing::ExactPower> exact = testing::exact_powers(z, kLevel);
    bool is_hard = false;
    for (unsigned e = 2; e <= kLevel; ++e) {
      const testing::ExactPower& p = exact[e - 1];
      if (!p.normal) continue;
      ++searched;
      if (std::pow(z, static_cast<double>(e)) != p.nearest) {
        is_hard = true;
        widest = std::max(widest, p.from_midpoint);
      }
    }
    if (is_hard) hard.push_back(z);
  }
  // A few hundred, as glibc's pow misses about one power in a thousand; a
  // wrong reference would miss far more often.
  EXPECT_GE(hard.size(), 50u);
  EXPECT_LE(hard.size(), searched / 200);
  std::mt19937_64 blocks(1);
  bool any_exact = false;
  for (const Variant& variant : supported_variants()) {
    SCOPED_TRACE(variant.name);
    expect_pow_bits(variant, series_of(hard), kLevel, blocks);
    any_exact |= variant.exact_powers_enabled();
  }
  // Where pow is skipped, all that pow gets wrong must lie inside the band
  // sent to pow (2^-6 ULP and up), with a margin of half of it, so that a C
  // library whose pow strays further is caught before the band is reached.
  if (any_exact) {
    EXPECT_LT(widest, 0x1p-7);
  }
}

// The exact reference itself, on powers whose rounding is known.
TEST(Powers, ExactReference) {
  const struct {
    double z;
    unsigned e;
    double nearest;
    double from_midpoint;
  } cases[] = {
      {3.0, 2, 9.0, 0.5},                                   // exact
      {-3.0, 3, -27.0, 0.5},
      {0.5, 3, 0.125, 0.5},
      {0x1p27 - 1.0, 2, 0x1p54 - 0x1p28, 0.0},              // 2^54 - 2^28 + 1: a tie, to even
      {0x1p27 + 1.0, 2, 0x1p54 + 0x1p28, 0.25},             // 1/4 ULP above, down
      {-3.0, 35, -50031545098999704.0, 0.125},              // 3/8 ULP above, down
      {3.0, 36, 150094635296999136.0, 0.03125},             // 17/32 ULP above, up
      {1.0 + 0x1p-52, 2, 1.0 + 0x1p-51, 0.5 - 0x1p-52},    // 1 + 2^-51 + 2^-104
      {0x1p-600, 2, 0.0, 0.0},                              // below the normal range
      {0x1p600, 2, 0.0, 0.0},                               // above it
  };
  for (const auto& c : cases) {
    const testing::ExactPower p = testing::exact_powers(c.z, c.e)[c.e - 1];
    SCOPED_TRACE(::testing::Message() << std::hexfloat << c.z << "^" << c.e);
    EXPECT_EQ(p.normal, c.nearest != 0.0);
    if (p.normal) {
      EXPECT_EQ(p.nearest, c.nearest);
      EXPECT_NEAR(p.from_midpoint, c.from_midpoint, 0x1p-40);
    }
  }
}

// pow is skipped where glibc's pow of 2.28 or later runs with hardware fma:
// in the x86-64 variants built with fma, never in the plain one there; on
// aarch64, where fma is part of the base instruction set, in every variant.
TEST(Powers, SkipPowWhereProven) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 28) && \
    (defined(__x86_64__) || defined(__aarch64__))
  for (const Variant& variant : supported_variants()) {
#if defined(__aarch64__)
    EXPECT_TRUE(variant.exact_powers_enabled()) << variant.name;
#else
    EXPECT_EQ(variant.exact_powers_enabled(), std::string(variant.name) != "baseline") << variant.name;
#endif
  }
#else
  GTEST_SKIP() << "no glibc on x86-64 or aarch64";
#endif
}

}  // namespace
}  // namespace tevra
