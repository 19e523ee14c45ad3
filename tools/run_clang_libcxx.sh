#!/usr/bin/env bash
# Builds with clang and libc++ (CLANG, default clang++-16; Debian's
# libc++-16-dev and libc++abi-16-dev), a stand-in for Apple's toolchain,
# and runs the C++ core tests and the Python tests against that build on
# each interpreter in TEVRA_PYTHONS (default: CPython 3.9 and the newest
# CPython under pyenv); on a small machine (tools/jobs.sh), on the first
# alone and without the plain-loop lanes' and the wide vectors' tests.
# GoogleTest is built from Debian's sources
# (/usr/src/googletest) with the same library, since the packaged one is
# built against libstdc++.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/pythons.sh  # first: it sets variables of its own
source tools/jobs.sh
top=$PWD/build/clang-libcxx
export CXX=${CLANG:-clang++-16}
export CC=${CXX/clang++/clang}  # GoogleTest's project also enables C
export CXXFLAGS="-stdlib=libc++"
export LDFLAGS="-stdlib=libc++"

if [ ! -f "$top/gtest/lib/cmake/GTest/GTestConfig.cmake" ]; then
  rm -rf "$top/gtest-build"
  cmake -S /usr/src/googletest -B "$top/gtest-build" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$top/gtest" -DCMAKE_INSTALL_LIBDIR=lib -DBUILD_GMOCK=OFF -Wno-deprecated >/dev/null
  cmake --build "$top/gtest-build" -j "$jobs" >/dev/null
  cmake --install "$top/gtest-build" >/dev/null
fi

echo "== clang + libc++: C++ core tests"
# With the module, so that the tests that need the interpreter's headers
# run too.
cmake -S . -B "$top/cpp" -DTEVRA_BUILD_MODULE=ON -DTEVRA_BUILD_ENGINE=OFF -DBUILD_TESTING=ON \
  -DPython_EXECUTABLE="${TEVRA_PYTHONS%% *}" -DCMAKE_PREFIX_PATH="$top/gtest" \
  "${secondary_cmake_options[@]}" >/dev/null
cmake --build "$top/cpp" -j "$jobs"
ctest --test-dir "$top/cpp" --output-on-failure -j "$jobs"
# Every test binary really uses libc++ (a stray libstdc++ would mean the
# flags did not reach the link).
ldd "$top/cpp/tests/cpp/tevra_core_tests" | grep -q 'libc++\.so' 
! ldd "$top/cpp/tests/cpp/tevra_core_tests" | grep -q 'libstdc++'


for python in $(secondary_pythons); do
  version=$(python_version "$python")
  venv="$top/venv-$version"
  echo "== clang + libc++: Python $version"
  fresh_venv "$python" "$venv"
  "$venv/bin/python" -m pip install -q ".[test]" -C "build-dir=$top/module-{wheel_tag}"
  module=$("$venv/bin/python" -c 'import tevra; print(tevra.__file__)')
  ldd "$module" | grep -q 'libc++\.so'
  # With exceptions unmasked, a clang build may trap where the recurrence
  # does not (see tests/cpp/fp_environment_test.cpp).
  TEVRA_CLANG_BUILD=1 "$venv/bin/python" -m pytest -q -p no:cacheprovider
done
