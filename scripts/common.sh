# Shared by scripts/run, scripts/test and scripts/build-profile: the Debian packages,
# the build and the timing of each phase. Sourced, not run.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The policy-rc.d that refuses every service start while the packages install.
readonly service_policy='#!/bin/sh
# Tarnwick: no service starts while its packages install.
exit 101'

# Removes a policy-rc.d of ours that no install holds: a killed install left it, and it
# would keep every service of the machine from starting.
remove_left_service_policy() {
  local policy=/usr/sbin/policy-rc.d
  [ -f "$policy" ] && [ "$(cat "$policy")" = "$service_policy" ] || return 0
  flock -n "$policy" rm -f "$policy" || true
}

# How long the package phase waits for apt's lock, in seconds of the clock: on a machine
# that has just booted, apt's daily jobs often hold it for a few minutes. (A test shortens
# it.)
apt_lock_wait=300
readonly apt_locks=(/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock
  /var/cache/apt/archives/lock)

# The process that holds one of apt's locks, as "PID (NAME) on LOCK", or nothing when none is
# held. apt's locks are fcntl locks, which flock(1) does not see; perl (Debian's perl-base,
# which every Debian machine has) asks for them, in the C locale: LANG may name a locale
# the machine has not generated, of which perl would warn.
apt_lock_holder() {
  local lock pid
  for lock in "${apt_locks[@]}"; do
    [ -e "$lock" ] || continue
    pid=$(LC_ALL=C perl -MFcntl -e '
      open(my $f, "<", $ARGV[0]) or exit 0;
      my $query = pack("s s x4 q q i x4", F_WRLCK, 0, 0, 0, 0);
      fcntl($f, F_GETLK, $query) or exit 0;
      my ($type, $whence, $start, $len, $pid) = unpack("s s x4 q q i x4", $query);
      print $pid if $type != F_UNLCK;' "$lock")
    if [ -n "$pid" ]; then
      echo "$pid ($(cat "/proc/$pid/comm" 2>/dev/null || echo "gone")) on $lock"
      return 0
    fi
  done
}

# SECONDS as words: "5 minutes", "1 minute", "90 seconds".
duration_in_words() {
  if [ $(($1 % 60)) -ne 0 ]; then
    echo "$1 seconds"
  elif [ "$1" -eq 60 ]; then
    echo "1 minute"
  else
    echo "$(($1 / 60)) minutes"
  fi
}

# Waits until no process holds apt's locks, saying so while it waits, for at most
# apt_lock_wait seconds of the clock (each look at the locks takes time of its own, more on
# a busy machine); then apt itself says who holds the lock, if one still does.
wait_for_apt_lock() {
  local holder started=$SECONDS
  holder=$(apt_lock_holder)
  [ -n "$holder" ] || return 0
  echo "apt's lock is held by process $holder; waiting for it (at most $(duration_in_words "$apt_lock_wait"))"
  while [ -n "$holder" ] && [ $((SECONDS - started)) -lt "$apt_lock_wait" ]; do
    sleep 1
    holder=$(apt_lock_holder)
  done
  if [ -n "$holder" ]; then
    echo "apt's lock is still held by process $holder after $(duration_in_words "$apt_lock_wait")." >&2
    return 1
  fi
  echo "apt's lock was released after $((SECONDS - started)) s"
}

# Installs the packages listed in scripts/debian-packages that are missing, and
# Debian's Node.js with npm when no npm is on PATH (a machine with another Node.js has a
# `nodejs` that Debian's npm conflicts with, so that one is kept).
# As root it runs apt-get; otherwise it prints the line to run and stops.
# No system service starts while the packages install (a policy-rc.d refuses every start,
# unless the machine has one of its own), and once openssh-server is installed the system
# SSH server is kept from starting later too: the tests run sshd themselves, on loopback.
ensure_packages() {
  local wanted missing=()
  [ "$(id -u)" -ne 0 ] || remove_left_service_policy
  wanted=$(grep -v '^#' "$repo_root/scripts/debian-packages" | grep -v '^[[:space:]]*$')
  for pkg in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  if ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm)
  fi
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them, then run this again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  wait_for_apt_lock || return 1
  if ! apt-get update -qq; then
    echo "apt-get update failed (above); the packages were not installed." >&2
    return 1
  fi
  wait_for_apt_lock || return 1
  (
    policy=/usr/sbin/policy-rc.d status=0
    # Made under another name and locked, then linked into place unless the machine has
    # one: the lock, held until the install ends, tells a later run that this one is not
    # a leftover.
    made=$(mktemp /usr/sbin/.policy-rc.d.XXXXXX)
    printf '%s\n' "$service_policy" >"$made" && chmod 0755 "$made"
    exec {held}<"$made"
    flock "$held"
    if ln "$made" "$policy" 2>/dev/null; then
      trap 'rm -f "$policy"' EXIT
    fi
    rm -f "$made"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout="$apt_lock_wait" \
      install -y -qq "${missing[@]}" || status=$?
    if [[ " ${missing[*]} " == *" openssh-server "* ]] &&
      dpkg-query -W -f='${Status}' openssh-server 2>/dev/null | grep -q 'install ok installed'; then
      # Debian's ssh.service and /etc/init.d/ssh do not start while this file exists.
      echo "Written by Tarnwick's scripts, whose tests need only the sshd program: while this file exists the system SSH server does not start." \
        >/etc/ssh/sshd_not_to_be_run
    fi
    exit "$status"
  )
}

