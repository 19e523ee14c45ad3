#!/usr/bin/env bash
# Cross-builds the core, its C++ tests, the module and the engine of
# tevra_features for Linux on aarch64 and runs the tests under qemu-aarch64:
# the C++ tests through CTest, the Python tests and the engine's tests on
# Debian's aarch64 CPython 3.11. Needs g++-aarch64-linux-gnu
# and qemu-user; with no binfmt_misc on the machine, every aarch64 program,
# child interpreters of the tests included, is started through the emulator.
#
# On a small machine (tools/jobs.sh), the plain-loop lanes' tests are left
# to the host's build, and the wide vectors' to larger machines.
#
# Downloads are kept under build/aarch64 and reused: the target's files
# (Debian's arm64 packages of python3.11, the libraries it loads and
# GoogleTest, unpacked into one folder; fetching them adds the arm64
# architecture to dpkg and updates apt's lists, so it runs as root), and the
# Python test dependencies (pure-Python ones from the host's pip, numpy's
# aarch64 wheel).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/pythons.sh  # first: it sets variables of its own
source tools/jobs.sh
top=$PWD/build/aarch64
target=$top/target
site=$top/site

packages="python3.11 python3.11-minimal libpython3.11-minimal libpython3.11-stdlib
  libpython3.11-dev libc6 libstdc++6 libgcc-s1 zlib1g libexpat1 libffi8 libssl3 libbz2-1.0
  liblzma5 libsqlite3-0 libuuid1 libcrypt1 libncursesw6 libtinfo6 libreadline8 libgtest-dev"
# Packed separately by some Debian releases, built into _decimal by others.
optional_packages="libmpdec3"
test_requirements="pytest>=7 hypothesis>=6 numpy pandas"

# Unpacks the arm64 packages into $target, unless the same list is there.
fetch_target() {
  local list package
  list=$(echo $packages $optional_packages)
  [ "$(cat "$target/.packages" 2>/dev/null)" != "$list" ] || return 0
  if ! apt-cache show libc6:arm64 >/dev/null 2>&1; then
    dpkg --add-architecture arm64
    apt-get update -qq
  fi
  local wanted=$packages
  for package in $optional_packages; do
    if apt-cache show "$package:arm64" >/dev/null 2>&1; then wanted="$wanted $package"; fi
  done
  rm -rf "$target" "$top/debs"
  mkdir -p "$target" "$top/debs"
  # shellcheck disable=SC2086
  (cd "$top/debs" && apt-get download -qq -o APT::Sandbox::User=root $(printf '%s:arm64 ' $wanted))
  for deb in "$top"/debs/*.deb; do dpkg -x "$deb" "$target"; done
  # Debian's pyconfig.h forwards to the multiarch copy; a plain one lets
  # Python_INCLUDE_DIR alone serve as the interpreter's headers.
  cp "$target/usr/include/aarch64-linux-gnu/python3.11/pyconfig.h" \
    "$target/usr/include/python3.11/pyconfig.h"
  echo "$list" >"$target/.packages"
}

# Installs the test dependencies for the target interpreter into $site.
fetch_site() {
  [ "$(cat "$site/.requirements" 2>/dev/null)" != "$test_requirements" ] || return 0
  # An interpreter of the target's version resolves the requirements'
  # markers as the target would; any other serves as well for these.
  local host
  host=$(ls -d "$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")"/versions/3.11.*/bin/python3 \
    2>/dev/null | sort -V | tail -n 1)
  host=${host:-${TEVRA_PYTHONS%% *}}
  fresh_venv "$host" "$top/pip-venv"
  rm -rf "$site"
  # shellcheck disable=SC2086
  "$top/pip-venv/bin/python" -m pip install -q --target "$site" --only-binary=:all: \
    --platform manylinux2014_aarch64 --implementation cp --python-version 3.11 --abi cp311 \
    $test_requirements
  echo "$test_requirements" >"$site/.requirements"
}

# nanobind (headers and sources only, for the engine) from the host's pip.
fetch_nanobind() {
  "$top/pip-venv/bin/python" -m nanobind --cmake_dir >/dev/null 2>&1 && return 0
  "$top/pip-venv/bin/python" -m pip install -q "nanobind>=2.4,<3"
}

fetch_target
fetch_site
fetch_nanobind

emulated_python="qemu-aarch64 -L $target $target/usr/bin/python3.11"
soabi=$($emulated_python -c 'import sysconfig; print(sysconfig.get_config_var("SOABI"))')
[ -n "$soabi" ] || { echo "the emulated interpreter did not start" >&2; exit 1; }

echo "== aarch64: core, C++ tests and module (${soabi})"
cmake -S . -B "$top/cmake" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake \
  -DTEVRA_TARGET_ROOT="$target" -DBUILD_TESTING=ON -DTEVRA_BUILD_MODULE=ON \
  -Dnanobind_DIR="$("$top/pip-venv/bin/python" -m nanobind --cmake_dir)" \
  -DPython_INCLUDE_DIR="$target/usr/include/python3.11" -DPython_SOABI="$soabi" \
  "${secondary_cmake_options[@]}" >/dev/null
cmake --build "$top/cmake" -j "$jobs"
# qemu-user cannot fork a process that has threads running (the child's
# emulator fails its own assertions), so the test of a fork during a call
# runs on the host's build only.
ctest --test-dir "$top/cmake" --output-on-failure -j "$jobs" -E '^RunRows\.ForkDuringACall'

rm -rf "$top/module"
mkdir -p "$top/module"
cp "$top/cmake/tevra.$soabi.so" "$top/module/"
mkdir -p "$top/module/tevra_features"
cp -r tevra_features/. "$top/module/tevra_features/"
cp "$top/cmake/_engine.$soabi.so" "$top/module/tevra_features/"

echo "== aarch64: Python tests under qemu-aarch64"
export TEVRA_CHILD_PYTHON=$emulated_python
export PYTHONPATH=$top/module:$site
# Left out: the tests that set an address-space limit (qemu-user keeps
# RLIMIT_AS to itself, as the emulator needs the address space, so the
# child would go on to fill the machine's memory or allocate where it
# should fail), and the installed distribution's files (this run loads
# the cross-built module from a folder; tools/run_wheel.sh checks them).
deselect=(
  tests/python/test_failures.py::test_memory_error_when_native_buffers_cannot_be_had
  tests/python/test_failures.py::test_memory_error_while_iterating_releases_the_item
  tests/python/test_distribution.py
)
# shellcheck disable=SC2086
$emulated_python -m pytest -q -p no:cacheprovider "${deselect[@]/#/--deselect=}"
echo "== aarch64: the engine of tevra_features under qemu-aarch64"
$emulated_python -m pytest -q -p no:cacheprovider tests/features/engine/test_engine.py
