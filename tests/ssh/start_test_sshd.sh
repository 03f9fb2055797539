#!/bin/bash
# The accounts, keys and configuration of a private sshd on 127.0.0.1 for the SSH
# integration tests; tests/ssh/test_sshd.cpp runs that sshd itself.
#
#   start_test_sshd.sh start DIR SUITE PORT CLOSED_PORT
#   start_test_sshd.sh stop DIR
#   start_test_sshd.sh stop-when-gone DIR
#
# DIR is the run's folder, /tmp/tarnwick-sshd-TAG (TAG: six lower-case letters or digits),
# made empty by the caller, which holds a lock on the file TAG in /var/lib/tarnwick-sshd
# (and on DIR) for as long as the run lasts. "start"
# (as root) first removes what runs that are gone left (below), then adds the unprivileged
# account tarnwick-TAG-SUITE and nine beside it, listed in DIR/accounts with that one
# first, generates host and client keys into DIR, and writes sshd_config, known-hosts
# files and an ssh_config with the Host aliases the tests use. CLOSED_PORT is a port nobody
# listens on. The caller then runs `sshd -D -f DIR/sshd_config` as its own child in a pid
# namespace of its own, so that every process of the accounts (their logins and the tmux
# servers those start) ends with that sshd. "stop", once it has ended, removes the
# accounts (with their home folders), DIR and the lock file. "stop-when-gone" does the same
# for a run whose test was killed (tests/launch/run_guard.sh calls it): it first waits for
# the run's lock, which the test's processes hold until the kernel has ended them, at most
# 30 seconds, and leaves the run to a later "start" when it is still held then. No process
# is ended here, and none by its account: another container's account may have the same
# number.
#
# The accounts are their run's own: each carries the run's tag in its name and the comment
# below. A later run removes such an account only when the run that made it is gone:
# nothing holds the lock on its file in /var/lib/tarnwick-sshd, which a run makes (and
# locks) before its accounts and removes after them. That folder is root's alone, and
# every run that shares the accounts sees it, whatever /tmp it has: a run with a /tmp of
# its own (a service's private /tmp, a sandbox) sees no other run's DIR. An account whose
# run has no lock file there is left alone, unless that run's DIR is in this /tmp and
# nothing holds its lock (a run of an older script, which locked its DIR alone). An account
# of a test account's name without the comment is someone else's: "start" refuses to touch
# it. Only "stop-when-gone" waits for a lock, and only for its own run's, for a while, so
# no lock of another run's or account's holds a run.
set -euo pipefail
# useradd and its kin live in the sbin folders, which a root shell reached with a plain
# `su` does not have on its PATH.
export PATH="/usr/local/sbin:/usr/sbin:/sbin:$PATH"
readonly marker="Tarnwick test account, removed after the test"
readonly run_prefix=/tmp/tarnwick-sshd-
# The runs' lock files (tests/ssh/test_sshd.cpp makes them).
readonly run_locks=/var/lib/tarnwick-sshd

command=$1
dir=$2
if [[ ! $dir =~ ^/tmp/tarnwick-sshd-([a-z0-9]{6})$ ]]; then
  echo "$dir is not a test sshd's folder (/tmp/tarnwick-sshd-TAG)" >&2
  exit 1
fi
tag=${BASH_REMATCH[1]}

# Removes ACCOUNT when it carries the comment. A run that removes a gone run's leftovers
# beside this one may have removed it a moment ago.
remove_account() {
  local account=$1 uid
  [ "$(getent passwd "$account" | cut -d: -f5)" = "$marker" ] || return 0
  uid=$(id -u "$account")
  # Refused while a process of the account's number runs anywhere userdel looks, which
  # may be one of another container's account of that number.
  userdel --remove "$account" 2>/dev/null || userdel --force --remove "$account" 2>/dev/null ||
    ! getent passwd "$account" >/dev/null || return 1
  # fish, a login shell of one account, keeps its runtime files in /tmp/fish.ACCOUNT when
  # the login has no XDG_RUNTIME_DIR: they go with the account.
  if [ -d "/tmp/fish.$account" ] && [ ! -L "/tmp/fish.$account" ] &&
    [ "$(stat -c %u "/tmp/fish.$account")" = "$uid" ]; then
    rm -rf "/tmp/fish.$account"
  fi
}

# Removes the accounts of the run TAG.
remove_accounts_of() {
  local account
  for account in $(getent passwd | cut -d: -f1 | grep "^tarnwick-$1-" || true); do
    remove_account "$account"
  done
}

