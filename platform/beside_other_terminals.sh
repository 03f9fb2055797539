#!/bin/bash
# Runs a test program beside terminals that have the same numbers as its own.
#
#   beside_other_terminals.sh PROGRAM [ARGUMENTS...]
#
# A terminal's number is not its own: every devpts instance (a container's, the one a run
# was started from) has its pts/0, pts/1 and so on, and a process's stat line in /proc
# names its terminal by that number alone. In a mount and pid namespace of its own, this
# script opens sixteen terminals of another instance, pts/0 to pts/15, each with a sleeping
# program in front ("S+"), under pids above every pid the program will get (as after pids
# wrap at pid_max), then runs PROGRAM with terminals of an instance of its own, whose
# numbers start at pts/0 again: every terminal PROGRAM opens (a few at a time) has a number
# the other instance has too, however many terminals the machine has open. PROGRAM finds
# the other instance's count in TARNWICK_OTHER_DEVPTS_TERMINALS. Everything it started ends
# with it.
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
  # The mounts are private, so that none made here or by PROGRAM reaches another
  # namespace, even where every mount is shared (as systemd leaves them). A chroot's root,
  # not a mount point, cannot be made private: there the propagation is left as it is, and
  # the one mount made below is made under a private one.
  for propagation in private unchanged; do
    namespaces=(unshare --mount --pid --fork --mount-proc --propagation "$propagation")
    if refused=$("${namespaces[@]}" true 2>&1); then
      exec "${namespaces[@]}" /bin/bash "$0" --inside "$@"
    fi
  done
  skip "no mount and pid namespace could be made here: $refused"
fi
shift

count=16
# A devpts instance of this namespace's own over /dev/pts (a mount under a private one
# reaches no other namespace): /dev/ptmx opens the instance mounted beside it.
new_instance() { mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts /dev/pts; }

# The other instance.
mount --make-private /dev/pts
new_instance
echo 30000 >/proc/sys/kernel/ns_last_pid
for _ in $(seq 1 "$count"); do
  # The shell stays in front of its terminal with sleep, a member of its group that does
  # not lead the session.
  SHELL=/bin/sh setsid script -qfc 'sleep 3600; :' /dev/null </dev/null >/dev/null 2>&1 &
done
in_front=0
for _ in $(seq 1 500); do
  # ("SN+" when the run was started under nice.)
  in_front=$(ps -C sleep -o stat=,args= | grep -cE '^S[N<]?\+ *sleep 3600$' || true)
  [ "$in_front" -eq "$count" ] && break
  sleep 0.02
done
if [ "$in_front" -ne "$count" ]; then
  echo "the other terminals' programs never slept in front ($in_front of $count)" >&2
  exit 1
fi
# Their terminals stay open once the instance is out of sight; the program's are of an
# instance of their own.
umount -l /dev/pts
new_instance
echo "$count terminals of another devpts instance, pts/0 to pts/$((count - 1)), with a" \
  "sleeping program in front:"
ps -eo pid=,tty=,stat=,args= | grep 'sleep 3600$' || true
echo 100 >/proc/sys/kernel/ns_last_pid
TARNWICK_OTHER_DEVPTS_TERMINALS=$count "$@"
