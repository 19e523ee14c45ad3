# Sourced by the test runners: run_suite runs one suite of tests and keeps
# its outcome, and summary prints the counts of each suite and one closing
# line for the whole run. A suite's failure does not stop the run: the later
# suites still run, and summary fails when any suite failed.
# The outcomes go to TEVRA_RESULTS, a directory that the outermost runner
# makes afresh, so that a runner started by another one adds to its summary.
if [ -z "${TEVRA_RESULTS:-}" ]; then
  export TEVRA_RESULTS="$PWD/build/results"
  rm -rf "$TEVRA_RESULTS"
  mkdir -p "$TEVRA_RESULTS"
  suites_owner=1
fi

# run_suite LABEL COMMAND...: runs COMMAND (a function, with errexit on) with
# one more argument, the path for its JUnit XML report; a suite that writes
# no report counts as one test, passed when COMMAND succeeds.
run_suite() {
  local label=$1 base count
  shift
  count=$(find "$TEVRA_RESULTS" -name '*.label' | wc -l)
  base="$TEVRA_RESULTS/$(printf '%02d' "$count")"
  printf '%s\n' "$label" >"$base.label"
  echo "== $label"
  set +e
  (set -e; "$@" "$base.xml")
  echo "$?" >"$base.status"
  set -e
}

# Prints the summary (only in the outermost runner) and fails when any suite
# failed.
summary() {
  [ -n "${suites_owner:-}" ] || return 0
  local python
  python=$(set -- $TEVRA_PYTHONS; echo "$1")
  "$python" "$(dirname "${BASH_SOURCE[0]}")/test_summary.py" "$TEVRA_RESULTS"
}
