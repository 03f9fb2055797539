#!/bin/bash
# The guard of one test run, which with_own_home starts beside it: once the run has ended
# without the launcher removing its folder, as when CTest's time-out kills the launcher,
# the guard removes what the run left at once, rather than at the next launch: as root, what
# each test sshd run the test started made (tests/ssh/test_sshd.cpp lists their folders in
# the run's file sshd-runs; `start_test_sshd.sh stop-when-gone` removes each once its
# processes have ended), then the run's folder (run_home.sh).
#
# It waits for the lock on the run's file .run, which the launcher's shell holds until it
# ends. The launcher starts it in a session of its own, so that it is no process of the
# test's and the time-out that ends the test does not end it. It ends once it has done
# this, or at once when the launcher removed the run's folder itself.
#   run_guard.sh RUN_FOLDER
set -u
run=$1
here=${BASH_SOURCE[0]%/*}
exec {run_lock}<"$run/.run" 2>/dev/null || exit 0
flock "$run_lock" || exit 0
# The launcher ended as it should, and removed the folder.
[ -e "$run/.run" ] || exit 0
if [ "$(id -u)" -eq 0 ] && [ -f "$run/sshd-runs" ]; then
  while IFS= read -r sshd_folder; do
    /bin/bash "$here/../ssh/start_test_sshd.sh" stop-when-gone "$sshd_folder" >/dev/null 2>&1
  done <"$run/sshd-runs"
fi
source "$here/run_home.sh" || exit 1
remove_gone_run "$run" >/dev/null 2>&1
