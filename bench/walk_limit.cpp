// How close the walk comes to this machine's arithmetic limit. In one
// process it measures the core clock (a chain of dependent integer adds, one
// per cycle), the peak rate of independent 512-bit multiplies and adds (the
// walk's only arithmetic: every table entry is one multiply, then one add),
// and then times compute_iss on the benchmark's scenarios (c) and (d).
//   cmake -S . -B build/bench -DTEVRA_BUILD_BENCH=ON -DTEVRA_BUILD_MODULE=OFF -DBUILD_TESTING=OFF
//   cmake --build build/bench --target walk_limit && build/bench/bench/walk_limit
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "signature/signature_walk.h"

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

#if defined(__x86_64__)
typedef double Vec8 __attribute__((vector_size(64)));

// Vector operations per second: 24 independent chains, each a multiply then
// an add per step, as many in flight as the pipelines take.
__attribute__((target("avx512f"))) double measure_vector_peak() {
  constexpr int kChains = 24;
  constexpr long kSteps = 1'000'000;
  Vec8 acc[kChains];
  for (int c = 0; c < kChains; ++c) acc[c] = Vec8{} + 1.0 + c * 1e-3;
  const Vec8 m = Vec8{} + 0.999999;
  const Vec8 a = Vec8{} + 1e-7;
  const double seconds = best_seconds([&] {
    for (long s = 0; s < kSteps; ++s) {
#pragma GCC unroll 24
      for (int c = 0; c < kChains; ++c) acc[c] = acc[c] * m + a;
    }
  }, 9);
  double sink = 0;
  for (int c = 0; c < kChains; ++c) sink += acc[c][0];
  if (sink == 42.0) std::puts("");
  return 2.0 * kChains * kSteps / seconds;
}
#endif

std::vector<double> random_walk(std::size_t n, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> step(0.0, 1.0);
  std::vector<double> x(n);
  double value = 0.0;
  for (double& v : x) v = value += step(rng);
  return x;
}

using Fill = void (*)(const std::vector<double>&, unsigned, double*);

void report(const char* name, Fill fill, std::size_t n, unsigned level, int repeats,
            double vector_ops, double clock) {
  const std::vector<double> x = random_walk(n, 42);
  std::vector<double> result((std::size_t{1} << level) - 1);
  fill(x, level, result.data());  // warm: caches, and the allocator's first large blocks
  const double seconds = best_seconds([&] { fill(x, level, result.data()); }, repeats);
  const double entries = static_cast<double>(result.size()) * n;
  // Each entry is a multiply and an add; eight lanes per 512-bit operation.
  const double needed = 2.0 * entries / 8.0;
  std::printf("  %-8s n=%4zu L=%u: %8.3f ms, %6.2f G entries/s, %5.2f entries/cycle, "
              "%3.0f%% of the 512-bit peak\n",
              name, n, level, seconds * 1e3, entries / seconds / 1e9,
              clock > 0 ? entries / seconds / clock : 0.0,
              vector_ops > 0 ? 100.0 * needed / seconds / vector_ops : 0.0);
}

}  // namespace

int main() {
  const double clock = measure_clock();
  double vector_ops = 0.0;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) vector_ops = measure_vector_peak();
#endif
  std::printf("dispatch picks %s; clock %.2f GHz; 512-bit multiply-or-add: %.2f G/s = %.2f per cycle "
              "(%.1f G entries/s at one multiply and one add per entry)\n",
              tevra::signature_variant_name(), clock / 1e9, vector_ops / 1e9,
              clock > 0 ? vector_ops / clock : 0.0, vector_ops * 8 / 2 / 1e9);
  {
    // Untimed: the first calls after the peak loop run slower for a while.
    const std::vector<double> x = random_walk(2000, 1);
    std::vector<double> result((std::size_t{1} << 14) - 1);
    for (int i = 0; i < 50; ++i) tevra::fill_signature(x, 14, result.data());
  }
  std::puts("(c) 2000 points, level 14; (d) 1000 points, level 20");
  for (const tevra::SignatureVariant& variant : tevra::signature_variants()) {
    if (!variant.supported) continue;
    report(variant.name, variant.fill, 2000, 14, 30, vector_ops, clock);
    report(variant.name, variant.fill, 1000, 20, 5, vector_ops, clock);
  }
  return 0;
}
