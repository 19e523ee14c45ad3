#include "signature/signature_walk.h"

namespace tevra {
namespace {

using FillSignature = void (*)(const std::vector<double>&, unsigned, double*);

FillSignature best_variant() {
  __builtin_cpu_init();
  // Both wide variants are built with fma (for the powers).
  if (!__builtin_cpu_supports("fma")) return baseline::fill_signature;
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl")) {
    return avx512::fill_signature;
  }
  if (__builtin_cpu_supports("avx2")) return avx2::fill_signature;
  return baseline::fill_signature;
}

}  // namespace

void fill_signature(const std::vector<double>& x, unsigned level, double* result) {
  static const FillSignature variant = best_variant();
  variant(x, level, result);
}

const char* signature_variant_name() {
  const FillSignature variant = best_variant();
  if (variant == avx512::fill_signature) return "avx512";
  if (variant == avx2::fill_signature) return "avx2";
  return "baseline";
}

}  // namespace tevra
