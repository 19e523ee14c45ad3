// The signature after every increment, and the stream, against the literal
// table column by column.
#include "signature/walk/signature_steps.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "support/literal_iss.h"
#include "support/random_series.h"
#include "signature/walk/compute_iss.h"
#include "signature/walk/signature_stream.h"
#include "signature/walk/signature_walk.h"
#include "signature/pools/time_pool.h"
#include "signature/variants/variants.h"

namespace tevra {
namespace {

using testing::expect_same_bits;
using testing::random_series;

// Column t of the literal table, in code order.
std::vector<double> literal_column(const std::vector<double>& table, std::size_t n, std::size_t t) {
  std::vector<double> column;
  for (std::size_t row = 0; row * n < table.size(); ++row) column.push_back(table[row * n + t]);
  return column;
}

// Checks `rounds` random series: every row of the cumulative output is the
// literal table's column, for every variant this processor runs. Short
// series whose first columns have unwritten words, specials (infinite
// powers there must leave +0.0), and series longer than one block of
// powers.
void expect_literal_rows(std::mt19937_64& rng, int rounds) {
  for (int round = 0; round < rounds; ++round) {
    const unsigned level = 1 + static_cast<unsigned>(rng() % 9);
    const std::size_t n = round % 10 == 0 ? 300 + rng() % 300 : 1 + rng() % 14;
    const std::vector<double> x = random_series(rng, n, round % 2 == 0);
    const std::vector<double> table = testing::literal_table(x, level);
    const std::size_t words = (std::size_t{1} << level) - 1;
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      std::vector<double> out(n * words, -1.0);
      variant.fill_cumulative(x, level, out.data());
      for (std::size_t t = 0; t < n; ++t) {
        SCOPED_TRACE(::testing::Message() << variant.name << ", level " << level << ", n " << n
                                          << ", t " << t);
        const std::vector<double> row(out.begin() + t * words, out.begin() + (t + 1) * words);
        expect_same_bits(row, literal_column(table, n, t));
      }
    }
  }
}

TEST(Cumulative, EveryRowIsTheLiteralColumn) {
  std::mt19937_64 rng(1712);
  expect_literal_rows(rng, 150);
}

// The same in the directed rounding modes, where a word not written yet
// must stay +0.0 (rounding down, +0.0 + -0.0 is -0.0).
TEST(Cumulative, EveryRoundingModeGivesTheLiteralColumns) {
  std::mt19937_64 rng(1713);
  const int saved = std::fegetround();
  for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    SCOPED_TRACE(::testing::Message() << "rounding mode " << mode);
    expect_literal_rows(rng, 60);
  }
  std::fesetround(saved);
}

