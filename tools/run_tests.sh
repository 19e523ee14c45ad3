#!/usr/bin/env bash
# Runs every test: the C++ core tests through CTest, then the Python tests
# against a fresh install of the package on each interpreter in
# TEVRA_PYTHONS (default: CPython 3.9 and the newest CPython under pyenv).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

cmake -S . -B build/cpp -DTEVRA_BUILD_MODULE=OFF -DBUILD_TESTING=ON >/dev/null
cmake --build build/cpp -j "$jobs"
ctest --test-dir build/cpp --output-on-failure -j "$jobs"

source tools/pythons.sh

for python in $TEVRA_PYTHONS; do
  version=$(python_version "$python")
  venv="build/venv-$version"
  echo "== Python $version"
  fresh_venv "$python" "$venv"
  "$venv/bin/python" -m pip install -q ".[test]"
  "$venv/bin/python" -m pytest -q -p no:cacheprovider
done

# The typing stubs and the examples, in venvs of their own.
tools/run_examples.sh
