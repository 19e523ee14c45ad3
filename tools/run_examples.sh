#!/usr/bin/env bash
# Checks the typing stubs, tevra_features, the examples and the README, on
# each interpreter in TEVRA_PYTHONS (see tools/pythons.sh), in a venv of their
# own so that the test venvs stay lean: mypy --strict over the usage files
# and tevra_features and stubtest against the installed stubs, the usage
# files run for real, then the tests of the examples (each example in --quick
# mode) with the README's and the documentation's examples as doctests, then
# the tests of tevra_features with scikit-learn and pandas installed (and
# aeon and sktime from CPython 3.10 on), and there the documentation site
# built with Sphinx, warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/pythons.sh
source tools/suites.sh

# True when interpreter $1 gets aeon and sktime, and so the documentation
# site, whose API reference imports them.
has_toolkits() {
  "$1" -c 'import sys; sys.exit(sys.version_info < (3, 10))'
}

# Makes the venv shared by the suites, then checks the typing.
typing_checks() {
  local python=$1 venv=$2
  fresh_venv "$python" "$venv"
  # aeon and sktime where their current releases install: on CPython 3.9
  # pip finds only releases whose numba code compiles at import for minutes.
  local extras=typing,examples,sklearn
  if has_toolkits "$python"; then
    extras=$extras,aeon,sktime,docs
  fi
  "$venv/bin/python" -m pip install -q ".[$extras]"
  # From tests/typing, so that mypy can only find the installed packages.
  cd tests/typing
  "$venv/bin/python" -m mypy --strict --no-incremental usage.py features_usage.py
  "$venv/bin/python" -m mypy --strict --no-incremental -p tevra_features
  "$venv/bin/python" -m mypy.stubtest tevra
  "$venv/bin/python" usage.py
  "$venv/bin/python" features_usage.py
}

# The documentation site, from the repository root, into build/docs-VERSION:
# warnings (an unresolved reference, a docstring that does not render, a
# page outside the table of contents) fail the suite.
docs_site() {
  local venv=$1 output=$2
  rm -rf "$output"
  "$venv/bin/python" -m sphinx -W --keep-going -q -b html docs "$output"
}

# pytest over one directory of tests, in the venv made above.
pytest_suite() {
  local venv=$1 tests=$2 report=$3
  "$venv/bin/python" -m pytest -q -p no:cacheprovider --junitxml="$report" "$tests"
}

for python in $TEVRA_PYTHONS; do
  version=$(python_version "$python")
  venv="$PWD/build/venv-examples-$version"
  run_suite "Python $version: typing (mypy --strict, stubtest, usage files, tevra_features)" \
    typing_checks "$python" "$venv"
  run_suite "Python $version: examples, README and documentation doctests (pytest)" \
    pytest_suite "$venv" tests/examples
  run_suite "Python $version: tevra_features (pytest)" pytest_suite "$venv" tests/features
  if has_toolkits "$python"; then
    run_suite "Python $version: documentation site (Sphinx, warnings as errors)" \
      docs_site "$venv" "$PWD/build/docs-$version"
  fi
done
summary