// Pool `pool` of one word's values c[0 .. n) at steps first_t, first_t + 1,
// ..., with threshold b, written out from the definitions of time_pool.h.
double literal_pool(TimePool pool, const std::vector<double>& c, double first_t, double b) {
#if defined(__clang__)
  // In the rounding mode of the caller: clang would otherwise start the sum
  // at -0.0 (-0.0 + c_1 is c_1 only when rounding to nearest).
#pragma STDC FENV_ACCESS ON
#endif
  const double n = static_cast<double>(c.size());
  bool nan = false;
  double best = c[0], worst = c[0], at = first_t, sum = c[0], above = 0, run = 0, longest = 0;
  for (std::size_t i = 0; i < c.size(); ++i) {
    nan = nan || std::isnan(c[i]);
    if (c[i] > best) best = c[i], at = first_t + static_cast<double>(i);
    if (c[i] < worst) worst = c[i];
    if (i > 0) sum = sum + c[i];
    above += c[i] > b ? 1 : 0;
    run = c[i] > b ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  switch (pool) {
    case TimePool::kEnd: return c.back();
    case TimePool::kMax: return nan ? NAN : best;
    case TimePool::kMin: return nan ? NAN : worst;
    case TimePool::kMean: return sum / n;
    case TimePool::kPpv: return above / n;
    case TimePool::kLspv: return longest / n;
    case TimePool::kArgmax: return nan ? NAN : at / n;
  }
  return 0;
}

// The pools of one variant against the literal pools of `rows`, the
// cumulative rows of x (row t word j at rows[t * words + j]), for the pool
// lists that sweep their accumulators apart and together or keep them in
// registers: every pool at once, another order, end/max/ppv,
// mean/ppv/min, and end, max and ppv alone.
void expect_pools_of_rows(const SignatureVariant& variant, const std::vector<double>& x,
                          unsigned level, const std::vector<double>& thresholds,
                          const std::vector<double>& rows) {
  static const std::vector<std::vector<std::uint8_t>> kLists = {
      {0, 1, 2, 3, 4, 5, 6}, {6, 4, 0, 5}, {0, 1, 4}, {3, 4, 2}, {0}, {1}, {4}};
  const std::size_t n = x.size(), words = (std::size_t{1} << level) - 1;
  for (const std::vector<std::uint8_t>& pools : kLists) {
    std::vector<double> out(pools.size() * words, -1.0), expected;
    variant.fill_pooled(x, level, pools, thresholds.data(), 1, out.data());
    for (const std::uint8_t pool : pools) {
      for (std::size_t j = 0; j < words; ++j) {
        std::vector<double> c;
        for (std::size_t t = n > 1 ? 1 : 0; t < n; ++t) c.push_back(rows[t * words + j]);
        expected.push_back(
            literal_pool(static_cast<TimePool>(pool), c, n > 1 ? 1.0 : 0.0, thresholds[j]));
      }
    }
    SCOPED_TRACE(::testing::Message() << variant.name << ", level " << level << ", n " << n
                                      << ", " << pools.size() << " pools");
    expect_same_bits(out, expected);
  }
}

// Every variant's pools are those of its own cumulative rows, pooled as
// defined (series with specials, one-point series, series past one block
// of powers, levels above and below those unrolled).
TEST(Pooled, EveryPoolIsItsDefinitionOverTheCumulativeRows) {
  std::mt19937_64 rng(31);
  for (int round = 0; round < 120; ++round) {
    const unsigned level = 1 + static_cast<unsigned>(rng() % 9);
    const std::size_t n = round % 10 == 0 ? 300 + rng() % 300 : 1 + rng() % 14;
    const std::vector<double> x = random_series(rng, n, round % 2 == 0);
    std::vector<double> thresholds((std::size_t{1} << level) - 1);
    for (double& b : thresholds) b = testing::random_value(rng);
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      std::vector<double> rows(x.size() * thresholds.size());
      variant.fill_cumulative(x, level, rows.data());
      expect_pools_of_rows(variant, x, level, thresholds, rows);
    }
  }
}

// The same in the directed rounding modes, where words not written yet must
// stay +0.0 (a product -0.0 plus +0.0 is -0.0 when rounding down) and the
// mean's sum must start as c_1 itself, at the levels of each way of
// pooling.
TEST(Pooled, EveryRoundingModeGivesTheDefinition) {
  std::mt19937_64 rng(59);
  const int saved = std::fegetround();
  for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (int round = 0; round < 24; ++round) {
      const unsigned level = 1 + static_cast<unsigned>(rng() % 9);
      const std::size_t n = round % 4 == 0 ? 100 + rng() % 200 : 2 + rng() % 12;
      const std::vector<double> x = random_series(rng, n, round % 2 == 1);
      std::vector<double> thresholds((std::size_t{1} << level) - 1);
      for (double& b : thresholds) b = testing::random_value(rng);
      for (const SignatureVariant& variant : signature_variants()) {
        if (!variant.supported) continue;
        SCOPED_TRACE(::testing::Message() << "rounding mode " << mode);
        std::vector<double> rows(n * thresholds.size());
        variant.fill_cumulative(x, level, rows.data());
        expect_pools_of_rows(variant, x, level, thresholds, rows);
      }
    }
  }
  std::fesetround(saved);
}

