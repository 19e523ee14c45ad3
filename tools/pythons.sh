# Sourced by the test runners: python_version and fresh_venv below, and
# TEVRA_PYTHONS, set unless the caller has set it, to
# CPython 3.9 and the newest CPython under pyenv, and fails if none is found.
if [ -z "${TEVRA_PYTHONS:-}" ]; then
  root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
  oldest=$(ls -d "$root"/versions/3.9.* 2>/dev/null | sort -V | tail -n 1)
  newest=$(ls -d "$root"/versions/3.* 2>/dev/null | grep -E '/3\.[0-9]+\.[0-9]+$' | sort -V | tail -n 1)
  TEVRA_PYTHONS="${oldest:+$oldest/bin/python3} ${newest:+$newest/bin/python3}"
fi
[ -n "${TEVRA_PYTHONS// /}" ] || { echo "no Python interpreter found" >&2; exit 1; }
export TEVRA_PYTHONS

# Prints the "major.minor" version of interpreter $1.
python_version() {
  "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])'
}

# Makes a new, empty venv at $2 from interpreter $1, with pip up to date.
fresh_venv() {
  "$1" -m venv --clear "$2"
  "$2/bin/python" -m pip install -q --upgrade pip
}
