#!/bin/bash
# A skipped test is told, never passed over: a test program with one test skipped beside
# one that passed exits 77 through the launcher, the launcher adds the skipped test and its
# reason under the test's name to the run's list (TARNWICK_SKIPPED_LOG), and where every
# test must run (TARNWICK_SKIPS_FAIL=1) the skip fails the test, naming what was skipped.
# A program that exits 77 without a word is still listed; one that skipped nothing is not.
#   skips_test.sh LAUNCHER ONE_TEST_SKIPPED
set -uo pipefail
launcher=$1
program=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-skips-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# This check sets what a skip means for the runs below itself.
unset TARNWICK_SKIPPED_LOG TARNWICK_SKIPS_FAIL

# The run lists what was skipped.
log="$work/skipped"
status=0
TARNWICK_SKIPPED_LOG="$log" "$launcher" sample "$program" >"$work/out" 2>&1 || status=$?
[ "$status" -eq 77 ] || fail "a program with one test skipped exits $status, not 77: $(cat "$work/out")"
[ "$(cat "$log")" = "sample: OneTestSkipped.Skips: this run lacks what it needs" ] ||
  fail "the run's list of skips reads: $(cat "$log")"

# Where every test must run, the skip is a failure that names it.
status=0
TARNWICK_SKIPS_FAIL=1 "$launcher" sample "$program" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "a skip where every test must run exits $status, not 1"
grep -qF "OneTestSkipped.Skips: this run lacks what it needs" "$work/err" ||
  fail "the failing skip is not named: $(cat "$work/err")"

# A program that says nothing of why it skipped is listed all the same; one that skipped
# nothing is neither listed nor failed.
rm -f "$log"
TARNWICK_SKIPPED_LOG="$log" "$launcher" silent /bin/sh -c 'exit 77'
TARNWICK_SKIPPED_LOG="$log" TARNWICK_SKIPS_FAIL=1 "$launcher" passing /bin/true ||
  fail "a program that skipped nothing failed where every test must run"
[ "$(cat "$log")" = "silent: skipped without saying why (exit status 77)" ] ||
  fail "the run's list of skips reads: $(cat "$log")"

[ "$failures" -eq 0 ] || exit 1
echo "skips are told"
