#!/bin/bash
# The tests leave the tmux servers of whoever runs them alone: with a server of the
# caller's own at /tmp/tmux-UID/default, where tmux itself looks (whatever TMUX_TMPDIR
# says), running cat in a pane that a client is attached to, COMMAND runs and must pass;
# then nothing may have been typed into that pane, no paste buffer may have been added to
# or taken from the server, and no command may have been sent to it: every name a tmux
# client can send a command by (each command of the tmux on the PATH and of each release
# in TARNWICK_TMUX_RELEASES, its short name and every abbreviation of it) is made a
# command alias that marks the server before the command runs. The marks are read after
# COMMAND has ended.
#
# The check, its servers and COMMAND run in mount and pid namespaces of their own with a
# /tmp of their own (in_own_tmp.sh), in which the server is made: it is never the server a
# developer's own tmux finds, and nothing of the check outlives it, also when CTest's
# time-out kills it. COMMAND's temporary folders are made in that /tmp too.
#   callers_tmux_untouched_test.sh [--runs-tarnwick] COMMAND [ARGUMENTS...]
# Exits 77 (skipped) where this account cannot make such namespaces, and, when COMMAND runs
# Tarnwick (--runs-tarnwick), as an ordinary account: its namespaces are made in a user
# namespace, where the folders of root's and other accounts show as an unknown account's,
# so Tarnwick (rightly) refuses the way to its data folder there and COMMAND could not run
# as it does for a user.
set -uo pipefail

if [ "${1:-}" = --runs-tarnwick ]; then
  shift
  if [ "$(id -u)" -ne 0 ]; then
    reason="an ordinary account's /tmp of its own is made in a user namespace, where root's folders show as an unknown account's and Tarnwick refuses its data folder: run as root"
    echo "skipped: $reason" >&2
    echo "$reason" >>"${TARNWICK_TEST_SKIPS:-/dev/null}"
    exit 77
  fi
fi
if [ "${TARNWICK_CALLERS_TMUX_CHECK:-}" != "in a /tmp of its own" ]; then
  export TARNWICK_CALLERS_TMUX_CHECK="in a /tmp of its own"
  exec /bin/bash "$(dirname "${BASH_SOURCE[0]}")/in_own_tmp.sh" /bin/bash "${BASH_SOURCE[0]}" "$@"
fi
unset TARNWICK_CALLERS_TMUX_CHECK

folder=/tmp/tmux-$(id -u)
socket="$folder/default"
mkdir -m 0700 "$folder" || exit 1
work=$(mktemp -d /tmp/tarnwick-callers-tmux-XXXXXX) || exit 1
outer="$work/outer"
releases=${TARNWICK_TMUX_RELEASES:-$(dirname "${BASH_SOURCE[0]}")/../../build/tmux-releases}

tmux_on() {
  local on=$1
  shift
  env -u TMUX tmux -f /dev/null -S "$on" "$@"
}

# Every name a client can send a command to the server by, each made an alias that marks
# the server with that name and then runs what the name ran before: the command the
# server has under it, or tmux's own alias of it. A name this server has no command for
# (one of another release, an ambiguous abbreviation) only marks it, followed by a command
# that takes any arguments and runs nothing.
marking_aliases() {
  local release
  {
    tmux_on "$work/lister" list-commands -F 'server #{command_list_name} #{command_list_alias}'
    for release in "$releases"/*/bin/tmux; do
      [ ! -x "$release" ] ||
        env -u TMUX "$release" -f /dev/null -S "$work/lister" list-commands \
          -F 'release #{command_list_name} #{command_list_alias}'
    done
    tmux_on "$socket" show-options -sv command-alias | sed 's/^/alias /'
  } | awk '
    $1 == "server" { command[$2] = 1; known[$2] = 1; if ($3 != "") known[$3] = 1 }
    $1 != "alias" { for (l = 1; l <= length($2); l++) sent[substr($2, 1, l)] = 1; if ($3 != "") sent[$3] = 1 }
    $1 == "alias" { i = index($0, "="); from = substr($0, 7, i - 7); aliased[from] = substr($0, i + 1); sent[from] = 1 }
    END {
      for (name in sent) {
        if (name in aliased) runs = aliased[name]
        else if (name in known) runs = name
        else {
          found = 0
          for (c in command) if (index(c, name) == 1) found++
          runs = found == 1 ? name : "source-file -nq /dev/null"
        }
        printf "set-option -s command-alias[%d] \"%s=set-option -ga @touched_by %c %s%c ; %s\"\n", n++, name, 39, name, 39, runs
      }
    }'
}

tmux_on "$socket" new-session -d -s callers -x 100 -y 30 cat || exit 1
# The client: attached from a pane of a server in this check's own folder.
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
if ! marking_aliases >"$work/aliases" || ! tmux_on "$socket" source-file "$work/aliases"; then
  echo "FAILED: the commands of tmux (on the PATH and in $releases) could not be made to mark $socket" >&2
  exit 1
fi

echo "a tmux server of the caller's own at $socket, with a client attached; running: $*"
status=0
"$@" || status=$?

failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
[ "$status" -eq 0 ] || fail "the tests failed with status $status"
# The marks others left, in order; this reading marks the server with its own name last.
touched=$(tmux_on "$socket" show-options -gqv @touched_by) ||
  fail "the caller's server at $socket is gone"
touched=${touched% show-options}
[ -z "$touched" ] || fail "the tests sent tmux commands to the caller's server:$touched"
tmux_on "$socket" set-option -su command-alias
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
