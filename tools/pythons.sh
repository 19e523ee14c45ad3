# Sourced by the test runners: sets TEVRA_PYTHONS, the interpreters to test
# on, unless the caller has set it (a space-separated list of commands or
# paths), and says which ones it uses; python_version and fresh_venv below.
# Default: CPython 3.9 (else the oldest 3.x after it) and the newest CPython
# under pyenv, when pyenv holds any 3.9 or newer; else python3 on the PATH.
# With none of these it stops with a message saying what to install or set.
source "$(dirname "${BASH_SOURCE[0]}")/need.sh"

# Prints the "major.minor" version of interpreter $1.
python_version() {
  "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])'
}

# True when interpreter $1 runs and is CPython 3.9 or newer.
python_supported() {
  "$1" -c 'import sys; sys.exit(sys.version_info < (3, 9))' 2>/dev/null
}

# Prints the interpreters under pyenv's versions/ directory: the one of the
# oldest minor version from 3.9 on (its newest patch release) and the newest.
pyenv_pythons() {
  local root versions
  root=$(pyenv root 2>/dev/null) || root="$HOME/.pyenv"
  [ -d "$root/versions" ] || return 0
  versions=$(find "$root/versions" -mindepth 1 -maxdepth 1 -printf '%f\n' |
    grep -E '^3\.([9]|[1-9][0-9])\.[0-9]+$' | sort -V) || return 0
  local oldest_minor oldest newest
  oldest_minor=$(head -n 1 <<<"$versions" | cut -d. -f1,2)
  oldest=$(awk -F. -v minor="$oldest_minor" '$1 "." $2 == minor' <<<"$versions" | tail -n 1)
  newest=$(tail -n 1 <<<"$versions")
  local version
  for version in $oldest $newest; do
    [ -x "$root/versions/$version/bin/python3" ] && echo "$root/versions/$version/bin/python3"
  done | uniq
}

if [ -n "${TEVRA_PYTHONS:-}" ]; then
  : "${TEVRA_PYTHONS_FROM:=TEVRA_PYTHONS}"
else
  TEVRA_PYTHONS=$(pyenv_pythons | tr '\n' ' ')
  TEVRA_PYTHONS_FROM="pyenv"
  if [ -z "${TEVRA_PYTHONS// /}" ] && command -v python3 >/dev/null &&
     python_supported "$(command -v python3)"; then
    TEVRA_PYTHONS=$(command -v python3)
    TEVRA_PYTHONS_FROM="python3 on the PATH"
  fi
  if [ -z "${TEVRA_PYTHONS// /}" ]; then
    echo "$0: no CPython 3.9 or newer found (none under pyenv, and python3 on the PATH is" \
      "missing or older): install python3 (3.9 or newer), or set TEVRA_PYTHONS to the" \
      "interpreters to test on, e.g. TEVRA_PYTHONS=\"/usr/bin/python3.9 /usr/bin/python3.13\"" >&2
    exit 1
  fi
fi
for python in $TEVRA_PYTHONS; do
  python_supported "$python" || {
    echo "$0: $python (from $TEVRA_PYTHONS_FROM) is not a CPython 3.9 or newer that runs:" \
      "set TEVRA_PYTHONS to the interpreters to test on" >&2
    exit 1
  }
  # Debian and Ubuntu ship venv's pip bootstrap (ensurepip) apart.
  version=$(python_version "$python")
  need "\"$python\" -c 'import ensurepip, venv'" "the venv module with pip for $python" \
    "python$version-venv" python3 "python@$version" "python=$version"
done
# A runner started by another one has had the list shown already.
if [ -z "${TEVRA_PYTHONS_SHOWN:-}" ]; then
  echo "== Python interpreters ($TEVRA_PYTHONS_FROM; set TEVRA_PYTHONS to choose others):" \
    $TEVRA_PYTHONS
  export TEVRA_PYTHONS_SHOWN=1
fi
export TEVRA_PYTHONS TEVRA_PYTHONS_FROM

# Makes a new, empty venv at $2 from interpreter $1, with pip up to date.
fresh_venv() {
  "$1" -m venv --clear "$2"
  "$2/bin/python" -m pip install -q --upgrade pip
}
