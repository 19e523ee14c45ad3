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

if [ -z "${TEVRA_PYTHONS:-}" ]; then
  root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
  oldest=$(ls -d "$root"/versions/3.9.* 2>/dev/null | sort -V | tail -n 1)
  newest=$(ls -d "$root"/versions/3.* 2>/dev/null | grep -E '/3\.[0-9]+\.[0-9]+$' | sort -V | tail -n 1)
  TEVRA_PYTHONS="${oldest:+$oldest/bin/python3} ${newest:+$newest/bin/python3}"
fi
[ -n "${TEVRA_PYTHONS// /}" ] || { echo "no Python interpreter found" >&2; exit 1; }

for python in $TEVRA_PYTHONS; do
  version=$("$python" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  venv="build/venv-$version"
  echo "== Python $version"
  "$python" -m venv --clear "$venv"
  "$venv/bin/python" -m pip install -q --upgrade pip
  "$venv/bin/python" -m pip install -q ".[test]"
  "$venv/bin/python" -m pytest -q -p no:cacheprovider
done

# The typing stubs and the examples, in venvs of their own.
TEVRA_PYTHONS="$TEVRA_PYTHONS" tools/run_examples.sh
