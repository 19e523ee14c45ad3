#!/usr/bin/env bash
# Runs the README's first command as a newcomer would: in a fresh copy of
# the committed tree, with the system's python3 and a minimal PATH
# (/usr/local/bin:/usr/bin:/bin), and checks that it prints the example's
# result. Skipped where there is no /usr/bin/python3 with venv.
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/pythons.sh  # first: it sets variables of its own
source tools/suites.sh

readme_first_command() {
  local line work
  # The first line of the first sh block of the README.
  line=$(awk '/^```sh$/ {inside = 1; next} inside {print; exit}' README.md)
  if ! /usr/bin/python3 -m venv --help >/dev/null 2>&1; then
    echo "skipped: no /usr/bin/python3 with venv"
    return 0
  fi
  work=$(mktemp -d "${TMPDIR:-/tmp}/tevra-readme.XXXXXX")
  git archive HEAD | tar -x -C "$work"
  echo "$line"
  local output
  output=$(cd "$work" && env -i PATH=/usr/local/bin:/usr/bin:/bin HOME="$work" LANG=C.UTF-8 \
    bash -c "$line" 2>"$work/stderr.log" | tail -n 1) || { tail -n 30 "$work/stderr.log" >&2; return 1; }
  echo "$output"
  rm -rf "$work"
  [ "$output" = "[3.0, 5.0, 2.0]" ]
}

run_suite "README's first command in a fresh copy (system python3, minimal PATH)" readme_first_command
summary
