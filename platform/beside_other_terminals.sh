#!/bin/bash
# Runs a test program beside terminals that have the same numbers as its own.
#
#   beside_other_terminals.sh PROGRAM [ARGUMENTS...]
#
# A terminal's number is not its own: every devpts instance (a container's, the one a run
# was started from) has its pts/0, pts/1 and so on, and /proc tells them apart only by
# that number. In a mount and pid namespace of its own, this script opens ten terminals of
# another instance, pts/0 to pts/9, each with a sleeping program in front ("S+"), under
# pids above every pid the program will get (as after pids wrap at pid_max), then runs
# PROGRAM with the machine's own terminals. Everything it started ends with it.
# Needs root; where no namespace can be made it says why (also in the test launcher's
# TARNWICK_TEST_SKIPS) and exits 77 (skipped).
set -euo pipefail

skip() {
  echo "skipped: $1"
  echo "$1" >>"${TARNWICK_TEST_SKIPS:-/dev/null}"
  exit 77
}

if [ "${1:-}" != --inside ]; then
  if [ "$(id -u)" -ne 0 ]; then
    skip "making namespaces and mounting terminals needs root"
  fi
  # The propagation of the mounts is left as it is (a chroot's root, not a mount point,
  # cannot be made private); the one mount made below is made under a private one.
  namespaces=(unshare --mount --pid --fork --mount-proc --propagation unchanged)
  if ! refused=$("${namespaces[@]}" true 2>&1); then
    skip "no mount and pid namespace could be made here: $refused"
  fi
  exec "${namespaces[@]}" /bin/bash "$0" --inside "$@"
fi
shift

# The other instance, over /dev/pts in this mount namespace only (a mount under a private
# one reaches no other namespace): /dev/ptmx opens the instance mounted beside it.
mount --make-private /dev/pts
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
echo 30000 >/proc/sys/kernel/ns_last_pid
for _ in $(seq 0 9); do
  # The shell stays in front of its terminal with sleep, a member of its group that does
  # not lead the session.
  SHELL=/bin/sh setsid script -qfc 'sleep 3600; :' /dev/null </dev/null >/dev/null 2>&1 &
done
in_front=0
for _ in $(seq 1 500); do
  # ("SN+" when the run was started under nice.)
  in_front=$(ps -C sleep -o stat=,args= | grep -cE '^S[N<]?\+ *sleep 3600$' || true)
  [ "$in_front" -eq 10 ] && break
  sleep 0.02
done
if [ "$in_front" -ne 10 ]; then
  echo "the other terminals' programs never slept in front ($in_front of 10)" >&2
  exit 1
fi
# Their terminals stay open once the instance is out of sight; the program's are the
# machine's own again.
umount -l /dev/pts
echo "ten terminals of another devpts instance, pts/0 to pts/9, with a sleeping program in front:"
ps -eo pid=,tty=,stat=,args= | grep 'sleep 3600$' || true
echo 100 >/proc/sys/kernel/ns_last_pid
"$@"
