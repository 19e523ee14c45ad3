# Sourced by the test runners. Sets TEVRA_PYTHONS, unless the caller has, to
# CPython 3.9 and the newest CPython under pyenv, and fails if none is found.
if [ -z "${TEVRA_PYTHONS:-}" ]; then
  root=$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")
  oldest=$(ls -d "$root"/versions/3.9.* 2>/dev/null | sort -V | tail -n 1)
  newest=$(ls -d "$root"/versions/3.* 2>/dev/null | grep -E '/3\.[0-9]+\.[0-9]+$' | sort -V | tail -n 1)
  TEVRA_PYTHONS="${oldest:+$oldest/bin/python3} ${newest:+$newest/bin/python3}"
fi
[ -n "${TEVRA_PYTHONS// /}" ] || { echo "no Python interpreter found" >&2; exit 1; }
export TEVRA_PYTHONS
