#!/bin/bash
# A mount a test makes stays in the test's own mount namespace and goes with it, also where
# every mount is shared, as systemd leaves them. In a mount namespace of this check's own,
# with every mount made shared, a program run through the launcher mounts a tmpfs in its
# home and is then killed, as CTest's time-out kills a test: the mount never shows in this
# check's namespace, and the next launch removes the killed run's folder whole.
#   own_mounts_test.sh LAUNCHER
# Needs root, to make namespaces and mounts; exits 77 (skipped) otherwise.
set -uo pipefail
skip() {
  echo "skipped: $1"
  echo "$1" >>"${TARNWICK_TEST_SKIPS:-/dev/null}"
  exit 77
}
if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" -eq 0 ] || skip "making mount namespaces and mounts needs root"
  if ! refused=$(unshare --mount --propagation private true 2>&1); then
    skip "no mount namespace could be made here: $refused"
  fi
  exec unshare --mount --propagation private /bin/bash "$0" --inside "$@"
fi
launcher=$2
# A skip means what this check expects of it, whatever the run says about skips.
unset TARNWICK_SKIPPED_LOG TARNWICK_SKIPS_FAIL
mount --make-rshared / || exit 1

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-own-mounts-XXXXXX") || exit 1
killed=""
# The mounts that reached this namespace (where the check fails) keep no folder here busy.
# (findmnt -r writes a blank or another byte a path may hold as \xHH, which printf undoes.)
mounts_here() {
  findmnt -rn -o TARGET | while IFS= read -r target; do printf '%b\n' "$target"; done |
    grep -F "$work/" | sort -r
}
trap '[ -z "$killed" ] || kill -KILL "$killed" 2>/dev/null
  mounts_here | while IFS= read -r target; do umount -l "$target"; done
  rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}

mkdir -m 0700 "$work/runs"
TMPDIR="$work/runs" "$launcher" own-mounts /bin/bash -c 'mkdir "$HOME/mounted" &&
  mount -t tmpfs tarnwick-own-mounts "$HOME/mounted" && touch "$HOME/mounted/file" &&
  echo "$HOME" >"$1" && exec sleep 300' _ "$work/home" &
killed=$!
for _ in $(seq 200); do
  [ -s "$work/home" ] && break
  sleep 0.05
done
[ -s "$work/home" ] || fail "the program under the launcher mounted nothing"
kill -KILL "$killed"
wait "$killed" 2>/dev/null
killed=""
here=$(mounts_here)
[ -z "$here" ] || fail "the killed test's mount reached the caller's namespace: $here"

TMPDIR="$work/runs" "$launcher" own-mounts /bin/true || fail "the launch after the killed run failed"
left=$(ls -A "$work/runs")
[ -z "$left" ] || fail "the killed run's folder is still there after the next launch: $left"

[ "$failures" -eq 0 ] || exit 1
echo "the test's mount stayed in its own namespace"
