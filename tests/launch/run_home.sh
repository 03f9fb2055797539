# The home a test run gets from the launcher (with_own_home, which sources this), and the
# removal of the homes of runs that are gone.
#
# A run holds a lock on the file .run in its home for as long as it lasts: the launcher's
# shell holds it, and closes it for the program it runs, so that no daemon the test leaves
# behind keeps it. A home whose lock is free belongs to a run that is gone, such as one
# that CTest's time-out killed before the launcher could remove the home. A home is made
# and locked, and gone runs' homes are removed, only while the lock on the folder that
# holds them is held, so that no launch ever takes a home that another is still making for
# itself. Homes without that file (made by an older launcher) are left alone, and so are
# other accounts' homes.

# Ends the tmux servers whose sockets are in the gone run's home FOLDER (a run as root has
# its own pid namespace, whose processes ended with it), then removes the home.
remove_gone_home() {
  local gone=$1 socket
  while IFS= read -r -d '' socket; do
    timeout 10 tmux -S "$socket" kill-server 2>/dev/null
  done < <(find "$gone" -path '*/tmux-*/*' -type s -print0 2>/dev/null)
  # A test may leave folders it closed to itself behind.
  chmod -R u+rwx "$gone" 2>/dev/null
  rm -rf "$gone"
}

# Makes this run's home in FOLDER and locks it, after removing the homes there of this
# account's runs that are gone. Sets `home`, and `home_lock`: the descriptor that holds
# the lock, which every program the launcher runs for the test must have closed.
take_run_home() {
  local folder=$1 folder_lock gone made=1
  exec {folder_lock}<"$folder" || return 1
  if ! flock -w 300 "$folder_lock"; then
    echo "with_own_home: $folder stayed locked for five minutes" >&2
    exec {folder_lock}<&-
    return 1
  fi
  for gone in "$folder"/tarnwick-home-*; do
    [ -O "$gone/.run" ] && flock -n "$gone/.run" true 2>/dev/null && remove_gone_home "$gone"
  done
  home=$(mktemp -d "$folder/tarnwick-home-XXXXXX") &&
    exec {home_lock}>"$home/.run" && flock -n "$home_lock" && made=0
  exec {folder_lock}<&-
  return "$made"
}
