#!/usr/bin/env bash
# Builds a wheel on each interpreter in TEVRA_PYTHONS (default: CPython 3.9
# and the newest CPython under pyenv), repairs it to a manylinux tag with
# auditwheel (from a venv of this script's own; it needs patchelf), then
# installs the repaired wheel into a fresh venv and runs the Python tests
# against it. The repaired wheels are left in build/wheel/repaired. On a
# small machine (tools/jobs.sh), the first interpreter's wheel alone.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/pythons.sh  # first: it sets variables of its own
source tools/jobs.sh
top=$PWD/build/wheel
command -v patchelf >/dev/null || { echo "auditwheel needs patchelf" >&2; exit 1; }


fresh_venv "${TEVRA_PYTHONS%% *}" "$top/auditwheel-venv"
"$top/auditwheel-venv/bin/python" -m pip install -q auditwheel
rm -rf "$top/dist" "$top/repaired"

for python in $(secondary_pythons); do
  version=$(python_version "$python")
  echo "== wheel for Python $version"
  fresh_venv "$python" "$top/build-venv-$version"
  "$top/build-venv-$version/bin/python" -m pip wheel -q --no-deps . -w "$top/dist/$version" \
    -C "build-dir=$top/build-{wheel_tag}"
  "$top/auditwheel-venv/bin/auditwheel" repair -w "$top/repaired/$version" \
    "$top/dist/$version"/tevra-*.whl
  wheel=$(ls "$top/repaired/$version"/tevra-*manylinux*.whl)
  "$top/auditwheel-venv/bin/auditwheel" show "$wheel"

  venv="$top/test-venv-$version"
  fresh_venv "$python" "$venv"
  "$venv/bin/python" -m pip install -q "$wheel[test]"
  # The tests must see the installed wheel, nothing from the source tree.
  module=$(cd / && "$venv/bin/python" -c 'import tevra; print(tevra.__file__)')
  case $module in
    "$venv"/*) ;;
    *) echo "tevra imported from $module, not from the wheel" >&2; exit 1 ;;
  esac
  "$venv/bin/python" -m pytest -q -p no:cacheprovider
done
