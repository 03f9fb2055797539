#!/bin/bash
# A run of the SSH tests that CTest's time-out kills leaves nothing running, and the next
# run removes what it left. CTest runs, through the launcher, a program that holds a test
# sshd with a tmux server of its account (held_sshd) until its time-out kills it, a second
# after the program said it was ready; then no process of that run may run on: its sshd,
# which names the run's folder, and the account's logins and tmux server, whose
# environment does. Nor may anything of it stay without a next run: the launcher's guard
# of the run removes its accounts, its sshd's folder, its lock file and its home once it has
# ended. The next run (the same program, starting and ending a test sshd) must then pass.
#   killed_run_test.sh CTEST LAUNCHER HELD_SSHD
# Needs root, as the test sshd does; exits 77 (skipped) otherwise.
set -uo pipefail
ctest=$1 launcher=$2 held=$3
if [ "$(id -u)" -ne 0 ]; then
  echo "skipped: the test sshd adds accounts, which needs root"
  echo "the test sshd adds accounts, which needs root" >>"${TARNWICK_TEST_SKIPS:-/dev/null}"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-killed-run-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
# The runs' homes go to a folder of this test's own.
mkdir -m 0700 "$work/tmp"
cat >"$work/CTestTestfile.cmake" <<TESTS
add_test(killed_run "$launcher" killed_run "$held" "$work/held")
set_tests_properties(killed_run PROPERTIES TIMEOUT 300 TIMEOUT_AFTER_MATCH "1;held: ready")
add_test(next_run "$launcher" next_run "$held" --once)
TESTS
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

TMPDIR="$work/tmp" "$ctest" --test-dir "$work" -R '^killed_run$' --output-on-failure >"$work/killed.log" 2>&1
if ! grep -q 'Timeout' "$work/killed.log" || [ ! -s "$work/held" ]; then
  echo "FAILED: CTest did not end a ready held sshd by its time-out:" >&2
  cat "$work/killed.log" >&2
  exit 1
fi
declare -A held=()
while read -r name value; do held[$name]=$value; done <"$work/held"
echo "the killed run: ${held[*]@K}"

# The processes of the killed run still running (one not yet reaped counts as ended): those
# whose command line or environment names its sshd's folder. (Not those of its accounts'
# numbers: another run may have removed the accounts and given the numbers to its own.)
left_running() {
  local proc key value state words environment
  for proc in /proc/[0-9]*; do
    state=""
    while IFS=$'\t' read -r key value; do
      [ "$key" = State: ] && state=${value:0:1} && break
    done 2>/dev/null <"$proc/status"
    [ -n "$state" ] && [ "$state" != Z ] || continue
    mapfile -d '' words 2>/dev/null <"$proc/cmdline"
    mapfile -d '' environment 2>/dev/null <"$proc/environ"
    if [[ "${words[*]} ${environment[*]}" == *"${held[folder]}"* ]]; then
      echo "${proc#/proc/} ${words[*]}"
    fi
  done
}
# Once CTest has reaped the launcher, the kernel ends the rest, which takes a moment.
running=$(left_running)
for _ in $(seq 100); do
  [ -n "$running" ] || break
  sleep 0.1
  running=$(left_running)
done
[ -z "$running" ] || fail "the killed run's processes still run:
$running"

# What of the killed run is still there, a line each.
left_behind() {
  local account
  for account in "${held[account]}" "${held[account]%-stage}"; do
    ! getent passwd "$account" >/dev/null || echo "its account $account"
  done
  [ ! -e "${held[folder]}" ] || echo "its sshd folder ${held[folder]}"
  [ ! -e "/var/lib/tarnwick-sshd/${held[folder]##*-}" ] ||
    echo "its lock file /var/lib/tarnwick-sshd/${held[folder]##*-}"
  [ ! -e "${held[home]}" ] || echo "its home ${held[home]}"
}
# The guard removes them once the run has ended.
left=$(left_behind)
for _ in $(seq 300); do
  [ -n "$left" ] || break
  sleep 0.1
  left=$(left_behind)
done
[ -z "$left" ] || fail "with no run after it, the killed run left behind:
$left"

TMPDIR="$work/tmp" "$ctest" --test-dir "$work" -R '^next_run$' --output-on-failure >"$work/next.log" 2>&1 ||
  fail "the next run failed: $(cat "$work/next.log")"

[ "$failures" -eq 0 ] || exit 1
echo "the killed run left nothing behind, and the next run passed"