// The walk that pools in registers, at the levels whose stages hand rows
// to one another (and one without rows), over series of several blocks of
// powers, which the rows carry from block to block: the definition over
// the cumulative rows, rounding to nearest and down (where the first
// columns are checked).
TEST(Pooled, SeveralBlocksOfTheWalkGiveTheDefinition) {
  struct Case {
    unsigned level;
    std::size_t n;
    int mode;
  };
  static const Case kCases[] = {{6, 700, FE_TONEAREST}, {7, 513, FE_TONEAREST},
                                {8, 258, FE_TONEAREST}, {8, 769, FE_TONEAREST},
                                {7, 300, FE_DOWNWARD},  {8, 520, FE_DOWNWARD}};
  std::mt19937_64 rng(83);
  const int saved = std::fegetround();
  for (const Case& c : kCases) {
    ASSERT_EQ(std::fesetround(c.mode), 0);
    const std::vector<double> x = random_series(rng, c.n, false);
    std::vector<double> thresholds((std::size_t{1} << c.level) - 1);
    for (double& b : thresholds) b = testing::random_value(rng);
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      SCOPED_TRACE(::testing::Message() << "rounding mode " << c.mode);
      std::vector<double> rows(c.n * thresholds.size());
      variant.fill_cumulative(x, c.level, rows.data());
      expect_pools_of_rows(variant, x, c.level, thresholds, rows);
    }
  }
  std::fesetround(saved);
}

// Q thresholds per word: ppv and lspv come Q to a word (word-major), each
// the bits of the call with that threshold alone; the other pools those of
// any one call.
TEST(Pooled, SeveralThresholdsAreSeparateCallsSideBySide) {
  std::mt19937_64 rng(47);
  const std::vector<std::uint8_t> pools = {4, 0, 5, 1, 3};
  for (int round = 0; round < 60; ++round) {
    const unsigned level = 1 + static_cast<unsigned>(rng() % 9);
    const std::size_t n = round % 10 == 0 ? 300 + rng() % 300 : 1 + rng() % 14;
    const std::size_t q_count = 1 + rng() % 5;
    const std::vector<double> x = random_series(rng, n, round % 2 == 0);
    const std::size_t words = (std::size_t{1} << level) - 1;
    std::vector<double> b(words * q_count);
    for (double& v : b) v = testing::random_value(rng);
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      std::vector<double> out(pools.size() * words + 2 * words * (q_count - 1), -1.0), expected;
      variant.fill_pooled(x, level, pools, b.data(), q_count, out.data());
      std::vector<std::vector<double>> single(q_count, std::vector<double>(pools.size() * words));
      for (std::size_t q = 0; q < q_count; ++q) {
        std::vector<double> column(words);
        for (std::size_t j = 0; j < words; ++j) column[j] = b[j * q_count + q];
        variant.fill_pooled(x, level, pools, column.data(), 1, single[q].data());
      }
      for (std::size_t p = 0; p < pools.size(); ++p) {
        const bool compares = pools[p] == 4 || pools[p] == 5;
        for (std::size_t j = 0; j < words; ++j) {
          for (std::size_t q = 0; q < (compares ? q_count : 1); ++q) {
            expected.push_back(single[q][p * words + j]);
          }
        }
      }
      SCOPED_TRACE(::testing::Message() << variant.name << ", level " << level << ", n " << n
                                        << ", Q " << q_count);
      expect_same_bits(out, expected);
    }
  }
}

// One series per lane, for every count of series up to the lanes of every
// variant, gives each series the literal bits.
TEST(Lanes, EverySeriesGetsTheLiteralBits) {
  std::mt19937_64 rng(77);
  for (int round = 0; round < 120; ++round) {
    const unsigned level = 1 + static_cast<unsigned>(rng() % 9);
    const std::size_t n = level + rng() % (round % 6 == 0 ? 600 : 20);
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      const std::size_t count = 1 + rng() % variant.signature_lanes();
      std::vector<std::vector<double>> series;
      for (std::size_t i = 0; i < count; ++i) series.push_back(random_series(rng, n, round % 2 == 0));
      std::vector<const std::vector<double>*> inputs;
      std::vector<std::vector<double>> results(count, std::vector<double>((1u << level) - 1, -1.0));
      std::vector<double*> outputs;
      for (std::size_t i = 0; i < count; ++i) {
        inputs.push_back(&series[i]);
        outputs.push_back(results[i].data());
      }
      variant.fill_signature_lanes(inputs.data(), count, level, outputs.data());
      for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(::testing::Message() << variant.name << ", level " << level << ", n " << n
                                          << ", series " << i << " of " << count);
        expect_same_bits(results[i], testing::literal_iss(series[i], level));
      }
    }
  }
}

