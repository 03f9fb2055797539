# The folder a test run gets from the launcher (with_own_home, which sources this), the
# TMPDIR it can be made in, and the removal of the folders of runs that are gone.
#
# A run's folder, tarnwick-run-XXXXXX in the temporary folder, holds the run's home
# ("home", closed to other accounts) and its temporary folder ("tmp", which the launcher
# names in TMPDIR; open to every account as /tmp is, so that a test can hand a folder in it
# to another account): whatever the test makes goes into its run's folder.
#
# A run holds a lock on the file .run in its folder for as long as it lasts: the launcher's
# shell holds it, and closes it for the program it runs, so that no daemon the test leaves
# behind keeps it. A folder whose lock is free belongs to a run that is gone, such as one
# that CTest's time-out killed before the launcher could remove the folder; the next launch
# removes it. The lock file gets its name only once it is locked, so a launch never finds
# the folder of a run that is still being made with its lock free, and no launch waits for
# another: nothing here locks a folder that other accounts can lock (such as /tmp). Only
# this account and root can open the lock file. It is removed last, so that a folder that
# could not be removed whole (a mount in it still busy) keeps it and a later launch tries
# again. Folders without that file (one being made) are left alone, and so are other
# accounts' folders. An older launcher's run folder was its home, tarnwick-home-XXXXXX,
# with the same lock file in it; those are removed the same way.

# The longest TMPDIR, in bytes, the tests can be run with. A socket's path may have at most
# 107 bytes, and the tests make sockets up to 76 bytes below their TMPDIR: gpg-agent's in the
# tmux releases test (TMPDIR/tarnwick-run-XXXXXX/tmp/tarnwick-releases-XXXXXX/gnupg/
# S.gpg-agent.browser), then Chromium's singleton socket in the page tests (69 bytes below).
readonly longest_tests_tmpdir=31

# Fails, saying why on standard output, when FOLDER is too long a TMPDIR for the sockets the
# tests make in it: each test that makes one would fail midway.
#   tmpdir_fits_tests FOLDER
tmpdir_fits_tests() {
  local bytes
  bytes=$(printf '%s' "$1" | wc -c)
  [ "$bytes" -gt "$longest_tests_tmpdir" ] || return 0
  echo "TMPDIR $1 is $bytes bytes long: the tests make sockets up to $((107 - longest_tests_tmpdir)) bytes below it, and a socket's path may have at most 107 bytes. Run them with a TMPDIR of at most $longest_tests_tmpdir bytes, such as /tmp."
  return 1
}

# Ends the tmux servers whose sockets are in the gone run's FOLDER (a run as root has its
# own pid namespace, whose processes ended with it), then removes the folder, its lock file
# last.
remove_gone_run() {
  local gone=$1 socket
  while IFS= read -r -d '' socket; do
    timeout 10 tmux -S "$socket" kill-server 2>/dev/null
  done < <(find "$gone" -path '*/tmux-*/*' -type s -print0 2>/dev/null)
  # A test may leave folders it closed to itself behind.
  chmod -R u+rwx "$gone" 2>/dev/null
  find "$gone" -mindepth 1 -maxdepth 1 ! -name .run -exec rm -rf {} + 2>/dev/null
  if [ -z "$(find "$gone" -mindepth 1 -maxdepth 1 ! -name .run -print -quit 2>/dev/null)" ]; then
    rm -f "$gone/.run"
    rmdir "$gone" 2>/dev/null
  else
    echo "with_own_home: $gone could not be removed whole; a later launch tries again" >&2
  fi
}

# Removes the folders in FOLDER of this account's runs that are gone, then makes this run's
# folder there and locks it. Sets `run`, and `run_lock`: the descriptor that holds the
# lock, which every program the launcher runs for the test must have closed.
take_run_folder() {
  local folder=$1 gone gone_lock mask
  for gone in "$folder"/tarnwick-run-* "$folder"/tarnwick-home-*; do
    [ -f "$gone/.run" ] && [ ! -L "$gone/.run" ] && [ -O "$gone/.run" ] || continue
    exec {gone_lock}<"$gone/.run" || continue
    # Held while it goes, so that a launch doing the same beside this one passes it by.
    if flock -n "$gone_lock"; then
      remove_gone_run "$gone"
    fi
    exec {gone_lock}<&-
  done
  run=$(mktemp -d "$folder/tarnwick-run-XXXXXX") || return 1
  chmod 0711 "$run" || return 1
  mask=$(umask)
  umask 077
  if ! exec {run_lock}>"$run/.run-new"; then
    umask "$mask"
    return 1
  fi
  umask "$mask"
  flock -n "$run_lock" && mv -T "$run/.run-new" "$run/.run"
}
