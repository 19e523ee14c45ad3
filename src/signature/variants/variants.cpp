// The table of variants and the functions that dispatch to the best one.
//
// A variant is its CMake entry (cmake/tevra_platform.cmake names it and its
// flags, and compiles the files of tevra_walk_<name> into namespace
// tevra::<name>), its record below and its processor check.
#include "signature/variants/variants.h"

#include "signature/walk/signature_steps.h"
#include "signature/walk/signature_walk.h"
#include "signature/core/word_code.h"

namespace tevra {

// The x86 variants exist only where the build made them (x86-64 with GCC or
// Clang; a test build may leave AVX-512 out); their processor checks are
// x86 builtins and stay behind the same test.
#if defined(TEVRA_X86_VARIANTS) && (defined(__x86_64__) || defined(__i386__))
#define TEVRA_DISPATCH_X86 1
#ifndef TEVRA_NO_AVX512_VARIANT
namespace avx512 { extern const VariantFunctions kFunctions; }
#endif
namespace avx2 { extern const VariantFunctions kFunctions; }
#endif

namespace {

std::span<const SignatureVariant> detect_variants() {
#ifdef TEVRA_DISPATCH_X86
  // __builtin_cpu_supports also asks whether the system saves the wider
  // registers, not only whether the processor has them. Both wide variants
  // are built with fma (for the powers).
  __builtin_cpu_init();
  const bool fma = __builtin_cpu_supports("fma");
  [[maybe_unused]] const bool has_avx512 = fma && __builtin_cpu_supports("avx512f") &&
                                           __builtin_cpu_supports("avx512vl") &&
                                           __builtin_cpu_supports("avx512dq");
  const bool has_avx2 = fma && __builtin_cpu_supports("avx2");
#endif
  static const SignatureVariant variants[] = {
#ifdef TEVRA_DISPATCH_X86
#ifndef TEVRA_NO_AVX512_VARIANT
      {avx512::kFunctions, "avx512", has_avx512},
#endif
      {avx2::kFunctions, "avx2", has_avx2},
#endif
      {baseline::kFunctions, "baseline", true},
  };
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

const char* signature_variant_name() { return best_signature_variant().name; }

void fill_signature(const std::vector<double>& x, unsigned level, double* result) {
  WalkScratch scratch;
  best_signature_variant().fill_signature(x, level, result, scratch);
}

void fill_signature(const std::vector<double>& x, unsigned level, double* result,
                    WalkScratch& scratch) {
  best_signature_variant().fill_signature(x, level, result, scratch);
}

void fill_cumulative(const std::vector<double>& x, unsigned level, double* out) {
  best_signature_variant().fill_cumulative(x, level, out);
}

void advance_state(const std::vector<double>& x, unsigned level, std::size_t increments,
                   double* state) {
  best_signature_variant().advance_state(x, level, increments, state);
}

void fill_cumulative_discounted(const std::vector<double>& x, unsigned level, double decay,
                                double* out) {
  best_signature_variant().fill_cumulative_discounted(x, level, decay, out);
}

void advance_state_discounted(const std::vector<double>& x, unsigned level, std::size_t increments,
                              double decay, double* state) {
  best_signature_variant().advance_state_discounted(x, level, increments, decay, state);
}

void fill_signature_discounted(const std::vector<double>& x, unsigned level, double decay,
                               double* result) {
  std::vector<double> state(std::size_t{1} << level, 0.0);
  advance_state_discounted(x, level, 0, decay, state.data());
  for (WordCode code = 1; code < (WordCode{1} << level); ++code) {
    result[code - 1] = state[reverse_word(code)];
  }
}

std::size_t signature_lanes() { return best_signature_variant().signature_lanes(); }

void fill_signature_lanes(const std::vector<double>* const* series, std::size_t count,
                          unsigned level, double* const* results) {
  best_signature_variant().fill_signature_lanes(series, count, level, results);
}

void fill_pooled(const std::vector<double>& x, unsigned level, std::span<const std::uint8_t> pools,
                 const double* threshold, std::size_t thresholds, double* out) {
  best_signature_variant().fill_pooled(x, level, pools, threshold, thresholds, out);
}

void fill_pooled_lanes(const std::vector<double>* const* series, std::size_t count, unsigned level,
                       std::span<const std::uint8_t> pools, const double* threshold,
                       std::size_t thresholds, double decay, double* const* results) {
  best_signature_variant().fill_pooled_lanes(series, count, level, pools, threshold, thresholds,
                                             decay, results);
}

bool pooled_lanes_suit(unsigned level) { return best_signature_variant().pooled_lanes_suit(level); }

bool lanes_suit(std::size_t points, unsigned level) {
  return best_signature_variant().lanes_suit(points, level);
}

}  // namespace tevra
