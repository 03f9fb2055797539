#!/bin/bash
# A test program given a filter that runs none of its tests, or one of whose patterns
# matches none of them (a name mistyped in a registration), fails without running a test
# and names the filter; a filter that names tests it has runs them.
#   filters_test.sh ONE_TEST_SKIPPED
set -uo pipefail
program=$1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# What the program's skips would be told to: this check reads its output only.
unset TARNWICK_TEST_SKIPS GTEST_FILTER

# filter | status | what standard error says (empty: nothing is looked for)
cases=(
  # The test asked for by its exact name runs.
  "OneTestSkipped.Passes|0|"
  # Wildcards as GoogleTest reads them.
  "OneTest?kipped.P*|0|"
  # Only patterns left out: every other test runs.
  "-OneTestSkipped.Skips|0|"
  # One letter short: the whole run would have passed having checked nothing.
  "OneTestSkipped.Pases|1|its pattern \"OneTestSkipped.Pases\" matches no test of this program"
  # One of several patterns names nothing: the tests it meant would pass unrun.
  "OneTestSkipped.Passes:OneTestSkiped.*|1|its pattern \"OneTestSkiped.*\" matches no test"
  # Each pattern names a test, but what is left out takes them all.
  "OneTestSkipped.*-OneTestSkipped.*|1|it leaves no test of this program to run"
  # An empty filter matches no name.
  "|1|its pattern \"\" matches no test"
)
for row in "${cases[@]}"; do
  IFS='|' read -r filter want said <<<"$row"
  status=0
  out=$("$program" "--gtest_filter=$filter" 2>&1) || status=$?
  [ "$status" -eq "$want" ] || fail "--gtest_filter=$filter exits $status, not $want: $out"
  if [ -n "$said" ]; then
    grep -qF "The test filter \"$filter\" is refused, no test was run: $said" <<<"$out" ||
      fail "--gtest_filter=$filter does not say why: $out"
    ! grep -q '^\[ RUN' <<<"$out" || fail "--gtest_filter=$filter ran a test: $out"
  fi
done

# The filter read from the environment is held to the same.
status=0
out=$(GTEST_FILTER='Nothing.*' "$program" 2>&1) || status=$?
[ "$status" -eq 1 ] && grep -qF 'The test filter "Nothing.*" is refused' <<<"$out" ||
  fail "GTEST_FILTER=Nothing.* exits $status: $out"

[ "$failures" -eq 0 ] || exit 1
echo "a filter that matches nothing fails its test"
