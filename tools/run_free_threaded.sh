#!/usr/bin/env bash
# Runs the Python tests on a free-threaded CPython 3.13 (built with
# --disable-gil): with PYTHON_GIL=0, tests/features (whose engine declares
# that it runs without the GIL) and the threading tests of tests/python;
# then the rest of tests/python with the GIL as CPython turns it back on when
# `import tevra` loads a module that does not declare that.
#
# The interpreter: TEVRA_FREE_THREADED_PYTHON when set (it must be one);
# else the one cached in TEVRA_CACHE (default /var/cache/tevra where it can
# be written, else ~/.cache/tevra), outside the clone so that later runs
# reuse it; else one built into that cache from Debian's source package of
# python3.13 (Debian 13, trixie), read through the machine's own apt
# sources of Debian's archive, which takes apt-get, root, and at least
# TEVRA_FREE_THREADED_CORES processors (default 6; the build takes about 3
# minutes on 3 jobs). Where no interpreter can be had, it says why in one
# line and passes.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/jobs.sh

min_cores=${TEVRA_FREE_THREADED_CORES:-6}
if [ -z "${TEVRA_CACHE:-}" ]; then
  if mkdir -p /var/cache/tevra 2>/dev/null && [ -w /var/cache/tevra ]; then
    TEVRA_CACHE=/var/cache/tevra
  else
    TEVRA_CACHE=${XDG_CACHE_HOME:-$HOME/.cache}/tevra
  fi
fi
prefix=$TEVRA_CACHE/python3.13t

# Stops the stage with a passing status and the reason it cannot run.
cannot_run() {
  echo "== free-threaded CPython: not tested, $*"
  exit 0
}

# True when interpreter $1 runs and is a free-threaded CPython whose pip
# bootstrap works.
free_threaded() {
  "$1" -c 'import ensurepip, sys, sysconfig, venv
sys.exit(not sysconfig.get_config_var("Py_GIL_DISABLED"))' 2>/dev/null
}

