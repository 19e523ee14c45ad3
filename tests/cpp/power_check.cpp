// A long run of the powers table against pow, for tools/check_powers.sh:
// every variant that skips pow on this machine, over POWERS random powers
// (default 10^8) of every kind, bit for bit; on the typical ones also the
// exact reference, which finds the hard cases (pow not correctly rounded).
// Prints the counts; exits 1 on any difference from pow.
// Usage: power_check [POWERS] [THREADS]
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "support/exact_power.h"
#include "support/power_samples.h"

namespace {

using tevra::PowerTable;
using tevra::testing::Variant;

constexpr unsigned kLevel = 21;
constexpr std::size_t kBlock = 4096;  // increments per round

struct Tally {
  std::uint64_t powers = 0;      // checked against pow, per variant
  std::uint64_t mismatches = 0;  // table differs from pow
  std::uint64_t exact = 0;       // checked against the exact reference
  std::uint64_t hard = 0;        // pow differs from the nearest double
  double widest = 0.0;           // largest distance from a midpoint of a hard case, ULPs
};

void check_block(const std::vector<Variant>& variants, const std::vector<double>& x, Tally& tally) {
  const std::size_t increments = x.size() - 1;
  std::vector<double> storage(increments * kLevel);
  for (const Variant& variant : variants) {
    PowerTable table;
    table.level = kLevel;
    variant.fill_powers(x, 0, increments, storage.data(), table);
    for (std::size_t i = 0; i < increments; ++i) {
      const double z = x[i + 1] - x[i];
      for (unsigned e = 2; e <= kLevel; ++e) {
        const double expected = std::pow(z, static_cast<double>(e));
        if (std::bit_cast<std::uint64_t>(storage[i * kLevel + e - 1]) !=
            std::bit_cast<std::uint64_t>(expected)) {
          if (++tally.mismatches <= 10) {
            std::printf("MISMATCH %s: pow(%a, %u) = %a, table %a\n", variant.name, z, e, expected,
                        storage[i * kLevel + e - 1]);
          }
        }
      }
      tally.powers += kLevel - 1;
    }
  }
}

void hunt_hard_cases(const std::vector<double>& z, Tally& tally) {
  for (double v : z) {
    if (!std::isfinite(v) || v == 0.0) continue;
    const std::vector<tevra::testing::ExactPower> exact = tevra::testing::exact_powers(v, kLevel);
    for (unsigned e = 2; e <= kLevel; ++e) {
      if (!exact[e - 1].normal) continue;
      ++tally.exact;
      if (std::pow(v, static_cast<double>(e)) != exact[e - 1].nearest) {
        ++tally.hard;
        tally.widest = std::max(tally.widest, exact[e - 1].from_midpoint);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double wanted = argc > 1 ? std::atof(argv[1]) : 1e8;
  const unsigned threads = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2]))
                                    : std::max(1u, std::thread::hardware_concurrency() / 2);
  std::vector<Variant> variants;
  for (const Variant& v : tevra::testing::supported_variants()) {
    if (v.exact_powers_enabled()) variants.push_back(v);
  }
  if (variants.empty()) {
    std::printf("no variant skips pow on this machine: nothing to check\n");
    return 0;
  }
  // Each round checks 2 * kBlock increments of kLevel - 1 powers in every variant.
  const auto rounds = static_cast<std::uint64_t>(
      std::ceil(wanted / (2.0 * kBlock * (kLevel - 1) * variants.size())));
  std::atomic<std::uint64_t> next{0};
  std::mutex merge;
  Tally total;
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      Tally tally;
      for (std::uint64_t round; (round = next++) < rounds;) {
        std::mt19937_64 rng(round * 7919 + 1);
        const std::vector<double> z = tevra::testing::random_increments(rng, kBlock, kLevel);
        check_block(variants, tevra::testing::series_of(z), tally);
        hunt_hard_cases(z, tally);
      }
      const std::lock_guard<std::mutex> lock(merge);
      total.powers += tally.powers;
      total.mismatches += tally.mismatches;
      total.exact += tally.exact;
      total.hard += tally.hard;
      total.widest = std::max(total.widest, tally.widest);
    });
  }
  for (std::thread& w : workers) w.join();
  std::printf("variants:");
  for (const Variant& v : variants) std::printf(" %s", v.name);
  std::printf("\npowers checked against pow: %llu, differing: %llu\n",
              static_cast<unsigned long long>(total.powers),
              static_cast<unsigned long long>(total.mismatches));
  std::printf("powers checked against the exact value: %llu, where pow is not the nearest: %llu "
              "(all within %.5f ULP of a midpoint)\n",
              static_cast<unsigned long long>(total.exact),
              static_cast<unsigned long long>(total.hard), total.widest);
  return total.mismatches == 0 ? 0 : 1;
}
