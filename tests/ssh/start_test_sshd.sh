#!/bin/bash
# A private sshd on 127.0.0.1 for the SSH integration tests.
#
#   start_test_sshd.sh start DIR USER PORT CLOSED_PORT
#   start_test_sshd.sh stop DIR
#
# "start" (as root) makes sure the unprivileged account USER exists, generates host and
# client keys into DIR (an empty folder), writes sshd_config, known-hosts files and an
# ssh_config with the Host aliases the tests use, and starts sshd on PORT. CLOSED_PORT
# is a port nobody listens on. "stop" stops that sshd and removes DIR.
set -euo pipefail

command=$1
dir=$2

if [ "$command" = stop ]; then
  if [ -f "$dir/sshd.pid" ]; then
    kill "$(cat "$dir/sshd.pid")" 2>/dev/null || true
  fi
  rm -rf "$dir"
  exit 0
fi

user=$3
port=$4
closed_port=$5

if ! id "$user" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/sh "$user"
fi
# Without PAM, sshd refuses an account whose password field marks it locked.
usermod --password '*' "$user"
home=$(getent passwd "$user" | cut -d: -f6)

# Two more accounts for staging, without the banner: USER-stage with the usual PATH,
# USER-bare with a PATH that holds only the tools the staging scripts need (no SHA-256
# tool among them).
for extra in "$user-stage" "$user-bare"; do
  if ! id "$extra" >/dev/null 2>&1; then
    useradd --create-home --shell /bin/sh "$extra"
  fi
  usermod --password '*' "$extra"
done
# And USER-chatty, whose login shell is bash with a ~/.bashrc that prints a line, as many
# do: bash reads it for every command run over ssh, so the text comes before any answer.
if ! id "$user-chatty" >/dev/null 2>&1; then
  useradd --create-home --shell /bin/bash "$user-chatty"
fi
usermod --password '*' --shell /bin/bash "$user-chatty"
chatty_home=$(getent passwd "$user-chatty" | cut -d: -f6)
printf 'echo WELCOME\n' >"$chatty_home/.bashrc"
chown "$user-chatty" "$chatty_home/.bashrc"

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
AllowUsers $user $user-stage $user-bare $user-chatty
UsePAM no
StrictModes no
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin no
MaxStartups 100
MaxSessions 100
Match User $user-bare
  SetEnv PATH=$dir/barepath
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