# The URIs of the machine's own apt sources of Debian's archive, one per
# line: the deb822 entries of sources.list.d/*.sources of type deb, signed
# by Debian's archive keyring and of a release suite (not only -security or
# -updates), and the one-line deb entries of sources.list and
# sources.list.d/*.list of such a suite. No archive is named here: the
# machine's configuration says where Debian's packages are reached.
debian_archive_uris() {
  local apt=${TEVRA_APT_DIR:-/etc/apt} file
  {
    for file in "$apt"/sources.list.d/*.sources; do
      [ -r "$file" ] || continue
      awk '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && keyring ~ /debian-archive-keyring/ && suites ~ /(^| )[a-z]+( |$)/)
            print uris
          types = uris = suites = keyring = ""
        }
        /^[ \t]*$/ { flush(); next }
        /^[ \t]*#/ { next }
        { field = tolower($1); $1 = "" }
        field == "types:" { types = $0 }
        field == "uris:" { uris = $0 }
        field == "suites:" { suites = $0 }
        field == "signed-by:" { keyring = $0 }
        field == "enabled:" && $0 ~ /no/ { types = "" }
        END { flush() }' "$file"
    done
    for file in "$apt"/sources.list "$apt"/sources.list.d/*.list; do
      [ -r "$file" ] || continue
      awk '$1 == "deb" {
        i = 2
        if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
        if ($(i + 1) ~ /^[a-z]+$/) print $i
      }' "$file"
    done
  } | tr ' ' '\n' | sed '/^$/d' | sort -u
}

# The private apt configuration that reads the source index of Debian 13
# (trixie) into $1, from the URIs of the machine's own sources of Debian's
# archive, leaving those sources alone.
apt_source_options() {
  local uris
  uris=$(debian_archive_uris | tr '\n' ' ')
  [ -n "$uris" ] || cannot_run "apt has no source of Debian's archive configured to read python3.13's source from"
  mkdir -p "$1/parts" "$1/lists/partial" "$1/cache/archives/partial"
  cat >"$1/parts/trixie-src.sources" <<EOF
Types: deb-src
URIs: ${uris% }
Suites: trixie
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt_options=(-qq -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$1/parts"
    -o "Dir::State::Lists=$1/lists" -o "Dir::Cache=$1/cache" -o "APT::Sandbox::User=root")
}

# Builds the interpreter into $prefix from Debian's python3.13 source, in a
# work directory inside the cache; the install lands there only when whole.
# Debian's patches are left out: they lay out site-packages for Debian's own
# system paths and miss the free-threaded lib/python3.13t of a venv.
build_interpreter() {
  local work=$TEVRA_CACHE/build-python3.13t
  rm -rf "$work"
  mkdir -p "$work"
  apt_source_options "$work/apt"
  (cd "$work" && apt-get "${apt_options[@]}" update && apt-get "${apt_options[@]}" source --download-only python3.13) \
    >"$work/source.log" 2>&1 ||
    cannot_run "Debian's source package of python3.13 could not be had (see $work/source.log)"
  local packages=(build-essential dpkg-dev libssl-dev zlib1g-dev libffi-dev libbz2-dev liblzma-dev
    libsqlite3-dev uuid-dev)
  # The machine's package lists are read afresh only when they lack one.
  export DEBIAN_FRONTEND=noninteractive
  { apt-get install -y -qq "${packages[@]}" || { apt-get update -qq && apt-get install -y -qq "${packages[@]}"; }
  } >"$work/packages.log" 2>&1 ||
    cannot_run "the packages to build CPython did not install (see $work/packages.log)"
  echo "== free-threaded CPython: building it into $prefix from Debian's python3.13 source"
  (
    cd "$work"
    dpkg-source --skip-patches -x python3.13_*.dsc source
    mkdir build
    cd build
    ../source/configure --disable-gil --prefix="$prefix" --with-ensurepip=install
    make -j "$jobs"
    make install DESTDIR="$work/install"
  ) >"$work/build.log" 2>&1 || {
    tail -n 20 "$work/build.log"
    cannot_run "the build of CPython failed (see $work/build.log)"
  }
  rm -rf "$prefix"
  mv "$work/install$prefix" "$prefix"
  rm -rf "$work"
}

python=${TEVRA_FREE_THREADED_PYTHON:-}
if [ -n "$python" ]; then
  free_threaded "$python" || {
    echo "$0: TEVRA_FREE_THREADED_PYTHON=$python is not a free-threaded CPython with venv and pip" >&2
    exit 1
  }
else
  python=$prefix/bin/python3.13t
  if ! free_threaded "$python"; then
    cores=$(nproc 2>/dev/null || echo 2)
    [ "$cores" -ge "$min_cores" ] ||
      cannot_run "none cached in $prefix, and this machine's $cores processors are fewer than" \
        "the $min_cores that building one takes (TEVRA_FREE_THREADED_CORES)"
    [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null ||
      cannot_run "none cached in $prefix, and building one from Debian's source takes apt-get as root"
    mkdir -p "$TEVRA_CACHE"
    # One build at a time in a cache that runs in parallel share.
    exec 9>"$TEVRA_CACHE/python3.13t.lock"
    ! command -v flock >/dev/null || flock 9
    free_threaded "$python" || build_interpreter
    exec 9>&-
    free_threaded "$python" || cannot_run "the interpreter built into $prefix does not run"
  fi
fi

source tools/suites.sh
TEVRA_PYTHONS=$python TEVRA_PYTHONS_SHOWN=1
source tools/pythons.sh
version=$("$python" -c 'import sys; print(sys.version.split()[0])')
echo "== free-threaded CPython $version: $python"

venv=build/venv-free-threaded
# numpy, scipy, scikit-learn and pandas from their newest cp313t wheels
# (numpy has them up to 2.4), since building any of them takes too long; any
# other package from its newest release with a wheel that installs here (the
# newest hypothesis has a native part without a cp313t wheel).
install_packages() {
  fresh_venv "$python" "$venv"
  "$venv/bin/python" -m pip install -q --prefer-binary --only-binary=numpy,scipy,scikit-learn,pandas \
    ".[test]" scikit-learn pandas
}
run_suite "Python $version free-threaded: install" install_packages

# pytest on the free-threaded interpreter; the first argument is the value
# of PYTHON_GIL ("" leaves it unset).
pytest_suite() {
  local gil=$1 report=${*: -1}
  local arguments=("${@:2:$#-2}")
  if [ -n "$gil" ]; then
    PYTHON_GIL=$gil "$venv/bin/python" -m pytest -q -p no:cacheprovider --junitxml="$report" "${arguments[@]}"
  else
    env -u PYTHON_GIL "$venv/bin/python" -m pytest -q -p no:cacheprovider --junitxml="$report" \
      "${arguments[@]}"
  fi
}
run_suite "Python $version free-threaded, PYTHON_GIL=0: tevra_features and its engine (pytest)" \
  pytest_suite 0 tests/features
run_suite "Python $version free-threaded, PYTHON_GIL=0: module threading tests (pytest)" \
  pytest_suite 0 tests/python -k thread
run_suite "Python $version free-threaded, GIL turned on by import tevra: other module tests (pytest)" \
  pytest_suite "" tests/python -k "not thread"
summary
