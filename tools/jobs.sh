# Sourced by the test runners: `jobs`, the parallel build and test jobs, from
# TEVRA_JOBS, else CMake's CMAKE_BUILD_PARALLEL_LEVEL, else every processor;
# exported as CMAKE_BUILD_PARALLEL_LEVEL so that the builds pip starts
# follow it too.
jobs=${TEVRA_JOBS:-${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
# On a machine of 2 processors or fewer, where builds take longest, the
# stages after the main one (another compiler, the emulated target, wheels,
# sanitizers) build and test a little less, which keeps CI within its time
# there: each says what it leaves out. TEVRA_SMALL_MACHINE=0 or 1 decides.
if [ -z "${TEVRA_SMALL_MACHINE:-}" ]; then
  TEVRA_SMALL_MACHINE=0
  [ "$(nproc 2>/dev/null || echo 2)" -gt 2 ] || TEVRA_SMALL_MACHINE=1
fi
# The CMake options of those stages' C++ builds: on a small machine, the
# plain-loop lanes' tests are left to the main build, and the wide vectors'
# to larger machines (below).
secondary_cmake_options=()
[ "$TEVRA_SMALL_MACHINE" = 0 ] || secondary_cmake_options=(-DTEVRA_PLAIN_LANES_TESTS=OFF -DTEVRA_WIDE_VECTORS_TESTS=OFF)
# On a small machine whose processor lacks AVX-512, they (and the fuzzer's)
# also leave out the AVX-512 variant, which they could only compile, never
# run (the longest compile of the sanitized builds); the main build and the
# wheels keep it.
# skip_avx512_options holds that CMake option alone, secondary_pip_options
# the same for a pip install.
skip_avx512_options=()
secondary_pip_options=()
if [ "$TEVRA_SMALL_MACHINE" = 1 ] && [ -r /proc/cpuinfo ] && ! grep -qw avx512f /proc/cpuinfo; then
  skip_avx512_options=(-DTEVRA_SKIP_AVX512=ON)
  secondary_cmake_options+=("${skip_avx512_options[@]}")
  secondary_pip_options+=(-C cmake.define.TEVRA_SKIP_AVX512=ON)
fi
# The main build's: on a small machine, the wide vectors' tests (AVX-512's
# widths on processors without it) are left to larger machines' CI; an
# AVX-512 processor tests that variant itself in every build.
main_cmake_options=()
[ "$TEVRA_SMALL_MACHINE" = 0 ] || main_cmake_options=(-DTEVRA_WIDE_VECTORS_TESTS=OFF)
# The first interpreter of TEVRA_PYTHONS on a small machine, else them all:
# the interpreters those stages test on.
secondary_pythons() {
  if [ "$TEVRA_SMALL_MACHINE" = 0 ]; then echo "$TEVRA_PYTHONS"; else echo "${TEVRA_PYTHONS%% *}"; fi
}
