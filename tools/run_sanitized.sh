#!/usr/bin/env bash
# Runs the C++ core tests, then the Python tests, against builds made with
# AddressSanitizer and UndefinedBehaviorSanitizer (TEVRA_SANITIZE=ON, g++).
# Every report aborts the process that made it, so any report fails the run.
# Interpreters: TEVRA_PYTHONS as in run_tests.sh (default: CPython 3.9 and
# the newest CPython under pyenv), the first alone on 2 cores or fewer.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/jobs.sh
export UBSAN_OPTIONS=print_stacktrace=1
symbolizer=/usr/lib/llvm-16/bin/llvm-symbolizer
[ ! -x "$symbolizer" ] || export ASAN_SYMBOLIZER_PATH=$symbolizer

cmake -S . -B build/asan -DTEVRA_SANITIZE=ON -DTEVRA_BUILD_MODULE=OFF -DBUILD_TESTING=ON \
  "${secondary_cmake_options[@]}" >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

source tools/pythons.sh

# The interpreter is not built with ASan, so its runtime has to be loaded
# first, and libstdc++ right after it: ASan looks up the real __cxa_throw
# when it starts, and the interpreter itself does not bring libstdc++ in.
# PYTHONMALLOC=malloc hands every object to ASan's allocator instead of the
# interpreter's pools, whose reads ASan cannot tell from overruns. Leaks are
# not checked: the interpreter leaves memory behind at exit by design.
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libstdc++.so)"
# Test left out: an address-space limit, which ASan's shadow memory exceeds.
deselect=tests/python/test_failures.py::test_memory_error_when_native_buffers_cannot_be_had

# On a small machine (tools/jobs.sh), the Python tests run sanitized on the
# first interpreter only (CPython 3.9 by default); TEVRA_SANITIZED_PYTHONS
# chooses others.
sanitized_pythons=${TEVRA_SANITIZED_PYTHONS:-$(secondary_pythons)}

for python in $sanitized_pythons; do
  version=$(python_version "$python")
  venv="build/venv-asan-$version"
  echo "== Python $version, sanitized"
  fresh_venv "$python" "$venv"
  "$venv/bin/python" -m pip install -q ".[test]" "${secondary_pip_options[@]}" \
    -C cmake.define.TEVRA_SANITIZE=ON -C install.strip=false -C "build-dir=build/asan-{wheel_tag}"
  # Output is captured at the Python level only (--capture=sys), so that a
  # report from the test process itself reaches the log before it aborts;
  # the module's own failure reports, which the tests provoke, are dropped.
  LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0 PYTHONMALLOC=malloc \
    "$venv/bin/python" -m pytest -q -p no:cacheprovider --capture=sys --deselect "$deselect" \
    2>&1 | grep -v -e '^tevra: internal failure: ' -e '^tevra: set TEVRA_BACKTRACE='
  # The engine of tevra_features (built sanitized by the same install):
  # its threads, arrays read in place, cumulative values and streams.
  # A result too large for memory must come back as numpy's MemoryError, so
  # the allocator returns null there instead of ASan's report and abort.
  "$venv/bin/python" -m pip install -q pandas
  LD_PRELOAD="$preload" ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 PYTHONMALLOC=malloc \
    "$venv/bin/python" -m pytest -q -p no:cacheprovider --capture=sys tests/features/engine/test_engine.py
done
