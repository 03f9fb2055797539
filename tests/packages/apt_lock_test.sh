#!/bin/bash
# How the package phase meets apt's locks and a failed `apt-get update` (ensure_packages of
# scripts/common.sh, run as `phase` runs it in scripts/test): with one of apt's locks held by
# another process for a few seconds, it says that it waits, waits, and installs once the lock is
# released; when `apt-get update` fails, the phase stops with apt's message and installs
# nothing. The apt-get here is the real one, given no package sources (nothing is fetched) and
# asked for a package that is installed already (nothing is changed); dpkg-query stands in to
# call that package missing. Each case runs in a mount namespace of its own, over apt's and
# dpkg's state folders, /usr/sbin and /etc/ssh laid over with folders of its own, so that its
# locks are its own and the machine's files stay untouched.
#   apt_lock_test.sh
# Needs root and a mount namespace; exits 77 (skipped) otherwise.
set -uo pipefail
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
source "$repo_root/tests/packages/cases_in_namespaces.sh"

# One case, inside its namespace: LAYERS (an empty folder), HELD (the lock another process
# holds for a few seconds, or "none"), SOURCES ("none", or "broken": a source apt cannot
# read), LOOKS ("quick", or "slow": each look at apt's locks takes two seconds, as on a busy
# machine, and the phase waits at most three seconds while the lock is held for twenty).
# Prints what the phase said, then "installs: N", "status N" and "looks while waiting: N".
run_case() {
  local layers=$1 held=$2 sources=$3 looks=$4 folder hold=4
  mount -t tmpfs tmpfs "$layers" || return 1
  for folder in /var/lib/dpkg /var/lib/apt/lists /var/cache/apt /usr/sbin /etc/ssh; do
    local upper="$layers/${folder//\//_}"
    mkdir -p "$upper/upper" "$upper/work"
    mount -t overlay overlay -o "lowerdir=$folder,upperdir=$upper/upper,workdir=$upper/work" \
      "$folder" || return 1
  done
  mkdir -p "$layers/sources.d"
  case $sources in
    none) : >"$layers/sources.list" ;;
    broken) echo "deb [trusted=yes] file://$layers/no-such-mirror bookworm main" >"$layers/sources.list" ;;
  esac

  source "$repo_root/scripts/common.sh"
  dpkg-query() {
    [ "${!#}" = hostname ] && return 1
    printf 'install ok installed'
  }
  apt-get() {
    [[ " $* " != *" install "* ]] || echo install >>"$layers/installs"
    command apt-get -o Dir::Etc::SourceList="$layers/sources.list" \
      -o Dir::Etc::SourceParts="$layers/sources.d" "$@"
  }
  [ "$looks" = quick ] || apt_lock_wait=3 hold=20
  # The list names one package: the one dpkg-query calls missing.
  repo_root=$layers/repo
  mkdir -p "$repo_root/scripts"
  echo hostname >"$repo_root/scripts/debian-packages"

  local holder=""
  if [ "$held" != none ]; then
    LC_ALL=C perl -MFcntl -e '
      open(my $f, ">>", $ARGV[0]) or die "open $ARGV[0]: $!";
      my $lock = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
      fcntl($f, F_SETLK, $lock) or die "lock: $!";
      sleep $ARGV[1];' "$held" "$hold" &
    holder=$!
    # Until the lock is held (or the holder has failed, which the case then shows).
    local tries=0
    until [ -n "$(apt_lock_holder)" ] || [ "$tries" -eq 50 ]; do
      sleep 0.1
      tries=$((tries + 1))
    done
  fi
  if [ "$looks" = slow ]; then
    eval "quick_$(declare -f apt_lock_holder)"
    apt_lock_holder() {
      echo look >>"$layers/looks"
      sleep 2
      quick_apt_lock_holder
    }
  fi
  local status=0
  phase "packages" ensure_packages 2>&1 || status=$?
  echo "installs: $(wc -l <"$layers/installs" 2>/dev/null || echo 0)"
  echo "status $status"
  # The first look finds the lock held; the others are the wait's.
  [ "$looks" = quick ] || echo "looks while waiting: $(($(wc -l <"$layers/looks") - 1))"
  [ -z "$holder" ] || kill "$holder" 2>/dev/null
  wait
}

run_case_when_asked "$@"
need_root_and_namespaces "laying folders over apt's and dpkg's state needs root"

# held | sources | looks | lines the phase prints, in this order (;) — each a part of a line
cases=(
  # The package lists' lock, which `apt-get update` takes: the phase waits, then installs.
  "/var/lib/apt/lists/lock|none|quick|apt's lock is held by process;(perl) on /var/lib/apt/lists/lock; waiting for it (at most 5 minutes);apt's lock was released after;installs: 1;status 0"
  # dpkg's front-end lock, which the install takes.
  "/var/lib/dpkg/lock-frontend|none|quick|apt's lock is held by process;(perl) on /var/lib/dpkg/lock-frontend; waiting for it;apt's lock was released after;installs: 1;status 0"
  # A failed `apt-get update` stops the phase: nothing is installed on stale indexes.
  "none|broken|quick|no-such-mirror;apt-get update failed (above); the packages were not installed.;installs: 0;status 1"
  # Looks that take longer than the second between them: the wait is bounded by the
  # clock, not by counting looks (three seconds of the clock is one look of three).
  "/var/lib/apt/lists/lock|none|slow|waiting for it (at most 3 seconds);apt's lock is still held by process;after 3 seconds.;installs: 0;status 1;looks while waiting: 1"
)
make_layers tarnwick-apt-lock
failures=0
for row in "${cases[@]}"; do
  IFS='|' read -r held sources looks expected <<<"$row"
  got=$(case_in_namespace "$held" "$sources" "$looks")
  rest=$got
  IFS=';' read -r -a parts <<<"$expected"
  for part in "${parts[@]}"; do
    if [[ "$rest" != *"$part"* ]]; then
      echo "FAILED: with $held held and $sources sources: no \"$part\" (in order); it printed:" >&2
      echo "$got" >&2
      failures=$((failures + 1))
      break
    fi
    rest=${rest#*"$part"}
  done
done
[ "$failures" -eq 0 ] || exit 1
echo "the package phase waits out apt's lock and stops at a failed apt-get update"
