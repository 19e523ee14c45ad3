#!/usr/bin/env bash
# The module's initialiser calls the deprecated PyEval_InitThreads where the
# interpreter's headers declare it, and still builds against headers that no
# longer do (a copy of these with the declaration taken out).
# Usage: [NM=nm] check_init_threads.sh CXX SOURCE_DIR WORK_DIR INCLUDE_DIR...
set -euo pipefail
nm=${NM:-nm}
cxx=$1
source_dir=$2
work=$3
shift 3
header=$(grep -l 'PyEval_InitThreads(void)' "$@/"*.h 2>/dev/null | head -n 1 || true)
[ -n "$header" ] || { echo "no header of $* declares PyEval_InitThreads" >&2; exit 2; }
rm -rf "$work"
mkdir -p "$work"
cp -r "$(dirname "$header")" "$work/without"
sed -i '/PyEval_InitThreads(void)/d' "$work/without/$(basename "$header")"

compile() {  # compile OUTPUT INCLUDE_DIR...
  local output=$1
  shift
  "$cxx" -std=c++20 -Wall -Wextra -Werror -c -I"$source_dir/src" "${@/#/-I}" \
    "$source_dir/src/module/module_init.cpp" -o "$output"
}
compile "$work/with.o" "$@"
compile "$work/without.o" "$work/without" "$@"
"$nm" "$work/with.o" | grep -q ' U PyEval_InitThreads$' ||
  { echo "PyEval_InitThreads is declared but not called" >&2; exit 1; }
if "$nm" "$work/without.o" | grep -q ' U PyEval_InitThreads$'; then
  echo "PyEval_InitThreads is referenced where it is not declared" >&2
  exit 1
fi
echo "PyEval_InitThreads: called where declared, left out where not"
