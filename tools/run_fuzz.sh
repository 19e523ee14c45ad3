#!/usr/bin/env bash
# Builds the libFuzzer target of the core with clang (with ASan and UBSan)
# and fuzzes it for a bounded time: SECONDS (default 60) on each of JOBS
# processes (default 1). The seed corpus in tests/fuzz/corpus is only read;
# inputs found on the way go to build/fuzz/corpus, and an input that fails
# is written to build/fuzz/ as crash-* (rerun it by passing its path to
# build/fuzz/tests/fuzz/compute_iss_fuzzer).
# Usage: tools/run_fuzz.sh [SECONDS] [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
cxx=${TEVRA_FUZZ_CXX:-$(command -v clang++-16 || command -v clang++)}
export UBSAN_OPTIONS=print_stacktrace=1
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
[ ! -x "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH=$symbolizer

source tools/jobs.sh
# On a small machine without AVX-512, the AVX-512 variant, which the fuzzer
# could never run there, is left out (tools/jobs.sh).
cmake -S . -B build/fuzz -DCMAKE_CXX_COMPILER="$cxx" -DTEVRA_SANITIZE=ON \
  -DTEVRA_BUILD_FUZZER=ON -DTEVRA_BUILD_MODULE=OFF -DBUILD_TESTING=OFF "${skip_avx512_options[@]}" >/dev/null
cmake --build build/fuzz -j "$jobs" --target compute_iss_fuzzer
mkdir -p build/fuzz/corpus

# -close_fd_mask=2 silences the target's standard error, where the core
# reports each internal failure that the fuzzer provokes on purpose; the
# fuzzer's and the sanitizers' own reports still get through.
fuzzer=$PWD/build/fuzz/tests/fuzz/compute_iss_fuzzer
cd build/fuzz
if [ "$workers" -gt 1 ]; then
  "$fuzzer" -max_total_time="$seconds" -close_fd_mask=2 -print_final_stats=1 -print_funcs=0 \
    -fork="$workers" corpus ../../tests/fuzz/corpus
else
  "$fuzzer" -max_total_time="$seconds" -close_fd_mask=2 -print_final_stats=1 -print_funcs=0 \
    corpus ../../tests/fuzz/corpus
fi
