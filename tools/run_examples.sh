#!/usr/bin/env bash
# Checks the typing stubs and the examples, on each interpreter in
# TEVRA_PYTHONS (default: CPython 3.9 and the newest CPython under pyenv),
# in a venv of their own so that the test venvs stay lean: mypy --strict and
# stubtest against the installed stubs, the typing usage file run for real,
# then the tests of the examples, which run each example in --quick mode.
set -euo pipefail
cd "$(dirname "$0")/.."

source tools/pythons.sh

for python in $TEVRA_PYTHONS; do
  version=$(python_version "$python")
  venv="$PWD/build/venv-examples-$version"
  echo "== Python $version: typing and examples"
  fresh_venv "$python" "$venv"
  "$venv/bin/python" -m pip install -q ".[typing,examples,sklearn]"
  # From tests/typing, so that mypy can only find the installed stubs.
  (cd tests/typing && "$venv/bin/python" -m mypy --strict --no-incremental usage.py features_usage.py \
    && "$venv/bin/python" -m mypy --strict --no-incremental -p tevra_features \
    && "$venv/bin/python" -m mypy.stubtest tevra \
    && "$venv/bin/python" usage.py && "$venv/bin/python" features_usage.py)
  "$venv/bin/python" -m pytest -q -p no:cacheprovider tests/examples
  "$venv/bin/python" -m pytest -q -p no:cacheprovider tests/features
done
