#!/usr/bin/env bash
# Runs every test: the C++ core tests through CTest, then the Python tests
# against a fresh install of the package on each interpreter in
# TEVRA_PYTHONS (see tools/pythons.sh: by default CPython 3.9 and the newest
# CPython under pyenv, else python3 on the PATH), then tools/run_examples.sh.
# Installs a missing system package with apt when run as root, else names it.
# Ends with the counts of each suite and one line for the whole run.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/jobs.sh

source tools/pythons.sh
source tools/suites.sh

need "command -v cmake" CMake cmake cmake cmake cmake
need "command -v ${CXX:-c++}" "a C++20 compiler" g++ gcc-c++ gcc cxx-compiler

configure_cpp() {
  cmake -S . -B build/cpp -DTEVRA_BUILD_MODULE=OFF -DBUILD_TESTING=ON "${main_cmake_options[@]}" \
    >build/cpp-configure.log 2>&1
}
mkdir -p build
if ! configure_cpp; then
  if grep -q "Could NOT find GTest" build/cpp-configure.log; then
    need configure_cpp GoogleTest libgtest-dev gtest-devel googletest gtest
  else
    cat build/cpp-configure.log >&2
    exit 1
  fi
fi

cpp_tests() {
  cmake --build build/cpp -j "$jobs"
  ctest --test-dir build/cpp --output-on-failure -j "$jobs" --output-junit "$1"
}
run_suite "C++ core tests (CTest)" cpp_tests

python_tests() {
  local python=$1 venv=$2 report=$3
  fresh_venv "$python" "$venv"
  "$venv/bin/python" -m pip install -q ".[test]"
  "$venv/bin/python" -m pytest -q -p no:cacheprovider --junitxml="$report"
}
for python in $TEVRA_PYTHONS; do
  version=$(python_version "$python")
  run_suite "Python $version: module tests (pytest)" python_tests "$python" "build/venv-$version"
done

# The typing stubs, the examples and the README, in venvs of their own.
tools/run_examples.sh
# The README's first command, as a newcomer on a stock system runs it.
tools/run_readme_install.sh
summary
