#!/bin/bash
# The test launcher keeps the caller's home as it was: a program run through it finds a
# fresh HOME of its own with its shell history there, none of the caller's XDG folders or
# desktop session, and its exit status comes back; the home goes afterwards. A tmux server
# it starts keeps its socket away from the caller's tmux folder, the program under test
# searches its own home for tmux sockets in place of /tmp, finds no cmux socket, and its
# ssh reads a configuration of that home alone; its TMPDIR is a folder beside that home,
# which other accounts can reach. An
# interactive bash that ends under it (as the process listing tests' panes do) writes its
# history into that home, not over the caller's. A run killed before the launcher could
# remove its home (as CTest's time-out kills it) leaves nothing behind: its guard removes
# its home and what it made in its TMPDIR once it has ended, and leaves alone the files in
# /tmp it cannot tell from another run's, such as the one GoogleTest captures a stream in;
# where the guard was ended too,
# the next launch does, and ends the tmux server it left (as root, that server ended with
# the run); the home of a run that goes on is left alone. A lock held on the folder the
# runs' folders go to holds no launch. A caller's TMPDIR too long for the sockets the tests
# make in it is refused, saying why, before anything is made in it.
#   with_own_home_test.sh LAUNCHER
set -euo pipefail
launcher=$1
# A skip means what this check expects of it, whatever the run says about skips.
unset TARNWICK_SKIPPED_LOG TARNWICK_SKIPS_FAIL
# The runs launched below keep their tmux sockets in their homes, in a folder of this
# folder's: its names are short, and it is made in /tmp where TMPDIR's path would leave such
# a socket's path (TMPDIR/lt-XXXXXX/r/tarnwick-run-XXXXXX/home/tmux-UID/left) over the 107
# bytes a socket's path may have.
parent=${TMPDIR:-/tmp}
[ ${#parent} -le 45 ] || parent=/tmp
work=$(mktemp -d "$parent/lt-XXXXXX")
live=""
other_runs_stream=""
lengths=()
trap '[ -z "$live" ] || kill -KILL "$live" 2>/dev/null
  [ -z "$other_runs_stream" ] || rm -f "$other_runs_stream"
  rm -rf "$work" "${lengths[@]}"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# A step that fails where the test cannot go on says which, rather than ending it silently.
trap 'echo "FAILED: line $LINENO: \"$BASH_COMMAND\" ended with status $?" >&2' ERR

caller_home="$work/caller"
mkdir -p "$caller_home/.config"
seq -f 'echo caller line %g' 2000 >"$caller_home/.bash_history"
before=$(cd "$caller_home" && find . -printf '%p %s %T@\n' | sort)
export HOME="$caller_home" HISTFILE="$caller_home/.bash_history" \
  XDG_CONFIG_HOME="$caller_home/.config" XDG_DATA_HOME="$caller_home/.local/share" \
  XDG_CACHE_HOME="$caller_home/.cache" XDG_STATE_HOME="$caller_home/.local/state" \
  XDG_RUNTIME_DIR="$caller_home/run" DISPLAY=:0 WAYLAND_DISPLAY=wayland-0 \
  TMUX=/tmp/tmux-0/default,1,0 TMUX_PANE=%0 TMUX_TMPDIR="$work/caller-tmux" \
  DBUS_SESSION_BUS_ADDRESS="unix:path=$caller_home/run/bus" SSH_AUTH_SOCK="$caller_home/agent" \
  XAUTHORITY="$caller_home/.Xauthority" CMUX_SOCKET_PATH="$work/caller-cmux.sock" \
  TARNWICK_TMUX_SOCKET_ROOT=/tmp TARNWICK_SSH_CONFIG="$caller_home/.ssh/config"
mkdir -m 0700 "$work/caller-tmux"

# What the program sees.
seen=$("$launcher" launch-test /bin/bash -c 'printf "%s\n" "$HOME" "$HISTFILE" "$(stat -c %a "$HOME")" \
  "${XDG_CONFIG_HOME-unset} ${XDG_DATA_HOME-unset} ${XDG_CACHE_HOME-unset} ${XDG_STATE_HOME-unset}" \
  "${XDG_RUNTIME_DIR-unset} ${DISPLAY-unset} ${WAYLAND_DISPLAY-unset} ${TMUX-unset} ${TMUX_PANE-unset}" \
  "${DBUS_SESSION_BUS_ADDRESS-unset} ${SSH_AUTH_SOCK-unset} ${XAUTHORITY-unset}" \
  "${TARNWICK_TMUX_SOCKET_ROOT-unset}" "${CMUX_SOCKET_PATH-unset}" "${TARNWICK_SSH_CONFIG-unset}" \
  "$(ssh -v -F "${TARNWICK_SSH_CONFIG:-/dev/null}" -G tw-launch-test 2>&1 >/dev/null |
    tr -d "\r" | sed -n "s/^debug1: Reading configuration data //p" | tr "\n" " ")" \
  "${TMPDIR-unset}" "$(stat -c %a "${TMPDIR:-/}" "${TMPDIR%/*}")"')
mapfile -t lines <<<"$seen"
own_home=${lines[0]}
[ "$own_home" != "$caller_home" ] && [ -n "$own_home" ] || fail "the program's HOME is the caller's: $own_home"
[ "${lines[1]}" = "$own_home/.bash_history" ] || fail "HISTFILE is ${lines[1]}, not in $own_home"
[ "${lines[2]}" = 700 ] || fail "the program's home has mode ${lines[2]}, not 700"
[ "${lines[3]}" = "unset unset unset unset" ] || fail "XDG base folders passed on: ${lines[3]}"
[ "${lines[4]}" = "unset unset unset unset unset" ] || fail "the caller's session passed on: ${lines[4]}"
[ "${lines[5]}" = "unset unset unset" ] || fail "the caller's session bus or agents passed on: ${lines[5]}"
[ "${lines[6]}" = "$own_home" ] || fail "the program searches ${lines[6]} for tmux sockets, not its home"
case ${lines[7]} in
  "$own_home"/*) ;;
  *) fail "CMUX_SOCKET_PATH is ${lines[7]}, not a path in $own_home" ;;
esac
case ${lines[8]} in
  "$own_home"/*) ;;
  *) fail "ssh's configuration is ${lines[8]}, not a file in $own_home" ;;
esac
[ "${lines[9]-}" = "${lines[8]} " ] || fail "ssh read the configuration files ${lines[9]-}, not ${lines[8]} alone"
[ "${lines[10]-}" = "${own_home%/*}/tmp" ] || fail "TMPDIR is ${lines[10]-}, not a folder beside $own_home"
[ "${lines[11]-} ${lines[12]-}" = "1777 711" ] ||
  fail "TMPDIR and the folder holding it have modes ${lines[11]-} ${lines[12]-}, not 1777 711"
[ ! -e "$own_home" ] || fail "the program's home $own_home is still there"

# A tmux server started without a socket path of its own.
"$launcher" launch-test /bin/bash -c 'tmux -f /dev/null -L launch-test new-session -d "sleep 30" &&
  tmux -L launch-test kill-server' || fail "the program could not start and stop a tmux server"
[ -z "$(ls -A "$work/caller-tmux")" ] || fail "a tmux server of the program's used the caller's tmux folder: $(ls -A "$work/caller-tmux")"

# Its exit status, a skip's among them.
for status in 0 1 77; do
  got=0
  "$launcher" launch-test /bin/sh -c "exit $status" || got=$?
  [ "$got" -eq "$status" ] || fail "a program that exits $status comes back as $got"
done

# An interactive bash writes its history on leaving; a folder the program closed to
# itself goes with its home.
REPORT="$work/interactive-home" "$launcher" launch-test /bin/bash --norc --noprofile -i >/dev/null 2>&1 <<'SHELL'
echo typed by the test
echo "$HOME" >"$REPORT"
mkdir -p "$HOME/closed/inner" && chmod 0500 "$HOME/closed"
SHELL
after=$(cd "$caller_home" && find . -printf '%p %s %T@\n' | sort)
[ "$before" = "$after" ] || fail "the caller's home changed:
$(diff <(echo "$before") <(echo "$after") || true)"
interactive_home=$(cat "$work/interactive-home")
[ "$interactive_home" != "$caller_home" ] || fail "the interactive shell's HOME was the caller's"
[ ! -e "$interactive_home" ] || fail "the interactive shell's home $interactive_home is still there"

# A run that goes on, and a run killed with a tmux server it started still running, whose
# pane's program names this test's folder. Their homes go to a folder of this test's own.
runs="$work/r"
mkdir -m 0700 "$runs"
printf '#!/bin/sh\nsleep 300\n' >"$work/left-in-a-pane"
chmod 0755 "$work/left-in-a-pane"
mkfifo "$work/hold"
# Starts the bash script SCRIPT with ARGS as a run of those, in the background: $! is its
# launcher.
#   start_run SCRIPT ARGS...
start_run() { TMPDIR="$runs" "$launcher" launch-test /bin/bash -c "$1" _ "${@:2}" & }
# Runs COMMAND until it succeeds, at most ten seconds.
within_ten_seconds() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}
# The pids of the processes whose arguments are exactly WORDS, one a line: compared word for
# word, since a path of this test's may hold spaces or characters a pattern would read.
#   pids_running WORDS...
pids_running() {
  local proc argv want=("$@") i
  for proc in /proc/[0-9]*; do
    mapfile -d '' -t argv 2>/dev/null <"$proc/cmdline" || continue
    [ "${#argv[@]}" -eq "${#want[@]}" ] || continue
    for i in "${!want[@]}"; do
      [ "${argv[$i]}" = "${want[$i]}" ] || continue 2
    done
    echo "${proc#/proc/}"
  done
}
# The contents of the file a run writes once it has started, or a failure that says which
# run did not start: the rest of the test cannot go on without it.
#   reported FILE WHAT
reported() {
  if [ ! -s "$1" ]; then
    echo "FAILED: $2 did not start within ten seconds (it writes $1 once it has)" >&2
    exit 1
  fi
  cat "$1"
}
start_run 'echo "$HOME" >"$1"; read -r _ <"$2"' "$work/live-home" "$work/hold"
live=$!
start_run 'tmux -f /dev/null -L left new-session -d "$1" &&
  mktemp -d "$TMPDIR/tarnwick-test-XXXXXX" >"$3" && echo "$HOME" >"$2" && exec sleep 300' \
  "$work/left-in-a-pane" "$work/killed-home" "$work/killed-temp"
killed=$!
# A run killed with its guard still there.
start_run 'mktemp -d "$TMPDIR/tarnwick-test-XXXXXX" >"$2" && echo "$HOME" >"$1" &&
  exec sleep 300' "$work/guarded-home" "$work/guarded-temp"
guarded=$!
within_ten_seconds test -s "$work/killed-home" -a -s "$work/live-home" -a -s "$work/guarded-home" ||
  true
# The file a test of another run going on beside it captures a stream in, as GoogleTest
# leaves it between restoring the stream and reading the file back: in /tmp, of this
# account, made during the killed run, held by no process.
other_runs_stream=$(mktemp /tmp/gtest_captured_stream.XXXXXX)
killed_home=$(reported "$work/killed-home" "the run killed with its tmux server")
# The first killed run's guard is ended before the run, as if the machine had ended both.
guard="${launcher%/*}/run_guard.sh"
killed_guard=$(pids_running /bin/bash "$guard" "${killed_home%/home}")
[ -n "$killed_guard" ] || fail "the run of $killed_home has no guard (no process \"/bin/bash $guard ${killed_home%/home}\")"
kill -KILL $killed_guard "$killed"
wait "$killed" 2>/dev/null || true
kill -KILL "$guarded"
wait "$guarded" 2>/dev/null || true
guarded_home=$(reported "$work/guarded-home" "the run killed with its guard")
guarded_temp=$(reported "$work/guarded-temp" "the run killed with its guard")
within_ten_seconds test ! -e "$guarded_home" -a ! -e "$guarded_temp" || true
[ ! -e "$guarded_home" ] && [ ! -e "$guarded_temp" ] ||
  fail "with no launch after it, the killed run's home $guarded_home or its folder $guarded_temp is still there"
[ -e "$other_runs_stream" ] ||
  fail "the killed run's guard removed $other_runs_stream, a file another run may be about to read"
[ -e "$killed_home" ] || fail "the run whose guard was ended was removed before the next launch"
# Whoever holds a lock on the folder of the runs' folders holds no launch.
exec {runs_lock}<"$runs"
flock "$runs_lock"
timeout 60 env TMPDIR="$runs" "$launcher" launch-test /bin/true {runs_lock}<&- ||
  fail "the launch after the killed run failed (or waited for the lock on $runs)"
exec {runs_lock}<&-
[ -n "$killed_home" ] && [ ! -e "$killed_home" ] ||
  fail "the killed run's home ${killed_home:-(never made)} is still there after the next launch"
killed_temp=$(reported "$work/killed-temp" "the run killed with its tmux server")
[ -n "$killed_temp" ] && [ ! -e "$killed_temp" ] ||
  fail "the folder ${killed_temp:-(never made)} the killed run made in its TMPDIR is still there"
# The server ends once it is told to, a moment after.
pane_program_ended() { [ -z "$(pids_running /bin/sh "$work/left-in-a-pane")" ]; }
within_ten_seconds pane_program_ended || fail "the tmux server the killed run left still runs"
live_home=$(reported "$work/live-home" "the run that goes on")
[ -d "$live_home" ] || fail "a launch removed the home $live_home of a run that goes on"
left=$(find "$runs" -mindepth 1 -maxdepth 1 ! -path "${live_home%/*}")
[ -z "$left" ] || fail "the runs' folder holds more than the live run's: $left"
echo >"$work/hold"
wait "$live"
live=""
[ ! -e "$live_home" ] || fail "the home $live_home is still there after its run"

# A caller's TMPDIR (a launch outside any run) of the longest length the tests' sockets leave
# room for is taken, and one a byte longer is refused, saying why, with nothing made in it.
source "${launcher%/*}/run_home.sh"
# A new folder in /tmp whose path has BYTES bytes.
folder_of_bytes() { mktemp -d "/tmp/lt-$(printf '%*s' $(($1 - 14)) '' | tr ' ' l)XXXXXX"; }
fits=$(folder_of_bytes "$longest_tests_tmpdir")
lengths+=("$fits")
too_long=$(folder_of_bytes $((longest_tests_tmpdir + 1)))
lengths+=("$too_long")
env -u TARNWICK_TEST_RUN TMPDIR="$fits" "$launcher" launch-test /bin/true ||
  fail "the launch with a TMPDIR of $longest_tests_tmpdir bytes, $fits, failed"
status=0
said=$(env -u TARNWICK_TEST_RUN TMPDIR="$too_long" "$launcher" launch-test /bin/echo ran 2>&1) ||
  status=$?
expected="with_own_home: TMPDIR $too_long is $((longest_tests_tmpdir + 1)) bytes long: the tests make sockets up to"
[ "$status" -eq 1 ] && [[ $said == "$expected"* ]] ||
  fail "the launch with the TMPDIR $too_long, a byte too long, ended with status $status, not 1 with \"$expected …\": $said"
[ -z "$(ls -A "$too_long")" ] || fail "the refused launch made $(ls -A "$too_long") in its TMPDIR"

[ "$failures" -eq 0 ] || exit 1
echo "the caller's home stayed as it was"
