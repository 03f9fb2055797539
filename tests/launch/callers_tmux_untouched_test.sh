#!/bin/bash
# The tests leave the tmux servers of whoever runs them alone: with a server of the
# caller's own in the folder tmux itself uses, /tmp/tmux-UID (whatever TMUX_TMPDIR says),
# running cat in a pane that a client is attached to, COMMAND runs and must pass; then
# nothing may have been typed into that pane, no paste buffer may have been added to or
# taken from the server, and no one may have listed, read or typed into it (each tmux
# command that would do it sets a mark on the server as it runs, through tmux's own hooks;
# the marks are read after COMMAND has ended, by a command the server answers after them).
# A socket already at /tmp/tmux-UID/default belongs to the caller and is not touched: the
# server then takes a name of its own in that folder, one that a scan would list before
# the tests' own servers.
#   callers_tmux_untouched_test.sh COMMAND [ARGUMENTS...]
# Exits 77 (skipped) when /tmp/tmux-UID is a folder tmux itself would not use.
set -uo pipefail
folder=/tmp/tmux-$(id -u)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-callers-tmux-XXXXXX") || exit 1
outer="$work/outer"
# Checks that run at once (two clones' tests) share the folder. Under a lock on /tmp, the
# one that finds no folder makes it and leaves this mark in it, and whichever ends last
# removes it, mark and all, once no socket is left in it; a folder without the mark is the
# caller's own and stays.
mark="$folder/.made-by-callers-tmux-check"
exec {guard}</tmp
socket=
started=0
server=
# The commands that list, read or type into a server, each of which marks it.
marking=(list-sessions list-windows list-panes list-clients list-buffers display-message
  capture-pane show-options send-keys set-buffer load-buffer paste-buffer save-buffer
  select-pane select-window)

tmux_on() {
  local on=$1
  shift
  env -u TMUX tmux -f /dev/null -S "$on" "$@"
}

# Ends only what this script started. tmux leaves a killed server's socket behind: the
# caller's folder gets it removed once the server has gone.
clean_up() {
  flock "$guard"
  if [ "$started" -eq 1 ]; then
    tmux_on "$socket" kill-server 2>/dev/null
    local deadline=$((SECONDS + 10))
    while [ -n "$server" ] && kill -0 "$server" 2>/dev/null && [ "$SECONDS" -lt "$deadline" ]; do
      sleep 0.1
    done
    rm -f "$socket"
  fi
  tmux_on "$outer" kill-server 2>/dev/null
  if [ -f "$mark" ] && [ -z "$(find "$folder" -mindepth 1 ! -path "$mark" -print -quit)" ]; then
    rm -f "$mark" && rmdir "$folder"
  fi
  rm -rf "$work"
}
trap clean_up EXIT

flock "$guard"
if [ ! -e "$folder" ]; then
  mkdir -m 0700 "$folder" && : >"$mark" || exit 1
elif [ -L "$folder" ] || [ ! -d "$folder" ] || [ ! -O "$folder" ] ||
  [ -n "$(find "$folder" -maxdepth 0 -perm /o=rwx)" ]; then
  reason="$folder is not a folder of this account's closed to others, so tmux would not use it"
  echo "skipped: $reason" >&2
  echo "$reason" >>"${TARNWICK_TEST_SKIPS:-/dev/null}"
  exit 77
fi
# The first free name, taken under the lock: a process id is no name of its own where each
# test runs in a pid namespace of its own.
socket="$folder/default"
n=0
while [ -e "$socket" ]; do
  n=$((n + 1))
  socket="$folder/callers-check-$n"
done

tmux_on "$socket" new-session -d -s callers -x 100 -y 30 cat || exit 1
started=1
flock -u "$guard"
server=$(tmux_on "$socket" display-message -p '#{pid}')
# The client: attached from a pane of a server in this script's own folder.
tmux_on "$outer" new-session -d -x 100 -y 30 \
  env -u TMUX tmux -f /dev/null -S "$socket" attach-session -t callers || exit 1
deadline=$((SECONDS + 20))
until [ -n "$(tmux_on "$socket" list-clients -F '#{client_tty}' 2>/dev/null)" ]; do
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "FAILED: no client attached to $socket" >&2
    exit 1
  fi
  sleep 0.1
done

screen_before=$(tmux_on "$socket" capture-pane -p -t callers)
buffers_before=$(tmux_on "$socket" list-buffers -F '#{buffer_name} #{buffer_size}')
for command in "${marking[@]}"; do
  tmux_on "$socket" set-hook -g "after-$command" "set-option -ga @touched_by ' $command'" || exit 1
done

echo "a tmux server of the caller's own at $socket, with a client attached; running: $*"
status=0
"$@" || status=$?

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
[ "$status" -eq 0 ] || fail "the tests failed with status $status"
# The marks others left, in order; this reading marks the server only after it answered.
touched=$(tmux_on "$socket" show-options -gqv @touched_by) ||
  fail "the caller's server at $socket is gone"
[ -z "$touched" ] || fail "the tests ran tmux commands on the caller's server:$touched"
for command in "${marking[@]}"; do
  tmux_on "$socket" set-hook -gu "after-$command"
done
screen_after=$(tmux_on "$socket" capture-pane -p -t callers)
[ "$screen_after" = "$screen_before" ] || fail "the caller's pane changed; it shows:
$screen_after"
buffers_after=$(tmux_on "$socket" list-buffers -F '#{buffer_name} #{buffer_size}')
[ "$buffers_after" = "$buffers_before" ] || fail "the caller's paste buffers changed:
$(diff <(echo "$buffers_before") <(echo "$buffers_after") || true)"
[ -n "$(tmux_on "$socket" list-clients -F '#{client_tty}')" ] ||
  fail "the caller's client was detached"

[ "$failures" -eq 0 ] || exit 1
echo "the caller's tmux server was left as it was"
