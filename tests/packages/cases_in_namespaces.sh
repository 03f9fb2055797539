# Sourced by the package tests, whose every case lays folders over the machine's own in a
# mount namespace of its own: the test script runs itself again with --case as the first
# command of that namespace, given an empty folder on which the case mounts its layers.
#   run_case_when_asked "$@"      with --case first: runs the script's run_case, then exits
#   need_root_and_namespaces WHY  exits 77 (skipped, saying WHY) unless run as root where a
#                                 mount namespace can be made
#   make_layers PREFIX            the empty folder, in $layers, removed when the script ends
#   case_in_namespace ARGS...     runs the case ARGS (after $layers); what it printed

run_case_when_asked() {
  if [ "${1:-}" = --case ]; then
    shift
    run_case "$@"
    exit
  fi
}

skip() {
  echo "skipped: $1"
  echo "$1" >>"${TARNWICK_TEST_SKIPS:-/dev/null}"
  exit 77
}

need_root_and_namespaces() {
  local refused
  [ "$(id -u)" -eq 0 ] || skip "$1"
  refused=$(unshare --mount true 2>&1) || skip "no mount namespace could be made here: $refused"
}

make_layers() {
  layers=$(mktemp -d "${TMPDIR:-/tmp}/$1-XXXXXX") || exit 1
  trap 'rmdir "$layers"' EXIT
}

case_in_namespace() {
  unshare --mount -- /bin/bash "$0" --case "$layers" "$@" 2>&1
}