// The pools of one series per lane, for every count of series up to the
// lanes of every variant, levels within and past those unrolled, blocks of
// powers and records, decays and several thresholds per word: each series'
// pools are their definitions over its literal (discounted) table.
TEST(Lanes, EveryPoolIsItsDefinitionOverTheLiteralTable) {
  std::mt19937_64 rng(3701);
  static const std::vector<std::vector<std::uint8_t>> kLists = {
      {0, 1, 4}, {0, 1, 2, 3, 4, 5, 6}, {3, 5, 2}, {6}};
  for (int round = 0; round < 80; ++round) {
    const unsigned level = 1 + static_cast<unsigned>(rng() % 10);
    const std::size_t n = std::max<std::size_t>(2, level + rng() % (round % 6 == 0 ? 600 : 30));
    const double decay = round % 3 == 0 ? 0.0 : std::ldexp(static_cast<double>(1 + rng() % 999), -8);
    const std::size_t q_count = 1 + rng() % 3, words = (std::size_t{1} << level) - 1;
    const std::vector<std::uint8_t>& pools = kLists[static_cast<std::size_t>(round) % kLists.size()];
    std::vector<double> b(words * q_count);
    for (double& v : b) v = testing::random_value(rng);
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
      const std::size_t count = 1 + rng() % variant.signature_lanes();
      std::vector<std::vector<double>> series, results;
      std::vector<const std::vector<double>*> inputs;
      std::vector<double*> outputs;
      for (std::size_t i = 0; i < count; ++i) series.push_back(random_series(rng, n, round % 2 == 0));
      for (std::size_t i = 0; i < count; ++i) {
        results.emplace_back(pools.size() * words * q_count, -1.0);
        inputs.push_back(&series[i]);
        outputs.push_back(results[i].data());
      }
      variant.fill_pooled_lanes(inputs.data(), count, level, pools, b.data(), q_count, decay,
                                outputs.data());
      for (std::size_t i = 0; i < count; ++i) {
        const std::vector<double> table = testing::literal_table(series[i], level, decay);
        std::vector<double> expected;
        for (const std::uint8_t pool : pools) {
          const bool compares = pool == 4 || pool == 5;
          for (std::size_t j = 0; j < words; ++j) {
            const std::vector<double> c(table.begin() + j * n + 1, table.begin() + (j + 1) * n);
            for (std::size_t q = 0; q < (compares ? q_count : 1); ++q) {
              expected.push_back(literal_pool(static_cast<TimePool>(pool), c, 1.0, b[j * q_count + q]));
            }
          }
        }
        results[i].resize(expected.size());
        SCOPED_TRACE(::testing::Message() << variant.name << ", level " << level << ", n " << n
                                          << ", decay " << decay << ", Q " << q_count << ", series "
                                          << i << " of " << count);
        expect_same_bits(results[i], expected);
      }
    }
  }
}

