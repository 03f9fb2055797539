#!/bin/bash
# The check that the tests leave the caller's tmux alone (CHECK, callers_tmux_untouched_test.sh)
# keeps to itself on a developer's machine: a developer who starts tmux while it runs gets a
# server of their own, which outlives the check; killed as CTest's time-out kills a test,
# the check leaves no process, socket or folder behind; each command sent to its server
# fails it, by whatever name it was sent; and where the account cannot give it a /tmp of
# its own, it is skipped instead of run where the developer's tmux would find it.
# Runs through in_own_tmp.sh --shared: the /tmp it is given stands for the developer's, and
# its mounts are shared as systemd leaves them.
#   in_own_tmp.sh --shared callers_tmux_check_test.sh CHECK
set -uo pipefail
check=$1
# Nothing in /tmp but the folders in_own_tmp.sh kept (a clone in /tmp, say).
strays=$(find /tmp -mindepth 1 -maxdepth 1 -printf '%f\n' | grep -vxF -f <(tr '/' '\n' <<<"${TARNWICK_OWN_TMP_KEEP:-}") )
if [ "$$" -ne 1 ] || [ -n "$strays" ]; then
  echo "callers_tmux_check_test.sh runs as the first process of a namespace with an empty /tmp: run it through in_own_tmp.sh --shared" >&2
  exit 1
fi
work=$(mktemp -d /tmp/callers-check-test-XXXXXX) || exit 1
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
# The developer's own tmux, where tmux looks by default.
developers_tmux() {
  env -u TMUX -u TMUX_TMPDIR tmux -f /dev/null "$@"
}
# The check tells this test through `up` that its command runs, and that command waits for
# a line on `go`.
mkfifo "$work/up" "$work/go" || exit 1
exec {up}<>"$work/up" {go}<>"$work/go"

# What runs in this namespace beside this test, a "pid command" line each (called in this
# shell, not in a subshell of it).
others() {
  local stat pid rest
  for stat in /proc/[0-9]*/stat; do
    read -r pid rest 2>/dev/null <"$stat" || continue
    [ "$pid" -ne "$$" ] && [[ "$rest" != *") Z "* ]] || continue
    echo "$pid $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"
  done
}
# Kills `pid` and what descends from it, as CTest's time-out does.
kill_tree() {
  local pid=$1 stat child parent rest
  for stat in /proc/[0-9]*/stat; do
    read -r child rest 2>/dev/null <"$stat" || continue
    rest=${rest##*) }
    read -r _ parent _ <<<"$rest"
    [ "$parent" != "$pid" ] || kill_tree "$child"
  done
  kill -KILL "$pid" 2>/dev/null
}

# Each command sent to the check's server fails the check, named as it was sent; the
# command itself succeeds, so that only the mark can fail the check.
#   what is sent | the name the check reports
sent=(
  # A scan's look at a session (not one that lists or reads it).
  "has-session -t callers|has-session"
  # The program's focus of a pane.
  "switch-client -t callers|switch-client"
  # The program's guarded commands.
  "if-shell -F 1 ''|if-shell"
  "copy-mode -t callers|copy-mode"
  "set-option -g @mine 1|set-option"
  # A command's short name, and an abbreviation of its name.
  "lsw|lsw"
  "list-se|list-se"
  # An abbreviation the server refuses as ambiguous: the server was sent it all the same.
  "s|s"
  # A name that is tmux's own alias of another command.
  "splitp -d|splitp"
)
for row in "${sent[@]}"; do
  IFS='|' read -r command name <<<"$row"
  status=0
  out=$(/bin/bash "$check" /bin/bash -c \
    "env -u TMUX tmux -f /dev/null -S /tmp/tmux-\$(id -u)/default $command >/dev/null 2>&1; true" 2>&1) ||
    status=$?
  [ "$status" -eq 1 ] && grep -qxF "FAILED: the tests sent tmux commands to the caller's server: $name" <<<"$out" ||
    fail "\"$command\" sent to the caller's server: the check exits $status and says: $out"
done

# A developer starts tmux while the check runs: the server they get is their own, and it
# and its session are still there when the check has passed.
/bin/bash "$check" /bin/bash -c 'echo up >&"$1" && read -r _ <&"$2"' waits "$up" "$go" \
  >"$work/during.log" 2>&1 &
checking=$!
if read -r -t 60 _ <&"$up"; then
  developers_tmux new-session -d -s mine 'sleep 1000' || fail "the developer's tmux did not start"
  sessions=$(developers_tmux list-sessions -F '#{session_name}' | tr '\n' ' ')
  [ "$sessions" = "mine " ] ||
    fail "the developer's tmux, started while the check ran, found the check's server: its sessions are $sessions"
else
  fail "the check never ran its command: $(cat "$work/during.log")"
fi
echo go >&"$go"
wait "$checking" || fail "the check failed: $(cat "$work/during.log")"
developers_tmux has-session -t mine 2>/dev/null || fail "the developer's tmux session ended with the check"
developers_tmux kill-server 2>/dev/null

# Killed while its command runs, it leaves nothing running and nothing in /tmp.
tmp_before=$(find /tmp -mindepth 1 ! -path "$work*" | sort)
others >"$work/others-before" && sort -o "$work/others-before" "$work/others-before"
/bin/bash "$check" /bin/bash -c 'echo up >&"$1" && exec sleep 1000' waits "$up" >"$work/killed.log" 2>&1 &
checking=$!
if read -r -t 60 _ <&"$up"; then
  kill_tree "$checking"
else
  fail "the check never ran its command: $(cat "$work/killed.log")"
  kill_tree "$checking"
fi
wait "$checking" 2>/dev/null
deadline=$((SECONDS + 20))
until others >"$work/others-after" && sort -o "$work/others-after" "$work/others-after" &&
  [ -z "$(comm -13 "$work/others-before" "$work/others-after")" ] || [ "$SECONDS" -ge "$deadline" ]; do
  sleep 0.1
done
left=$(comm -13 "$work/others-before" "$work/others-after")
[ -z "$left" ] || fail "the killed check left processes running: $left"
left=$(comm -13 <(echo "$tmp_before") <(find /tmp -mindepth 1 ! -path "$work*" | sort))
[ -z "$left" ] || fail "the killed check left in /tmp: $left"
! developers_tmux list-sessions >/dev/null 2>&1 || fail "the developer's tmux finds a server the killed check left"

# Where no /tmp of its own can be made (here unshare refuses), the check is skipped, says
# why, and leaves nothing in the developer's /tmp.
mkdir "$work/refusing" && printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' \
  >"$work/refusing/unshare" && chmod +x "$work/refusing/unshare" || exit 1
tmp_before=$(find /tmp -mindepth 1 ! -path "$work*" | sort)
status=0
out=$(PATH="$work/refusing:$PATH" TARNWICK_TEST_SKIPS="$work/skips" /bin/bash "$check" /bin/true 2>&1) ||
  status=$?
[ "$status" -eq 77 ] || fail "where no /tmp of its own can be made the check exits $status: $out"
grep -qF "cannot make a mount namespace with a /tmp of its own: unshare: unshare failed" "$work/skips" 2>/dev/null ||
  fail "the skipped check does not say why: $(cat "$work/skips" 2>/dev/null)"
left=$(comm -13 <(echo "$tmp_before") <(find /tmp -mindepth 1 ! -path "$work*" | sort))
[ -z "$left" ] || fail "the skipped check left in /tmp: $left"

rm -rf "$work"
[ "$failures" -eq 0 ] || exit 1
echo "the check of the caller's tmux keeps to itself"
