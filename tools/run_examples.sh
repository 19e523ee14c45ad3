#!/usr/bin/env bash
# Checks the typing stubs, the examples and the README, on each interpreter
# in TEVRA_PYTHONS (see tools/pythons.sh), in a venv of their own so that the
# test venvs stay lean: mypy --strict and stubtest against the installed
# stubs, the typing usage file run for real, then the tests of the examples
# (each example in --quick mode) and the README's examples as a doctest.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/pythons.sh
source tools/suites.sh

# Makes the venv shared by both suites, then checks the stubs.
typing_checks() {
  local python=$1 venv=$2
  fresh_venv "$python" "$venv"
  "$venv/bin/python" -m pip install -q ".[typing,examples]"
  # From tests/typing, so that mypy can only find the installed stubs.
  cd tests/typing
  "$venv/bin/python" -m mypy --strict --no-incremental usage.py
  "$venv/bin/python" -m mypy.stubtest tevra
  "$venv/bin/python" usage.py
}

example_tests() {
  local venv=$1 report=$2
  "$venv/bin/python" -m pytest -q -p no:cacheprovider --junitxml="$report" tests/examples
}

for python in $TEVRA_PYTHONS; do
  version=$(python_version "$python")
  venv="$PWD/build/venv-examples-$version"
  run_suite "Python $version: typing stubs (mypy --strict, stubtest, usage.py)" \
    typing_checks "$python" "$venv"
  run_suite "Python $version: examples and README doctest (pytest)" example_tests "$venv"
done
summary
