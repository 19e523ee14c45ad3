#include "signature/signature_walk.h"

#include "signature/power_table.h"
#include "signature/signature_steps.h"

namespace tevra {
namespace {

// The x86 variants exist only where the build made them (x86-64 with GCC or
// Clang); their processor checks are x86 builtins and stay behind the same
// test.
#if defined(TEVRA_X86_VARIANTS) && (defined(__x86_64__) || defined(__i386__))
#define TEVRA_DISPATCH_X86 1
#endif

std::span<const SignatureVariant> detect_variants() {
#ifdef TEVRA_DISPATCH_X86
  // __builtin_cpu_supports also asks whether the system saves the wider
  // registers, not only whether the processor has them.
  __builtin_cpu_init();
  // Both wide variants are built with fma (for the powers).
  const bool fma = __builtin_cpu_supports("fma");
  static const SignatureVariant variants[] = {
      {"avx512", avx512::fill_signature, avx512::fill_signature, avx512::fill_powers, avx512::exact_powers_enabled,
       avx512::fill_cumulative, avx512::advance_state,
       avx512::signature_lanes, avx512::fill_signature_lanes,
       fma && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512dq")},
      {"avx2", avx2::fill_signature, avx2::fill_signature, avx2::fill_powers, avx2::exact_powers_enabled,
       avx2::fill_cumulative, avx2::advance_state,
       avx2::signature_lanes, avx2::fill_signature_lanes,
       fma && __builtin_cpu_supports("avx2")},
      {"baseline", baseline::fill_signature, baseline::fill_signature, baseline::fill_powers,
       baseline::exact_powers_enabled,
       baseline::fill_cumulative, baseline::advance_state,
       baseline::signature_lanes, baseline::fill_signature_lanes, true},
  };
#else
  static const SignatureVariant variants[] = {
      {"baseline", baseline::fill_signature, baseline::fill_signature, baseline::fill_powers,
       baseline::exact_powers_enabled,
       baseline::fill_cumulative, baseline::advance_state,
       baseline::signature_lanes, baseline::fill_signature_lanes, true},
  };
#endif
  return variants;
}

const SignatureVariant& find_best_variant() {
  for (const SignatureVariant& variant : signature_variants()) {
    if (variant.supported) return variant;
  }
  return signature_variants().back();  // unreachable: the baseline is supported
}

}  // namespace

std::span<const SignatureVariant> signature_variants() {
  static const std::span<const SignatureVariant> variants = detect_variants();
  return variants;
}

const SignatureVariant& best_signature_variant() {
  static const SignatureVariant& best = find_best_variant();
  return best;
}

void fill_signature(const std::vector<double>& x, unsigned level, double* result) {
  best_signature_variant().fill(x, level, result);
}

void fill_signature(const std::vector<double>& x, unsigned level, double* result,
                    WalkScratch& scratch) {
  best_signature_variant().fill_reusing(x, level, result, scratch);
}

void fill_cumulative(const std::vector<double>& x, unsigned level, double* out) {
  best_signature_variant().cumulative(x, level, out);
}

void advance_state(const std::vector<double>& x, unsigned level, std::size_t increments,
                   double* state) {
  best_signature_variant().advance(x, level, increments, state);
}

std::size_t signature_lanes() { return best_signature_variant().lanes(); }

void fill_signature_lanes(const std::vector<double>* const* series, std::size_t count,
                          unsigned level, double* const* results) {
  best_signature_variant().fill_lanes(series, count, level, results);
}

// Measured on AVX2 (AMD EPYC) from 50 to 2000 points against the previous
// walk, one series at a time: 2 to 3 times as fast at level 1, 1.1 to 1.7
// times at levels 2 and 3, 1.1 to 1.2 times at levels 4 and 5 from 200
// points on (as fast below), as fast at level 6 and slower above, where one
// series fills the vectors by itself. Against the walk over whole vectors
// that AVX2 and the baseline have now, it measured within about 20% either
// way at levels 1 to 5 (50 to 1000 points, a noisy machine), so the choice
// is kept as it was; the AVX-512 walk is the previous one.
bool lanes_suit(std::size_t points, unsigned level) {
  return level <= 3 || (level <= 5 && points >= 200);
}

const char* signature_variant_name() { return best_signature_variant().name; }

}  // namespace tevra
