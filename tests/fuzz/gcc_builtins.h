// Force-included into every file of the fuzzer build: clang lacks GCC's
// run-time vector shuffle, which the core's kernels use.
#ifndef TEVRA_TESTS_FUZZ_GCC_BUILTINS_H_
#define TEVRA_TESTS_FUZZ_GCC_BUILTINS_H_

#if defined(__clang__) && defined(__cplusplus)

// GCC's __builtin_shuffle(v, mask): element i is v[mask[i] modulo the width].
template <class Vector, class Mask>
inline Vector tevra_gcc_shuffle(Vector v, Mask mask) {
  constexpr unsigned width = sizeof(Vector) / sizeof(v[0]);
  Vector result = v;
  for (unsigned i = 0; i < width; ++i) result[i] = v[mask[i] & (width - 1)];
  return result;
}
#define __builtin_shuffle tevra_gcc_shuffle

#endif

#endif  // TEVRA_TESTS_FUZZ_GCC_BUILTINS_H_
