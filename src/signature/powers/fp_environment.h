// What the calling thread's floating-point environment allows the powers
// and the walk to assume.
#ifndef TEVRA_SIGNATURE_POWERS_FP_ENVIRONMENT_H_
#define TEVRA_SIGNATURE_POWERS_FP_ENVIRONMENT_H_

namespace tevra {

// The rounding and traps of the arithmetic the recurrence runs in: on
// x86-64 the SSE control register (MXCSR), which the C library's
// fegetround does not read, as well as the x87 one; on aarch64 the FPCR;
// elsewhere what <cfenv> reports.
struct ArithmeticEnvironment {
  bool to_nearest = true;     // every unit rounds to nearest
  bool rounding_down = false; // the arithmetic rounds toward -infinity
  bool traps_masked = true;   // no floating-point exception traps
};

// The calling thread's environment, read now.
ArithmeticEnvironment read_arithmetic_environment() noexcept;

}  // namespace tevra

#endif  // TEVRA_SIGNATURE_POWERS_FP_ENVIRONMENT_H_
