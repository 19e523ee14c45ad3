#include "signature/walk/compute_iss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "support/literal_iss.h"
#include "support/random_series.h"
#include "runtime/failure.h"
#include "signature/walk/signature_walk.h"
#include "signature/variants/variants.h"

namespace tevra {
namespace {

using testing::bits;
using testing::expect_same_bits;
using testing::from_bits;
using testing::kInf;
using testing::kNaN;
using testing::random_series;
using testing::random_value;


TEST(ComputeIss, WorkedExamples) {
  const struct {
    std::vector<double> x;
    unsigned level;
    std::vector<double> expected;
  } cases[] = {
      {{0.0, 1.0, 3.0}, 1, {3.0}},
      {{0.0, 1.0, 3.0}, 2, {3.0, 5.0, 2.0}},
      {{0.0, 1.0, 3.0}, 3, {3.0, 5.0, 2.0, 9.0, 2.0, 4.0, 0.0}},
      {{0.0, -1.0, 1.0, 4.0}, 3, {4.0, 14.0, 1.0, 34.0, 17.0, 5.0, -6.0}},
      {{5.0}, 0, {}},
      {{5.0}, 1, {0.0}},
      {{1.0, 2.0}, 2, {1.0, 1.0, 0.0}},
      {{1.0, 2.0}, 0, {}},
      {{0.0, 0.7, 0.1}, 1, {0.09999999999999998}},  // a running sum, not x[n-1] - x[0]
      {{0.0, 1e16, 1.0}, 1, {0.0}},
      {{0.0, -0.0}, 1, {0.0}},  // +0.0, although the increment is -0.0
      {{0.0, kInf, 1.0}, 2, {kNaN, kInf, -kInf}},
      {{0.0, kNaN, 1.0}, 2, {kNaN, kNaN, kNaN}},
      {{kNaN}, 1, {0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << c.level << ", " << c.x.size() << " points");
    const std::vector<double> actual = compute_iss(c.x, c.level);
    ASSERT_EQ(actual.size(), c.expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
      if (std::isnan(c.expected[i])) {
        EXPECT_TRUE(std::isnan(actual[i])) << i;
      } else {
        EXPECT_EQ(bits(actual[i]), bits(c.expected[i])) << i << ": " << actual[i];
      }
    }
  }
}

std::string failure_of(std::vector<double> x, std::uint32_t level) {
  try {
    compute_iss(std::move(x), level);
  } catch (const InternalFailure& failure) {
    return failure.message;
  }
  return "(no failure)";
}

TEST(ComputeIss, FailuresInOrder) {
  const std::vector<double> eight(8, 1.0);
  const struct {
    std::vector<double> x;
    std::uint32_t level;
    std::string message;
  } cases[] = {
      {{}, 0, "range start index 1 out of range for slice of length 0"},
      {{}, 70, "range start index 1 out of range for slice of length 0"},
      {{5.0}, 62, "capacity overflow"},
      {{5.0}, 64, "capacity overflow"},
      {{5.0}, 4294967295u, "capacity overflow"},
      {eight, 61, "capacity overflow"},
      {{5.0}, 61, "range start index 1 out of range for slice of length 0"},
      {{5.0}, 2, "range start index 1 out of range for slice of length 0"},
      {{1.0, 2.0}, 3, "range start index 2 out of range for slice of length 1"},
      {{0.0, 1.0, 3.0}, 4, "range start index 3 out of range for slice of length 2"},
      {eight, 40, "range start index 8 out of range for slice of length 7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(c.x, c.level), c.message) << "level " << c.level << ", " << c.x.size();
  }
}

// R * n just under and at 2^61: the bound is exact, not rounded.
TEST(ComputeIss, CapacityBoundIsExact) {
  const std::size_t largest = ((std::size_t{1} << 61) - 1) / 7;  // 7 * largest < 2^61
  EXPECT_NO_THROW(check_signature_size(largest, 3));
  try {
    check_signature_size(largest + 1, 3);
    ADD_FAILURE() << "accepted";
  } catch (const InternalFailure& failure) {
    EXPECT_EQ(failure.message, "capacity overflow");
  }
}

// A result larger than the address space cannot be allocated: the call
// throws std::bad_alloc and leaves nothing behind.
TEST(ComputeIss, UnobtainableMemoryThrowsBadAlloc) {
#ifdef __SANITIZE_ADDRESS__
  GTEST_SKIP() << "AddressSanitizer's operator new aborts where it would throw";
#endif
  EXPECT_THROW(compute_iss(std::vector<double>(100, 1.0), 50), std::bad_alloc);
  EXPECT_EQ(compute_iss({0.0, 1.0, 3.0}, 2), (std::vector<double>{3.0, 5.0, 2.0}));
}

// The fast computation against the literal table, on series of every shape
// the walk distinguishes: fewer points than the kernels' depth, level equal
// to the number of points, and levels that need several child chunks.
TEST(ComputeIss, MatchesLiteralRecurrenceBitForBit) {
  std::mt19937_64 rng(20261218);
  for (int round = 0; round < 600; ++round) {
    const unsigned level = static_cast<unsigned>(rng() % 11);
    const std::size_t n = std::max<std::size_t>(level, 1) + rng() % (round % 3 == 0 ? 3 : 40);
    const std::vector<double> x = random_series(rng, n, round % 2 == 0);
    SCOPED_TRACE(::testing::Message() << "round " << round << ", level " << level << ", n " << n);
    expect_same_bits(compute_iss(x, level), testing::literal_iss(x, level));
  }
}

TEST(ComputeIss, MatchesLiteralRecurrenceOnLongSeries) {
  std::mt19937_64 rng(7);
  for (unsigned level : {5u, 9u, 13u}) {
    const std::vector<double> x = random_series(rng, 300, level == 9);
    SCOPED_TRACE(level);
    expect_same_bits(compute_iss(x, level), testing::literal_iss(x, level));
  }
}

// Every instruction-set variant this processor runs gives the literal bits.
TEST(SignatureVariants, AgreeWithLiteralRecurrence) {
  ASSERT_FALSE(signature_variants().empty());
  EXPECT_STREQ(signature_variants().back().name, "baseline");
  EXPECT_TRUE(signature_variants().back().supported);
  std::mt19937_64 rng(99);
  // Each variant's scratch goes from call to call, with whatever the last
  // one left in it, as it does on the threads of a batch.
  std::vector<WalkScratch> scratches(signature_variants().size());
  for (int round = 0; round < 200; ++round) {
    const unsigned level = 1 + static_cast<unsigned>(rng() % 12);
    const std::vector<double> x = random_series(rng, level + rng() % 30, round % 2 == 0);
    const std::vector<double> expected = testing::literal_iss(x, level);
    for (std::size_t v = 0; v < signature_variants().size(); ++v) {
      const SignatureVariant& variant = signature_variants()[v];
      if (!variant.supported) continue;
      SCOPED_TRACE(::testing::Message() << variant.name << ", level " << level << ", n " << x.size());
      std::vector<double> result(expected.size());
      WalkScratch fresh;
      variant.fill_signature(x, level, result.data(), fresh);
      expect_same_bits(result, expected);
      std::fill(result.begin(), result.end(), -1.0);
      variant.fill_signature(x, level, result.data(), scratches[v]);
      expect_same_bits(result, expected);
    }
  }
}

// The powers table takes pow(z, 1) to be z itself for every z but NaN; that
// must hold bit for bit for every other kind of increment.
TEST(PowerShortcut, PowToTheFirstIsIdentity) {
  std::mt19937_64 rng(1);
  std::vector<double> samples = {0.0, -0.0, kInf, -kInf, kNaN, -kNaN,
                                 std::numeric_limits<double>::denorm_min(),
                                 -std::numeric_limits<double>::denorm_min(),
                                 std::numeric_limits<double>::min(),
                                 std::numeric_limits<double>::max(),
                                 -std::numeric_limits<double>::max()};
  for (int i = 0; i < 2000000; ++i) samples.push_back(i % 2 ? random_value(rng) : from_bits(rng()));
  volatile double one = 1.0;  // keeps the compiler from folding pow(z, 1)
  for (double a : samples) {
    // Increments are differences, so quiet any signalling NaN the same way.
    const double z = a - 0.0;
    if (std::isnan(z)) continue;
    ASSERT_EQ(bits(std::pow(z, one)), bits(z)) << std::hexfloat << z;
  }
}

}  // namespace
}  // namespace tevra