// In the directed rounding modes, where a word not reached yet must stay
// +0.0 and the mean's sum must start as c_1 itself, the lanes' pools are
// those of each series pooled alone (tested against the definitions in
// every mode above), for every count of series and levels within and past
// those unrolled.
TEST(Lanes, EveryRoundingModeGivesThePoolsOfOneSeriesAlone) {
  std::mt19937_64 rng(3703);
  const std::vector<std::uint8_t> pools = {0, 1, 2, 3, 4, 5, 6};
  const int saved = std::fegetround();
  for (const int mode : {FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO}) {
    for (int round = 0; round < 12; ++round) {
      const unsigned level = 1 + static_cast<unsigned>(rng() % 9);
      const std::size_t n = level + 1 + rng() % (round % 4 == 0 ? 300 : 12);
      const std::size_t words = (std::size_t{1} << level) - 1;
      std::vector<double> b(words);
      for (double& v : b) v = testing::random_value(rng);
      for (const SignatureVariant& variant : signature_variants()) {
        if (!variant.supported) continue;
        const std::size_t count = 1 + rng() % variant.signature_lanes();
        std::vector<std::vector<double>> series, lanes(count), alone(count);
        std::vector<const std::vector<double>*> inputs;
        std::vector<double*> outputs;
        for (std::size_t i = 0; i < count; ++i) series.push_back(random_series(rng, n, round % 2 == 1));
        ASSERT_EQ(std::fesetround(mode), 0);
        for (std::size_t i = 0; i < count; ++i) {
          lanes[i].assign(pools.size() * words, -1.0);
          alone[i].assign(pools.size() * words, -2.0);
          inputs.push_back(&series[i]);
          outputs.push_back(lanes[i].data());
          variant.fill_pooled(series[i], level, pools, b.data(), 1, alone[i].data());
        }
        variant.fill_pooled_lanes(inputs.data(), count, level, pools, b.data(), 1, 0.0, outputs.data());
        std::fesetround(saved);
        for (std::size_t i = 0; i < count; ++i) {
          SCOPED_TRACE(::testing::Message() << variant.name << ", mode " << mode << ", level "
                                            << level << ", n " << n << ", series " << i);
          expect_same_bits(lanes[i], alone[i]);
        }
      }
    }
  }
  std::fesetround(saved);
}

// However the series is cut into pushes (empty ones and single points
// included), the stream reads the literal table's column after each push.
TEST(Stream, AnySplitGivesTheLiteralColumns) {
  std::mt19937_64 rng(2026);
  for (int round = 0; round < 200; ++round) {
    const unsigned level = static_cast<unsigned>(rng() % 9);
    const std::size_t n = 1 + rng() % (round % 8 == 0 ? 600 : 20);
    const std::vector<double> x = random_series(rng, n, round % 2 == 0);
    const std::vector<double> table = testing::literal_table(x, level);
    SignatureStream stream = make_signature_stream(level);
    std::vector<double> values((std::size_t{1} << level) - 1);
    for (std::size_t done = 0; done < n;) {
      const std::size_t size = std::min<std::size_t>(n - done, rng() % 4 == 0 ? 0 : rng() % 40);
      push_points(stream, std::span<const double>(x).subspan(done, size));
      done += size;
      ASSERT_EQ(stream.points, done);
      if (done == 0) continue;
      read_signature(stream, values.data());
      SCOPED_TRACE(::testing::Message() << "level " << level << ", n " << n << ", after " << done);
      expect_same_bits(values, literal_column(table, n, done - 1));
    }
    if (level <= n) expect_same_bits(values, compute_iss(x, level));
  }
}

// A stream whose sums are written back from what it read goes on with the
// same bits as the original.
TEST(Stream, WrittenBackSumsGoOnIdentically) {
  std::mt19937_64 rng(5);
  const std::vector<double> x = random_series(rng, 90, true);
  const unsigned level = 6;
  SignatureStream original = make_signature_stream(level);
  push_points(original, std::span<const double>(x).first(40));
  std::vector<double> values((std::size_t{1} << level) - 1);
  read_signature(original, values.data());
  SignatureStream copy = make_signature_stream(level);
  copy.points = original.points;
  copy.last = original.last;
  write_signature(copy, values.data());
  push_points(original, std::span<const double>(x).subspan(40));
  push_points(copy, std::span<const double>(x).subspan(40));
  std::vector<double> expected(values.size());
  read_signature(original, expected.data());
  read_signature(copy, values.data());
  expect_same_bits(values, expected);
  expect_same_bits(values, compute_iss(x, level));
}

}  // namespace
}  // namespace tevra