# Removes the accounts of the run TAG, its folder (when it is in this /tmp) and its lock
# file, in that order.
remove_run() {
  remove_accounts_of "$1"
  rm -rf "$run_prefix$1"
  rm -f "$run_locks/$1"
}

if [ "$command" = stop ]; then
  remove_run "$tag"
  exit 0
fi
if [ "$command" = stop-when-gone ]; then
  # No lock file: the run removed what it made, or a later run did.
  exec {held}<"$run_locks/$tag" 2>/dev/null || exit 0
  if ! flock -w 30 "$held"; then
    echo "the test sshd run $tag still holds its lock; a later run removes it" >&2
    exit 1
  fi
  remove_run "$tag"
  exit 0
fi

suite=$3
port=$4
closed_port=$5
user=tarnwick-$tag-$suite
# useradd takes names of up to 32 characters; "-chatty" is the longest that is added.
if [ $((${#user} + 7)) -gt 32 ] || [[ ! $suite =~ ^[a-z][a-z0-9]*$ ]]; then
  echo "the suite name $suite makes account names that are too long or not allowed" >&2
  exit 1
fi

# Removes the leftovers of the runs that are gone, found by the tags in the test accounts'
# names, the lock files and the folders in /tmp. A run's lock file is there, locked, before
# its accounts and its folder are, and goes after them.
remove_gone_runs() {
  local account gecos run lock held
  local -A runs=()
  while IFS=: read -r account _ _ _ gecos _; do
    if [ "$gecos" = "$marker" ] && [[ $account =~ ^tarnwick-([a-z0-9]{6})- ]]; then
      runs[${BASH_REMATCH[1]}]=1
    fi
  done < <(getent passwd)
  for lock in "$run_locks"/* "$run_prefix"*; do
    [[ $lock =~ ^($run_locks/|$run_prefix)([a-z0-9]{6})$ ]] && runs[${BASH_REMATCH[2]}]=1
  done
  for run in "${!runs[@]}"; do
    # Accounts of this run's tag are a gone run's: this run's lock file was new.
    if [ "$run" = "$tag" ]; then
      remove_accounts_of "$run"
      continue
    fi
    lock=$run_locks/$run
    [ -f "$lock" ] || lock=$run_prefix$run
    [ -e "$lock" ] || continue
    # Held while its leftovers go, so that a run doing the same beside this one passes by.
    exec {held}<"$lock" || continue
    if flock -n "$held"; then
      remove_run "$run"
    fi
    exec {held}<&-
  done
}
remove_gone_runs

# Adds a test account with login shell SHELL.
test_account() {
  local account=$1 shell=$2
  if getent passwd "$account" >/dev/null; then
    echo "The account $account exists and is not a Tarnwick test account; the SSH tests" \
      "leave it alone. Remove or rename it to run them." >&2
    exit 1
  fi
  useradd --create-home --comment "$marker" --shell "$shell" "$account"
  echo "$account" >>"$dir/accounts"
  # Without PAM, sshd refuses an account whose password field marks it locked.
  usermod --password '*' "$account"
}

test_account "$user" /bin/sh
home=$(getent passwd "$user" | cut -d: -f6)
# Two more accounts for staging, without the banner: USER-stage with the usual PATH,
# USER-bare with a PATH that holds only the tools the staging scripts need (no SHA-256
# tool among them).
test_account "$user-stage" /bin/sh
test_account "$user-bare" /bin/sh
# And USER-chatty, whose login shell is bash with a ~/.bashrc that prints a line, as many
# do: bash reads it for every command run over ssh, so the text comes before any answer.
test_account "$user-chatty" /bin/bash
chatty_home=$(getent passwd "$user-chatty" | cut -d: -f6)
printf 'echo WELCOME\n' >"$chatty_home/.bashrc"
chown "$user-chatty" "$chatty_home/.bashrc"

# And one account for each login shell a host may give, USER-bash, USER-dash, USER-zsh,
# USER-fish and USER-tcsh (the alias tw-SHELL): each runs the scripts Tarnwick sends
# through its own quoting rules before sh sees them.
login_shells=(bash dash zsh fish tcsh)
for shell in "${login_shells[@]}"; do
  test_account "$user-$shell" "$(command -v "$shell" || echo "/bin/$shell")"
done

# And USER-old, whose PATH starts with DIR/oldtmux, where the stand-in for an older tmux
# is the "tmux" (older_tmux.pl beside this script; the tests write what it stands for
# into that folder).
test_account "$user-old" /bin/sh
install -d -m 0755 "$dir/oldtmux"
install -m 0755 "$(dirname "$0")/older_tmux.pl" "$dir/oldtmux/tmux"

# A test run against one of the tmux releases (TARNWICK_TEST_TMUX_RELEASE, see
# tests/launch/with_own_home) gives the accounts that release as their tmux: a copy in DIR,
# which every account can reach whatever folder the build is in.
release_path=""
if [ -n "${TARNWICK_TEST_TMUX_RELEASE:-}" ]; then
  "$(dirname "$0")/../../scripts/tmux-releases" --place "$TARNWICK_TEST_TMUX_RELEASE" \
    "$dir/tmux-release"
  chmod -R a+rX "$dir/tmux-release"
  release_path="$dir/tmux-release/bin:"
fi

mkdir -p "$dir/barepath"
for tool in sh mkdir chmod id ls tr cut cat rm wc mv find du; do
  ln -s "$(command -v "$tool")" "$dir/barepath/$tool"
done

# The accounts' tmux servers keep their sockets in DIR, not in /tmp, so that they go with
# the run's folder.
install -d -m 1777 "$dir/tmux"
# sshd's own empty folder, which Debian's ssh service makes too; it stays.
mkdir -p -m 0755 /run/sshd
chmod 0755 "$dir"

ssh-keygen -q -t ed25519 -N '' -C host -f "$dir/host_key"
ssh-keygen -q -t ed25519 -N '' -C other -f "$dir/other_host_key"
ssh-keygen -q -t ed25519 -N '' -C ok -f "$dir/id_ok"
ssh-keygen -q -t ed25519 -N '' -C shell -f "$dir/id_shell"

# The "shell" key may only run a command that fails, like a login shell that exits 1.
{
  cat "$dir/id_ok.pub"
  printf 'command="exit 1" '
  cat "$dir/id_shell.pub"
} >"$dir/authorized_keys"
chmod 0644 "$dir/authorized_keys"

# Every command on the host starts with a banner, as a chatty login script would print.
install -d -o "$user" -m 0755 "$home/.ssh"
printf 'echo "Welcome to the Tarnwick test host"\n' >"$home/.ssh/rc"
chown "$user" "$home/.ssh/rc"

host_entry() { echo "[127.0.0.1]:$port $(cut -d' ' -f1,2 "$1")"; }
host_entry "$dir/host_key.pub" >"$dir/known_hosts"
host_entry "$dir/other_host_key.pub" >"$dir/known_hosts_changed"
: >"$dir/known_hosts_empty"

# sshd takes the first SetEnv that applies to a login, so each account's block sets all.
cat >"$dir/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
AllowUsers $user $user-stage $user-bare $user-chatty $user-old ${login_shells[*]/#/$user-}
UsePAM no
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
MaxStartups 100
MaxSessions 100
Match User $user,$user-stage,$user-chatty,$(IFS=,; echo "${login_shells[*]/#/$user-}")
  SetEnv PATH=${release_path}/usr/local/bin:/usr/bin:/bin TMUX_TMPDIR=$dir/tmux
Match User $user-bare
  SetEnv PATH=$dir/barepath TMUX_TMPDIR=$dir/tmux
Match User $user-old
  SetEnv PATH=$dir/oldtmux:${release_path}/usr/local/bin:/usr/bin:/bin TMUX_TMPDIR=$dir/tmux
CONFIG

# First value wins in ssh_config, so each alias sets what differs before "Host *";
# IdentityFile adds up, so it is set per alias.
cat >"$dir/ssh_config" <<CONFIG
Host tw-ok tw-ok-2
  IdentityFile $dir/id_ok
Host tw-shell
  IdentityFile $dir/id_shell
Host tw-nokey
  IdentityFile $dir/id_missing
Host tw-unknown
  IdentityFile $dir/id_ok
  UserKnownHostsFile $dir/known_hosts_empty
Host tw-changed
  IdentityFile $dir/id_ok
  UserKnownHostsFile $dir/known_hosts_changed
Host tw-stage
  IdentityFile $dir/id_ok
  User $user-stage
Host tw-bare
  IdentityFile $dir/id_ok
  User $user-bare
Host tw-chatty
  IdentityFile $dir/id_ok
  User $user-chatty
Host tw-old
  IdentityFile $dir/id_ok
  User $user-old
$(for shell in "${login_shells[@]}"; do
  printf 'Host tw-%s\n  IdentityFile %s\n  User %s\n' "$shell" "$dir/id_ok" "$user-$shell"
done)
Host tw-closed
  IdentityFile $dir/id_ok
  Port $closed_port
Host *
  HostName 127.0.0.1
  Port $port
  User $user
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $dir/known_hosts
  GlobalKnownHostsFile /dev/null
CONFIG
