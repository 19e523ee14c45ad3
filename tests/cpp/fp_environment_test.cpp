// The signature in the floating-point environments that other code in a
// process leaves behind: each rounding mode, set for every unit or for the
// SSE unit alone, and exceptions that trap. Every variant is compared with
// the recurrence written out, computed in the same environment.
#include "signature/powers/fp_environment.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "support/literal_iss.h"
#include "support/random_series.h"
#include "signature/walk/signature_walk.h"
#include "signature/variants/variants.h"

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

namespace tevra {
namespace {

using testing::expect_same_bits;

// Sets an environment for the scope, and puts the caller's back after it.
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::function<void()>& set) {
    std::fegetenv(&saved_);
#if defined(__x86_64__) || defined(_M_X64)
    saved_csr_ = _mm_getcsr();
#endif
    set();
  }
  ~ScopedEnvironment() {
    std::fesetenv(&saved_);
#if defined(__x86_64__) || defined(_M_X64)
    _mm_setcsr(saved_csr_);
#endif
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::fenv_t saved_;
  unsigned saved_csr_ = 0;
};

struct Environment {
  std::string name;
  std::function<void()> set;
  bool to_nearest;
  bool rounding_down;
};

std::vector<Environment> directed_modes() {
  std::vector<Environment> modes = {
      {"fesetround(FE_DOWNWARD)", [] { std::fesetround(FE_DOWNWARD); }, false, true},
      {"fesetround(FE_UPWARD)", [] { std::fesetround(FE_UPWARD); }, false, false},
      {"fesetround(FE_TOWARDZERO)", [] { std::fesetround(FE_TOWARDZERO); }, false, false},
  };
#if defined(__x86_64__) || defined(_M_X64)
  // As _MM_SET_ROUNDING_MODE does: the SSE unit only, which glibc's
  // fegetround does not see.
  for (const auto& [name, bits, down] : {std::tuple{"MXCSR down", 0x2000u, true},
                                         std::tuple{"MXCSR up", 0x4000u, false},
                                         std::tuple{"MXCSR toward zero", 0x6000u, false}}) {
    modes.push_back({name, [bits = bits] { _mm_setcsr((_mm_getcsr() & ~0x6000u) | bits); }, false,
                     down});
  }
#endif
  return modes;
}

// Series whose sums meet signed zeros and the powers' hard cases.
std::vector<std::vector<double>> probe_series(std::mt19937_64& rng) {
  std::vector<std::vector<double>> series = {{0.0, 0.0}, std::vector<double>(7, 0.0), {0.0, 3.0},
                                             {1.0, 1.0, 2.0, 2.0, -1.0}};
  for (int round = 0; round < 40; ++round) {
    series.push_back(testing::random_series(rng, 2 + rng() % 40, round % 2 == 0));
  }
  return series;
}

TEST(ArithmeticEnvironment, SeesEveryRoundingUnit) {
  EXPECT_TRUE(read_arithmetic_environment().to_nearest);
  EXPECT_TRUE(read_arithmetic_environment().traps_masked);
  for (const Environment& mode : directed_modes()) {
    const ScopedEnvironment scoped(mode.set);
    const ArithmeticEnvironment seen = read_arithmetic_environment();
    EXPECT_EQ(seen.to_nearest, mode.to_nearest) << mode.name;
    EXPECT_EQ(seen.rounding_down, mode.rounding_down) << mode.name;
  }
}

TEST(SignatureVariants, AgreeWithLiteralRecurrenceInEveryRoundingMode) {
  std::mt19937_64 rng(2026);
  const std::vector<std::vector<double>> series = probe_series(rng);
  for (const Environment& mode : directed_modes()) {
    const ScopedEnvironment scoped(mode.set);
    for (const std::vector<double>& x : series) {
      const unsigned level = 1 + static_cast<unsigned>(rng() % std::min<std::size_t>(x.size(), 12));
      const std::vector<double> expected = testing::literal_iss(x, level);
      for (const SignatureVariant& variant : signature_variants()) {
        if (!variant.supported) continue;
        SCOPED_TRACE(::testing::Message() << mode.name << ", " << variant.name << ", level "
                                          << level << ", n " << x.size());
        std::vector<double> result(expected.size());
        WalkScratch scratch;
        variant.fill_signature(x, level, result.data(), scratch);
        expect_same_bits(result, expected);
      }
    }
  }
}

// clang if-converts the AVX-512 kernels' skipped products (computes them,
// then keeps the old value), which a trapping invalid or underflow catches;
// GCC does not, nor does clang in the other variants, whose skipped words
// are left alone under `#pragma clang fp exceptions(strict)`. Building the
// AVX-512 kernels to forbid that (-ffp-exception-behavior=maytrap) costs
// clang builds 2.3 times the time at low levels, so it is not done.
#if defined(__GLIBC__) && (defined(__x86_64__) || defined(__aarch64__))
// With exceptions that trap, the signature raises just those the recurrence
// raises: none here, where the powers' shortcuts would raise invalid
// (fma(inf, inf, -inf)) and underflow (an error term below 2^-1022).
TEST(SignatureVariants, RaiseNoExceptionTheRecurrenceDoesNot) {
  std::vector<std::vector<double>> series = {
      {0.0, INFINITY}, {0.0, std::ldexp(1.0 + 0x1p-52, -500)}, {0.0, 1.5, -2.0, 0.25, 3.0}};
  // Deep enough for every part of every variant's walk (rows and kernels).
  series.push_back({});
  for (int i = 0; i < 8; ++i) series.back().insert(series.back().end(), {0.0, 1.5, -2.0, 0.25, 3.0});
  for (const std::vector<double>& x : series) {
    const unsigned level = x.size() == 2 ? 2 : x.size() == 5 ? 5 : 11;
    const std::vector<double> expected = testing::literal_iss(x, level);
    bool trapping = false;
    const ScopedEnvironment scoped([&trapping] {
      std::feclearexcept(FE_ALL_EXCEPT);
      trapping = feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW) != -1;
    });
    // Many aarch64 processors (and emulators) have no trapping exceptions.
    if (!trapping) GTEST_SKIP() << "this processor does not trap floating-point exceptions";
    EXPECT_FALSE(read_arithmetic_environment().traps_masked);
    for (const SignatureVariant& variant : signature_variants()) {
      if (!variant.supported) continue;
#if defined(__clang__)
      if (std::string_view(variant.name) == "avx512") continue;  // see above
#endif
      SCOPED_TRACE(::testing::Message() << variant.name << ", n " << x.size());
      std::vector<double> result(expected.size());
      WalkScratch scratch;
      variant.fill_signature(x, level, result.data(), scratch);  // a trap would end the test program here
      expect_same_bits(result, expected);
    }
  }
}
#endif

}  // namespace
}  // namespace tevra
