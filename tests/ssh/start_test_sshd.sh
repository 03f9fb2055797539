#!/bin/bash
# A private sshd on 127.0.0.1 for the SSH integration tests.
#
#   start_test_sshd.sh start DIR USER PORT CLOSED_PORT
#   start_test_sshd.sh stop DIR
#
# "start" (as root) adds the unprivileged account USER and four beside it, generates host
# and client keys into DIR (an empty folder), writes sshd_config, known-hosts files and an
# ssh_config with the Host aliases the tests use, and starts sshd on PORT. CLOSED_PORT
# is a port nobody listens on. "stop" stops that sshd, removes the accounts "start" added
# (with their processes and home folders) and removes DIR.
#
# The accounts are the tests' own: each is made with the comment below, and only an account
# with that comment is changed or removed (one left by a run that was killed is taken over
# and removed at this run's stop). An account of that name without the comment is someone
# else's: "start" refuses to touch it.
set -euo pipefail
# useradd and its kin live in the sbin folders, which a root shell reached with a plain
# `su` does not have on its PATH.
export PATH="/usr/local/sbin:/usr/sbin:/sbin:$PATH"
readonly marker="Tarnwick test account, removed after the test"

command=$1
dir=$2

# The accounts a "start" added, one per line of DIR/accounts.
remove_accounts() {
  local account
  [ -f "$dir/accounts" ] || return 0
  while read -r account; do
    [ "$(getent passwd "$account" | cut -d: -f5)" = "$marker" ] || continue
    # A remote tmux server or login the tests left would keep userdel from removing it.
    pkill -KILL -u "$account" 2>/dev/null || true
    for _ in $(seq 50); do
      pgrep -u "$account" >/dev/null || break
      sleep 0.1
    done
    # What it left in the shared temporary folders (its tmux socket folder, say) goes too.
    find /tmp /var/tmp -maxdepth 1 -user "$account" -exec rm -rf {} + 2>/dev/null || true
    userdel --remove "$account" 2>/dev/null || userdel --force --remove "$account"
  done <"$dir/accounts"
}

if [ "$command" = stop ]; then
  if [ -f "$dir/sshd.pid" ]; then
    kill "$(cat "$dir/sshd.pid")" 2>/dev/null || true
  fi
  remove_accounts
  rm -rf "$dir"
  exit 0
fi

user=$3
port=$4
closed_port=$5

# Adds (or takes over, see above) a test account with login shell SHELL.
test_account() {
  local account=$1 shell=$2
  if ! getent passwd "$account" >/dev/null; then
    useradd --create-home --comment "$marker" --shell "$shell" "$account"
  elif [ "$(getent passwd "$account" | cut -d: -f5)" != "$marker" ]; then
    echo "The account $account exists and is not a Tarnwick test account; the SSH tests" \
      "leave it alone. Remove or rename it to run them." >&2
    exit 1
  fi
  echo "$account" >>"$dir/accounts"
  # Without PAM, sshd refuses an account whose password field marks it locked.
  usermod --password '*' --shell "$shell" "$account"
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

cat >"$dir/sshd_config" <<CONFIG
ListenAddress 127.0.0.1
Port $port
HostKey $dir/host_key
PidFile $dir/sshd.pid
AuthorizedKeysFile $dir/authorized_keys
AllowUsers $user $user-stage $user-bare $user-chatty $user-old
UsePAM no
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
MaxStartups 100
MaxSessions 100
Match User $user,$user-stage,$user-chatty
  SetEnv PATH=${release_path}/usr/local/bin:/usr/bin:/bin
Match User $user-bare
  SetEnv PATH=$dir/barepath
Match User $user-old
  SetEnv PATH=$dir/oldtmux:${release_path}/usr/local/bin:/usr/bin:/bin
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

/usr/sbin/sshd -f "$dir/sshd_config" -E "$dir/sshd.log"
for _ in $(seq 50); do
  [ -s "$dir/sshd.pid" ] && exit 0
  sleep 0.1
done
echo "sshd did not start; its log:" >&2
cat "$dir/sshd.log" >&2
exit 1
