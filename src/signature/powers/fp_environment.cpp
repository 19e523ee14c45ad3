#include "signature/powers/fp_environment.h"

#include <cfenv>
#include <cstdint>

#if defined(__x86_64__) || defined(_M_X64)
#include <xmmintrin.h>
#define TEVRA_FP_X86_64 1
#elif defined(__aarch64__) && (defined(__GNUC__) || defined(__clang__))
#define TEVRA_FP_AARCH64 1
#endif

namespace tevra {
namespace {

#if defined(TEVRA_FP_X86_64)
// MXCSR: rounding control in bits 13-14 (01: down), exception masks in
// bits 7-12.
constexpr unsigned kMxcsrRounding = 0x6000, kMxcsrDown = 0x2000, kMxcsrMasks = 0x1F80;
// The x87 control word: rounding in bits 10-11, exception masks in 0-5.
constexpr unsigned kX87Rounding = 0x0C00, kX87Masks = 0x003F;

ArithmeticEnvironment read_registers() noexcept {
  const unsigned csr = _mm_getcsr();
  ArithmeticEnvironment environment;
  environment.to_nearest = (csr & kMxcsrRounding) == 0;
  environment.rounding_down = (csr & kMxcsrRounding) == kMxcsrDown;
  environment.traps_masked = (csr & kMxcsrMasks) == kMxcsrMasks;
#if defined(__GNUC__) || defined(__clang__)
  // The C library's own arithmetic (and its fegetround) may use the x87.
  std::uint16_t word = 0;
  __asm__ volatile("fnstcw %0" : "=m"(word));
  environment.to_nearest = environment.to_nearest && (word & kX87Rounding) == 0;
  environment.traps_masked = environment.traps_masked && (word & kX87Masks) == kX87Masks;
#endif
  return environment;
}
#elif defined(TEVRA_FP_AARCH64)
// FPCR: rounding mode in bits 22-23 (10: toward -infinity), trap enables
// in bits 8-12 and 15.
constexpr std::uint64_t kFpcrRounding = 0xC00000, kFpcrDown = 0x800000, kFpcrTraps = 0x9F00;

ArithmeticEnvironment read_registers() noexcept {
  std::uint64_t fpcr = 0;
  __asm__ volatile("mrs %0, fpcr" : "=r"(fpcr));
  ArithmeticEnvironment environment;
  environment.to_nearest = (fpcr & kFpcrRounding) == 0;
  environment.rounding_down = (fpcr & kFpcrRounding) == kFpcrDown;
  environment.traps_masked = (fpcr & kFpcrTraps) == 0;
  return environment;
}
#else
ArithmeticEnvironment read_registers() noexcept {
  ArithmeticEnvironment environment;
  environment.to_nearest = std::fegetround() == FE_TONEAREST;
  environment.rounding_down = std::fegetround() == FE_DOWNWARD;
#if defined(__GLIBC__)
  environment.traps_masked = fegetexcept() == 0;
#endif
  return environment;
}
#endif

}  // namespace

ArithmeticEnvironment read_arithmetic_environment() noexcept {
  ArithmeticEnvironment environment = read_registers();
  // Whatever the registers say, the C library's view of the mode counts too.
  environment.to_nearest = environment.to_nearest && std::fegetround() == FE_TONEAREST;
  return environment;
}

}  // namespace tevra
