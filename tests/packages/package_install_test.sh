#!/bin/bash
# What installing the missing packages does to the machine's services (ensure_packages of
# scripts/common.sh), with apt-get and dpkg-query standing in: while packages install, a
# policy-rc.d of ours refuses every service start and goes afterwards; one that a killed
# install left is removed by the next run, while one that an install still holds and the
# machine's own stay; /etc/ssh/sshd_not_to_be_run is written only once openssh-server has
# been installed. Each case runs in a mount namespace of its own, over /usr/sbin and
# /etc/ssh laid over with folders of its own, so the machine's own files stay untouched.
#   package_install_test.sh
# Needs root and a mount namespace; exits 77 (skipped) otherwise.
set -uo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$repo_root/tests/packages/cases_in_namespaces.sh"
policy_file=/usr/sbin/policy-rc.d switch_file=/etc/ssh/sshd_not_to_be_run
# The policy-rc.d as the scripts write it, and one of the machine's own.
readonly ours_policy='#!/bin/sh
# Tarnwick: no service starts while its packages install.
exit 101'
readonly machines_policy='#!/bin/sh
# The machine'"'"'s own.
exit 101'

# One case, inside its namespace: LAYERS (an empty folder, over which the case mounts its
# own), BEFORE (the policy-rc.d there before the run: none, ours (left by a killed install),
# held (ours, held by an install that goes on), machine's), MISSING (the package dpkg-query
# reports missing, or nothing), INSTALL (succeeds or fails). Prints what it found: "during:
# ..." for each install, then "status N", "policy: ..." and "switch: yes|no".
run_case() {
  local layers=$1 before=$2 missing=$3 install=$4
  mount -t tmpfs tmpfs "$layers" || return 1
  mkdir "$layers"/{sbin,sbin-work,ssh,ssh-work}
  mount -t overlay overlay -o "lowerdir=/usr/sbin,upperdir=$layers/sbin,workdir=$layers/sbin-work" \
    /usr/sbin || return 1
  mount -t overlay overlay -o "lowerdir=/etc/ssh,upperdir=$layers/ssh,workdir=$layers/ssh-work" \
    /etc/ssh || return 1
  rm -f "$policy_file" "$switch_file"

  source "$repo_root/scripts/common.sh"
  case $before in
    ours | held) printf '%s\n' "$ours_policy" >"$policy_file" && chmod 0755 "$policy_file" ;;
    machine\'s) printf '%s\n' "$machines_policy" >"$policy_file" && chmod 0755 "$policy_file" ;;
  esac
  local held
  [ "$before" != held ] || { exec {held}<"$policy_file" && flock "$held"; }

  echo "$missing" >"$layers/missing"
  dpkg-query() {
    grep -qx -- "${!#}" "$layers/missing" && return 1
    printf 'install ok installed'
  }
  apt-get() {
    [[ " $* " == *" install "* ]] || return 0
    if [ -x "$policy_file" ]; then
      "$policy_file" ssh start
      echo "during: a service start answered $? by $(sed -n 2p "$policy_file")" >&2
    else
      echo "during: no policy" >&2
    fi
    [ "$install" = succeeds ] || return 100
    : >"$layers/missing"
  }
  local status=0
  # (What it says of the install goes to standard output.)
  ensure_packages >/dev/null || status=$?
  echo "status $status"
  if [ ! -e "$policy_file" ]; then
    echo "policy: none"
  else
    echo "policy: $(sed -n 2p "$policy_file")"
  fi
  echo "switch: $([ -e "$switch_file" ] && echo yes || echo no)"
}

run_case_when_asked "$@"
need_root_and_namespaces "laying folders over /usr/sbin and /etc/ssh needs root"

readonly ours="# Tarnwick: no service starts while its packages install."
# before | missing | install | what the run leaves and meets, line by line
cases=(
  # A killed install left ours: the next run removes it, with nothing to install.
  "ours||succeeds|status 0;policy: none;switch: no"
  # An install that goes on holds ours: another run leaves it in place.
  "held||succeeds|status 0;policy: $ours;switch: no"
  # openssh-server installs under our policy, which goes afterwards; the switch is written.
  "none|openssh-server|succeeds|during: a service start answered 101 by $ours;status 0;policy: none;switch: yes"
  # A failed install of openssh-server leaves no switch behind, and no policy.
  "none|openssh-server|fails|during: a service start answered 101 by $ours;status 100;policy: none;switch: no"
  # The machine's own policy serves the install and stays as it was.
  "machine's|openssh-server|succeeds|during: a service start answered 101 by # The machine's own.;status 0;policy: # The machine's own.;switch: yes"
)
make_layers tarnwick-packages
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r before missing install expected <<<"$row"
  got=$(case_in_namespace "$before" "$missing" "$install")
  if [ "$got" != "${expected//;/$'\n'}" ]; then
    echo "FAILED: before: $before, missing: ${missing:-nothing}, the install $install; expected:" >&2
    echo "${expected//;/$'\n'}" >&2
    echo "got:" >&2
    echo "$got" >&2
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "installing the packages leaves the machine's services as they were"