# Builds the pages into web/dist: installs the locked packages when the lock changed
# since the last install, then runs Vite. The C++ build embeds web/dist in the program.
build_pages() {
  if ! node -e 'process.exit(Number(process.versions.node.split(".")[0]) >= 18 ? 0 : 1)'; then
    echo "Tarnwick's pages need Node.js 18 or newer; this machine has $(node --version)." >&2
    exit 1
  fi
  (
    cd "$repo_root/web" &&
      if ! cmp -s package-lock.json node_modules/.tarnwick-installed-lock; then
        npm ci --no-audit --no-fund --loglevel=error &&
          cp package-lock.json node_modules/.tarnwick-installed-lock
      fi &&
      npx vite build --logLevel warn
  )
}

# Configures one build folder and builds a target in it (all when empty):
# build_tree FOLDER TARGET [cmake options...]
build_tree() {
  local dir=$1 target=$2
  shift 2
  cmake -S "$repo_root" -B "$repo_root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null &&
    cmake --build "$repo_root/$dir" ${target:+--target "$target"}
}

# Phases: `phase NAME command...` runs the command and records its wall time and exit
# status; `print_phases` prints the table and the total. The caller's `set -e` still
# stops the script at a failed phase, after it has been recorded. The command runs in a
# subshell with `set -e` of its own: run as `cmd || status=$?`, a shell function would have
# every failing step inside it passed over, since bash ignores `set -e` within a command
# whose status is tested.
phase_names=()
phase_millis=()
phase_results=()
phases_started=$(date +%s%3N)

phase() {
  local name=$1 start status=0
  shift
  start=$(date +%s%3N)
  local errexit=
  [[ $- != *e* ]] || errexit=1
  set +e
  (
    set -e
    "$@"
  )
  status=$?
  [ -z "$errexit" ] || set -e
  phase_names+=("$name")
  phase_millis+=($(($(date +%s%3N) - start)))
  phase_results+=("$([ "$status" -eq 0 ] && echo ok || echo "failed ($status)")")
  return "$status"
}

seconds_of() { printf '%d.%d' $(($1 / 1000)) $(($1 % 1000 / 100)); }

print_phases() {
  local i
  echo
  echo "Phases (wall time in seconds, $(nproc) cores):"
  for i in "${!phase_names[@]}"; do
    printf '  %-28s %8s  %s\n' "${phase_names[$i]}" "$(seconds_of "${phase_millis[$i]}")" \
      "${phase_results[$i]}"
  done
  printf '  %-28s %8s\n' "total" "$(seconds_of $(($(date +%s%3N) - phases_started)))"
}

# Configures and builds the fuzz tree: the readers of outside input and their libFuzzer
# targets, with Debian's clang, in build-fuzz/ (see fuzz/CMakeLists.txt).
build_fuzz_tree() {
  build_tree build-fuzz fuzz_targets -DCMAKE_CXX_COMPILER=clang++-14 -DTARNWICK_SANITIZE=fuzz
}
