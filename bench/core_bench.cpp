// Times compute_iss against the literal full-table recurrence on the same
// data, in one process, and reports the peak heap memory of each.
//   cmake -S . -B build/bench -DTEVRA_BUILD_BENCH=ON -DTEVRA_BUILD_MODULE=OFF -DBUILD_TESTING=OFF
//   cmake --build build/bench && build/bench/bench/core_bench
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <vector>

#include "support/literal_iss.h"
#include "signature/walk/compute_iss.h"

namespace {

// Heap accounting through the global allocation functions.
std::size_t g_live = 0;
// Highest g_live seen since measure last reset it. Neither counter is synchronised, so the figures
// hold only while one thread allocates at a time.
std::size_t g_peak = 0;

void* counted_alloc(std::size_t size) {
  // The 16 bytes in front hold the block's size, so that counted_free can subtract it without
  // being told; a full 16 keeps the returned pointer as aligned as malloc's on common 64-bit
  // platforms.
  void* block = std::malloc(size + 16);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = size;
  g_live += size;
  g_peak = std::max(g_peak, g_live);
  return static_cast<char*>(block) + 16;
}

void counted_free(void* p) {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - 16;
  g_live -= *static_cast<std::size_t*>(block);
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) { return counted_alloc(size); }
void* operator new[](std::size_t size) { return counted_alloc(size); }
void operator delete(void* p) noexcept { counted_free(p); }
void operator delete[](void* p) noexcept { counted_free(p); }
// The size argument is ignored because the header already records it.
void operator delete(void* p, std::size_t) noexcept { counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_free(p); }

namespace {

struct Run {
  double seconds;
  double peak_mb;
  std::vector<double> result;
};

template <typename F>
Run measure(F&& f, int repeats) {
  Run best{1e300, 0.0, {}};
  for (int i = 0; i < repeats; ++i) {
    const std::size_t base = g_live;
    // Restarting the peak at the live count makes g_peak - base the growth of this run alone; the
    // input and the previous repeat's result are already in base.
    g_peak = g_live;
    const auto start = std::chrono::steady_clock::now();
    std::vector<double> result = f();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The peak is that of the last repeat, in units of 10^6 bytes, and includes the returned
    // vector; the time is the minimum over all repeats.
    best.peak_mb = static_cast<double>(g_peak - base) / 1e6;
    if (seconds < best.seconds) best.seconds = seconds;
    best.result = std::move(result);
  }
  return best;
}

std::vector<double> random_walk(std::size_t n) {
  // The fixed seed gives the same walk on every run of the program.
  std::mt19937_64 rng(42);
  std::normal_distribution<double> step(0.0, 1.0);
  std::vector<double> x(n);
  double value = 0.0;
  for (double& v : x) v = value += step(rng);
  return x;
}

}  // namespace

int main() {
  {
    const std::vector<double> x = random_walk(2000);
    const Run fast = measure([&] { return tevra::compute_iss(x, 14); }, 20);
    const Run literal = measure([&] { return tevra::testing::literal_iss(x, 14); }, 3);
    // The four-iterator form also compares lengths, and values must be exactly equal, with no
    // tolerance.
    const bool same = std::equal(fast.result.begin(), fast.result.end(), literal.result.begin(),
                                 literal.result.end());
    std::printf("n=2000 L=14   compute_iss %9.3f ms  peak %8.2f MB\n", fast.seconds * 1e3, fast.peak_mb);
    std::printf("              literal     %9.3f ms  peak %8.2f MB\n", literal.seconds * 1e3,
                literal.peak_mb);
    std::printf("              literal/compute_iss time ratio %.1fx, same values: %s\n",
                literal.seconds / fast.seconds, same ? "yes" : "NO");
  }
  {
    const std::vector<double> x = random_walk(1000);
    const Run fast = measure([&] { return tevra::compute_iss(x, 20); }, 3);
    // For 2^20 - 1 doubles the result itself takes 8.39 MB, which is part of the peak.
    std::printf("n=1000 L=20   compute_iss %9.3f ms  peak %8.2f MB (result itself %.2f MB)\n",
                fast.seconds * 1e3, fast.peak_mb, fast.result.size() * 8 / 1e6);
  }
  return 0;
}
