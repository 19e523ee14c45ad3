// How close the walk comes to this machine's arithmetic limit. In one
// process it measures the core clock (a chain of dependent integer adds, one
// per cycle) and, for every walk variant this processor runs, the peak rate
// of independent multiplies and adds at that variant's vector width (the
// walk's only arithmetic: every table entry is one multiply, then one add),
// then times that variant on the benchmark's scenarios (c) and (d) against
// its own peak.
//   cmake -S . -B build/bench -DTEVRA_BUILD_BENCH=ON -DTEVRA_BUILD_MODULE=OFF -DBUILD_TESTING=OFF
//   cmake --build build/bench --target walk_limit && build/bench/bench/walk_limit [variant [points level]]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "signature/walk/signature_walk.h"
#include "signature/variants/variants.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Best of `repeats` timings of f().
template <typename F>
double best_seconds(F&& f, int repeats) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, seconds_since(start));
  }
  return best;
}

// Cycles per second: 64 dependent one-cycle adds per iteration.
double measure_clock() {
#if defined(__x86_64__)
  constexpr long kIterations = 20'000'000;
  const double seconds = best_seconds([] {
    long value = 0;
    for (long i = 0; i < kIterations; ++i) {
      asm volatile(
          ".rept 64\n\t"
          "add $1, %0\n\t"
          ".endr"
          : "+r"(value));
    }
  }, 5);
  return 64.0 * kIterations / seconds;
#else
  return 0.0;
#endif
}

// Vector operations per second with `Vec` vectors: 14 independent chains
// (14 accumulators and 2 constants fill the 16 registers of SSE2 and AVX2),
// each a multiply then an add per step, enough in flight to keep two
// multiply and two add pipelines busy at a latency of 3 cycles each. Inlined
// into a caller compiled for the vector width (no lambda, whose body would
// be compiled for the default target).
template <typename Vec>
[[gnu::always_inline]] inline double measure_vector_peak() {
  constexpr int kChains = 14;
  constexpr long kSteps = 2'000'000;
  Vec acc[kChains];
  for (int c = 0; c < kChains; ++c) acc[c] = Vec{} + 1.0 + c * 1e-3;
  const Vec m = Vec{} + 0.999999;
  const Vec a = Vec{} + 1e-7;
  double best = 1e300;
  for (int repeat = 0; repeat < 9; ++repeat) {
    const auto start = Clock::now();
    for (long s = 0; s < kSteps; ++s) {
#pragma GCC unroll 14
      for (int c = 0; c < kChains; ++c) acc[c] = acc[c] * m + a;
    }
    best = std::min(best, seconds_since(start));
  }
  double sink = 0;
  for (int c = 0; c < kChains; ++c) sink += acc[c][0];
  if (sink == 42.0) std::puts("");
  return 2.0 * kChains * kSteps / best;
}

typedef double Vec2 __attribute__((vector_size(16)));
double peak_128() { return measure_vector_peak<Vec2>(); }

#if defined(__x86_64__)
typedef double Vec4 __attribute__((vector_size(32)));
typedef double Vec8 __attribute__((vector_size(64)));
__attribute__((target("avx2,fma"))) double peak_256() { return measure_vector_peak<Vec4>(); }
__attribute__((target("avx512f"))) double peak_512() { return measure_vector_peak<Vec8>(); }
#endif

// The vector width of a variant's instructions, in doubles, and the peak
// rate of its multiplies and adds on this processor.
struct VariantPeak {
  unsigned width;
  double ops_per_second;
};

VariantPeak variant_peak(const tevra::SignatureVariant& variant) {
  const std::string name = variant.name;
#if defined(__x86_64__)
  if (name == "avx512") return {8, peak_512()};
  if (name == "avx2") return {4, peak_256()};
#endif
  return {2, peak_128()};  // the baseline: SSE2 on x86-64, NEON on aarch64
}

std::vector<double> random_walk(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0.0, 1.0);
  std::vector<double> x(n);
  double value = 0.0;
  for (double& v : x) v = value += step(rng);
  return x;
}

void report(const tevra::SignatureVariant& variant, const VariantPeak& peak, std::size_t n,
            unsigned level, int repeats, double clock) {
  const std::vector<double> x = random_walk(n, 42);
  std::vector<double> result((std::size_t{1} << level) - 1);
  tevra::WalkScratch scratch;
  // Warm: caches, the allocator's first large blocks. Each timed call makes
  // its memory afresh, as a call of tevra.compute does.
  variant.fill_signature(x, level, result.data(), scratch);
  const double seconds = best_seconds(
      [&] {
        tevra::WalkScratch fresh;
        variant.fill_signature(x, level, result.data(), fresh);
      },
      repeats);
  const double entries = static_cast<double>(result.size()) * n;
  // Each entry is a multiply and an add, `width` lanes per operation.
  const double needed = 2.0 * entries / peak.width;
  std::printf("  %-8s n=%4zu L=%2u: %8.3f ms, %6.2f G entries/s, %5.2f entries/cycle, "
              "%3.0f%% of its peak\n",
              variant.name, n, level, seconds * 1e3, entries / seconds / 1e9,
              clock > 0 ? entries / seconds / clock : 0.0,
              100.0 * needed / seconds / peak.ops_per_second);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument names the only variant to time; two more, points and level,
  // time that case instead of (c) and (d).
  const std::string only = argc > 1 ? argv[1] : "";
  const double clock = measure_clock();
  std::printf("dispatch picks %s; clock %.2f GHz (0 where not measured)\n",
              tevra::signature_variant_name(), clock / 1e9);
  {
    // Untimed: the first calls after the peak loop run slower for a while.
    const std::vector<double> x = random_walk(2000, 1);
    std::vector<double> result((std::size_t{1} << 14) - 1);
    for (int i = 0; i < 50; ++i) tevra::fill_signature(x, 14, result.data());
  }
  std::puts("(c) 2000 points, level 14; (d) 1000 points, level 20");
  for (const tevra::SignatureVariant& variant : tevra::signature_variants()) {
    if (!variant.supported || (!only.empty() && only != variant.name)) continue;
    const VariantPeak peak = variant_peak(variant);
    const double per_cycle = clock > 0 ? peak.ops_per_second / clock : 0.0;
    std::printf("%s: %u-lane multiply-or-add peak %.2f G/s = %.2f per cycle, so at most %.2f "
                "entries per cycle\n",
                variant.name, peak.width, peak.ops_per_second / 1e9, per_cycle,
                per_cycle * peak.width / 2);
    if (argc > 3) {
      report(variant, peak, std::stoul(argv[2]), static_cast<unsigned>(std::stoul(argv[3])), 20, clock);
      continue;
    }
    report(variant, peak, 2000, 14, 30, clock);
    report(variant, peak, 1000, 20, 5, clock);
  }
  return 0;
}
