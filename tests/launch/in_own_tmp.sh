#!/bin/bash
# Runs COMMAND as the first process of mount and pid namespaces of its own, with a /tmp of
# its own (an empty tmpfs): every process COMMAND leaves ends when COMMAND does, also when
# it is killed (a pid namespace's processes end with its first), what it makes in /tmp goes
# with them, and no mount made inside reaches the caller's namespace. With --shared, the
# namespace's mounts are shared among themselves, as systemd leaves a machine's mounts. An
# ordinary account makes them in a user namespace, within which it keeps its own account
# number.
#   in_own_tmp.sh [--shared] [--keep FOLDER]... COMMAND [ARGUMENTS...]
# Where this account cannot make them, COMMAND does not run: the script exits 77 (skipped),
# with the reason on standard error and in the file TARNWICK_TEST_SKIPS names.
set -uo pipefail
shared=""
if [ "${1:-}" = --shared ]; then
  shared="mount --make-rshared / && "
  shift
fi
# What COMMAND is given must be seen from inside: the folders of /tmp that hold its working
# folder, its arguments or a FOLDER named with --keep (a clone in /tmp, say: the source tree
# of a script a program runs) are bound into the new /tmp from the old one, reached through
# a descriptor opened before the old one was covered. COMMAND finds their names in
# TARNWICK_OWN_TMP_KEEP, separated by "/".
needs=("$PWD")
while [ "${1:-}" = --keep ]; do
  needs+=("$2")
  shift 2
done
keep=()
for needed in "${needs[@]}" "$@"; do
  [ -e "$needed" ] || continue
  needed=$(readlink -f "$needed")
  if [[ "$needed" == /tmp/?* ]]; then
    top=${needed#/tmp/}
    keep+=("${top%%/*}")
  fi
done
export TARNWICK_OWN_TMP_KEEP
TARNWICK_OWN_TMP_KEEP=$(IFS=/ && echo "${keep[*]}")
namespaces=(unshare --mount --pid --fork --kill-child --mount-proc)
own_tmp="${shared}exec {old}</tmp && mount -t tmpfs -o mode=1777 tarnwick-own-tmp /tmp &&
  set -f && IFS=/ && for top in \$TARNWICK_OWN_TMP_KEEP; do
    mkdir -p \"/tmp/\$top\" && mount --no-canonicalize --bind \"/proc/self/fd/\$old/\$top\" \"/tmp/\$top\" || exit 1
  done && unset IFS && set +f && exec {old}<&- && exec \"\$@\""
if [ "$(id -u)" -eq 0 ]; then
  enter=("${namespaces[@]}" -- /bin/bash -c "$own_tmp" own-tmp)
else
  # The mounts take root of a user namespace; COMMAND runs as this account again, in a
  # user namespace within that one.
  enter=(unshare --user --map-root-user "${namespaces[@]}" -- /bin/bash -c "$own_tmp" own-tmp
    unshare --user --map-user="$(id -u)" --map-group="$(id -g)" --)
fi
if ! refused=$("${enter[@]}" /bin/true 2>&1); then
  reason="this account cannot make a mount namespace with a /tmp of its own: $refused"
  echo "skipped: $reason" >&2
  echo "$reason" >>"${TARNWICK_TEST_SKIPS:-/dev/null}"
  exit 77
fi
# The run's list of skipped tests may be in the /tmp left outside: its open file is not.
if [ -n "${TARNWICK_SKIPPED_LOG:-}" ]; then
  exec {skipped_log}>>"$TARNWICK_SKIPPED_LOG" || exit 1
  export TARNWICK_SKIPPED_LOG="/dev/fd/$skipped_log"
fi
export TMPDIR=/tmp
exec "${enter[@]}" "$@"
