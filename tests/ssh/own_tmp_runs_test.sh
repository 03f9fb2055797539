#!/bin/bash
# Runs of the SSH tests whose /tmp differ keep each other's accounts, and a lock another
# account holds on /tmp holds no run. A first run in a /tmp of its own (a tmpfs in a mount
# namespace of its own, as a service with a private /tmp or a sandbox has) holds a test
# sshd (held_sshd). Beside it, a second run in the caller's /tmp starts and ends its own:
# every account of the first run is still there after it. So it is after a third, while
# another account holds a lock on /tmp; that run must end within a minute and a half. Once
# the first run is killed, as CTest's time-out kills it, the next run removes its accounts
# and its lock file.
#   own_tmp_runs_test.sh HELD_SSHD
# Needs root, as the test sshd does; exits 77 (skipped) otherwise.
set -uo pipefail
held=$1
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
skip() {
  echo "skipped: $1"
  echo "$1" >>"${TARNWICK_TEST_SKIPS:-/dev/null}"
  exit 77
}
[ "$(id -u)" -eq 0 ] || skip "the test sshd adds accounts, which needs root"
if ! refused=$(unshare --mount --propagation private true 2>&1); then
  skip "no mount namespace could be made here: $refused"
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-own-tmp-runs-XXXXXX") || exit 1
first="" locker=""
trap '[ -z "$first" ] || kill -KILL "$first" 2>/dev/null
  [ -z "$locker" ] || kill -KILL "$locker" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# The accounts of the run whose folder is FOLDER, one a line.
accounts_of() {
  getent passwd | cut -d: -f1 | grep "^tarnwick-${1##*-}-" | sort
}

# The first run, in a /tmp of its own that still shows the source and build trees (a clone
# in /tmp); it writes what it holds to descriptor 3. Killing in_own_tmp.sh, which becomes
# the namespace's unshare, ends every process of the run.
/bin/bash "$here/../launch/in_own_tmp.sh" --keep "$here" \
  "$held" /dev/fd/3 3>"$work/first" >"$work/first.log" 2>&1 &
first=$!
for _ in $(seq 600); do
  grep -q '^held: ready' "$work/first.log" && break
  kill -0 "$first" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^held: ready' "$work/first.log"; then
  echo "FAILED: the first run's test sshd did not start:" >&2
  cat "$work/first.log" >&2
  exit 1
fi
declare -A details=()
while read -r name value; do details[$name]=$value; done <"$work/first"
folder=${details[folder]}
accounts=$(accounts_of "$folder")
echo "the first run: $folder, accounts" $accounts
[ "$(echo "$accounts" | wc -w)" -eq 10 ] || fail "the first run has the accounts $accounts, not ten"
[ ! -e "$folder" ] || fail "the first run's folder $folder is in this /tmp: its /tmp was not its own"

"$held" --once >"$work/second.log" 2>&1 || fail "the second run failed: $(cat "$work/second.log")"
[ "$(accounts_of "$folder")" = "$accounts" ] ||
  fail "the second run removed accounts of the first: $(accounts_of "$folder" | tr '\n' ' ')"

# Another account's lock on /tmp, held by a shell of its own that holds it until killed.
setpriv --reuid 65534 --regid 65534 --clear-groups -- \
  /bin/bash -c 'exec {lock}</tmp && flock "$lock" && exec sleep 300' &
locker=$!
for _ in $(seq 100); do
  flock -n /tmp true 2>/dev/null || break
  sleep 0.1
done
! flock -n /tmp true 2>/dev/null || fail "another account could not lock /tmp"
timeout 90 "$held" --once >"$work/third.log" 2>&1 ||
  fail "the run while another account locked /tmp failed or waited: $(cat "$work/third.log")"
kill -KILL "$locker"
wait "$locker" 2>/dev/null
locker=""
[ "$(accounts_of "$folder")" = "$accounts" ] ||
  fail "the third run removed accounts of the first: $(accounts_of "$folder" | tr '\n' ' ')"

# The first run killed; its sshd ends with it.
kill -KILL "$first"
wait "$first" 2>/dev/null
first=""
"$held" --once >"$work/next.log" 2>&1 || fail "the run after the killed one failed: $(cat "$work/next.log")"
[ -z "$(accounts_of "$folder")" ] ||
  fail "the killed run's accounts are still there: $(accounts_of "$folder" | tr '\n' ' ')"
[ ! -e "/var/lib/tarnwick-sshd/${folder##*-}" ] ||
  fail "the killed run's lock file /var/lib/tarnwick-sshd/${folder##*-} is still there"

[ "$failures" -eq 0 ] || exit 1
echo "runs in different /tmp folders kept each other's accounts"
