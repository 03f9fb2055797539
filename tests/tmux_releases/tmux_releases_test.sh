#!/bin/bash
# What scripts/tmux-releases prepares as Debian's suites move on, against mirrors of its own
# served from folders (TARNWICK_DEBIAN_MIRROR and TARNWICK_DEBIAN_ARCHIVE as file: addresses),
# signed by a key made for the run (TARNWICK_DEBIAN_KEYRING). Their tmux packages hold a
# small program that says its version as `tmux -V` does. Each row lays out the mirror and the
# archive of old suites, runs the script into a fresh folder and holds its status, the lines it
# printed and the version each release's folder holds against the row's. In some suites the
# tmux is STAND_IN, a program that loads the C library, and a libc6 package holds the
# machine's C library for it, as a release's suite does. The releases are prepared in a
# folder whose path holds a space, as a clone's may.
#   tmux_releases_test.sh STAND_IN
set -uo pipefail
stand_in=$1
repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-releases-XXXXXX") || exit 1
trap 'gpgconf --homedir "$work/gnupg" --kill all 2>/dev/null; rm -rf "$work"' EXIT

export GNUPGHOME="$work/gnupg"
mkdir -m 0700 "$GNUPGHOME"
gpg --batch --quiet --passphrase '' --quick-gen-key "Tarnwick test archive <archive@test.invalid>" \
  ed25519 sign never 2>"$work/gpg.log" || { cat "$work/gpg.log" >&2; exit 1; }
gpg --batch --quiet --export >"$work/keyring.gpg"

# Builds the package of the folder PACKAGE, with the control fields FIELDS, into the pool of
# the mirror ROOT as FILE, once; prints the stanza of its index.
#   pool_package ROOT PACKAGE FILE FIELDS
pool_package() {
  local root=$1 package=$2 file=$3 fields=$4
  if [ ! -e "$package.deb" ]; then
    printf '%s\nArchitecture: amd64\nMaintainer: Tarnwick tests <tests@test.invalid>\nDescription: for the tmux releases test\n' \
      "$fields" >"$package/DEBIAN/control"
    dpkg-deb --root-owner-group -Zgzip --build "$package" "$package.deb" >/dev/null || return 1
  fi
  mkdir -p "$root/${file%/*}"
  cp "$package.deb" "$root/$file"
  printf '%s\nArchitecture: amd64\nFilename: %s\nSize: %s\nSHA256: %s\n\n' \
    "$fields" "$file" "$(stat -c %s "$root/$file")" "$(sha256sum "$root/$file" | cut -d' ' -f1)"
}

# A tmux package of VERSION (a Debian version) in the pool of the mirror ROOT: a script that
# says its version as `tmux -V` does or, with KIND "elf", STAND_IN, which loads the C
# library (libc6); prints the stanza of its index.
tmux_package() {
  local root=$1 version=$2 kind=$3 upstream package depends=""
  upstream=${version%-*}
  package="$work/package-$version-$kind"
  if [ ! -d "$package" ]; then
    mkdir -p "$package/DEBIAN" "$package/usr/bin"
    if [ "$kind" = elf ]; then
      cp "$stand_in" "$package/usr/bin/tmux"
      mkdir -p "$package/usr/share/tmux-stand-in"
      echo "$upstream" >"$package/usr/share/tmux-stand-in/version"
    else
      printf '#!/bin/sh\necho "tmux %s"\n' "$upstream" >"$package/usr/bin/tmux"
    fi
    chmod 0755 "$package/usr/bin/tmux"
  fi
  [ "$kind" != elf ] || depends=$'\nDepends: libc6 (>= 2.31)'
  pool_package "$root" "$package" "pool/main/t/tmux/tmux_${version}_amd64.deb" \
    "Package: tmux"$'\n'"Version: $version$depends"
}

# A libc6 package in the pool of the mirror ROOT with the libraries STAND_IN loads, copied
# from this machine, where a release's C library has them; prints the stanza of its index.
libc_package() {
  local root=$1 package="$work/package-libc6" library
  if [ ! -d "$package" ]; then
    mkdir -p "$package/DEBIAN" "$package/lib/x86_64-linux-gnu"
    # Each library STAND_IN loads, by the path the loader found it at (after "=>", or the
    # interpreter's alone on its line).
    while read -r library; do
      cp -L "$library" "$package/lib/x86_64-linux-gnu/${library##*/}" || return 1
    done < <(LD_TRACE_LOADED_OBJECTS=1 "$stand_in" | sed -nE 's/^\s*(.* => )?(\/[^ ]+) \(0x[0-9a-f]+\)$/\2/p')
    [ -e "$package/lib/x86_64-linux-gnu/ld-linux-x86-64.so.2" ] || return 1
  fi
  pool_package "$root" "$package" "pool/main/g/glibc/libc6_2.31-13_amd64.deb" \
    "Package: libc6"$'\n'"Version: 2.31-13"
}

# The suite SUITE in the mirror ROOT, listing the tmux VERSIONS (none: an empty list), signed;
# "tampered" as the last word changes its index after signing. "elf" as a word makes the
# tmux packages after it STAND_IN and lists the libc6 package beside them; "elf-alone" makes
# them STAND_IN without it.
suite() {
  local root=$1 suite=$2 dists version tampered="" kind=script
  shift 2
  dists="$root/dists/$suite"
  mkdir -p "$dists/main/binary-amd64"
  for version in "$@"; do
    case $version in
      tampered) tampered=1 ;;
      elf) kind=elf && { libc_package "$root" || return 1; } ;;
      elf-alone) kind=elf ;;
      *) tmux_package "$root" "$version" "$kind" || return 1 ;;
    esac
  done >"$dists/main/binary-amd64/Packages"
  xz -c "$dists/main/binary-amd64/Packages" >"$dists/main/binary-amd64/Packages.xz"
  {
    printf 'Suite: %s\nCodename: %s\nArchitectures: amd64\nComponents: main\nSHA256:\n' "$suite" "$suite"
    printf ' %s %s main/binary-amd64/Packages.xz\n' \
      "$(sha256sum "$dists/main/binary-amd64/Packages.xz" | cut -d' ' -f1)" \
      "$(stat -c %s "$dists/main/binary-amd64/Packages.xz")"
  } >"$dists/Release"
  gpg --batch --quiet --yes --clearsign --output "$dists/InRelease" "$dists/Release" || return 1
  if [ -n "$tampered" ]; then
    echo >>"$dists/main/binary-amd64/Packages"
    xz -c "$dists/main/binary-amd64/Packages" >"$dists/main/binary-amd64/Packages.xz"
  fi
}

# Lays out "suite=version,version…" words, separated by blanks, in the mirror ROOT.
lay_out() {
  local root=$1 word
  mkdir -p "$root"
  for word in $2; do
    local versions=${word#*=}
    # shellcheck disable=SC2086
    suite "$root" "${word%%=*}" ${versions//,/ } || return 1
  done
}

failures=0
check() {
  local row=$1 mirror_suites=$2 archive_suites=$3 status=$4 expected=$5 holds=$6
  local case_folder="$work/$row" got said=0
  mkdir -p "$case_folder"
  lay_out "$case_folder/mirror" "$mirror_suites" && lay_out "$case_folder/archive" "$archive_suites" ||
    { echo "FAILED ($row): the mirrors could not be laid out" >&2; failures=$((failures + 1)); return; }
  got=$(TARNWICK_DEBIAN_MIRROR="file://$case_folder/mirror" \
    TARNWICK_DEBIAN_ARCHIVE="file://$case_folder/archive" TARNWICK_DEBIAN_KEYRING="$work/keyring.gpg" \
    "$repo_root/scripts/tmux-releases" "$case_folder/the releases" 2>&1) || said=$?
  got=${got//"file://$case_folder/"/}
  local wrong=()
  [ "$said" -eq "$status" ] || wrong+=("status $said, not $status")
  local line
  while IFS= read -r line; do
    [ -z "$line" ] || [[ "$got" == *"$line"* ]] || wrong+=("no line with: $line")
  done <<<"${expected//;/$'\n'}"
  local hold folder version
  for hold in $holds; do
    folder=${hold%%=*} version=${hold#*=}
    said=$("$case_folder/the releases/$folder/bin/tmux" -V 2>&1)
    [ "$said" = "tmux $version" ] || wrong+=("$folder holds \"$said\", not tmux $version")
  done
  if [ ${#wrong[@]} -gt 0 ]; then
    echo "FAILED ($row): $(printf '%s; ' "${wrong[@]}")" >&2
    echo "it printed:" >&2
    echo "$got" >&2
    failures=$((failures + 1))
  fi
}

all_old="bullseye=3.1c-1 trixie=3.5a-3"
# row | the mirror's suites | the archive's suites | status | lines printed (;) | folder=version
rows=(
  # Every pinned release where the script looks first.
  "pinned|$all_old unstable=3.8-1 testing=3.7c-1||0|3.1c: tmux 3.1c from Debian's bullseye suite at mirror;3.8: tmux 3.8 from Debian's unstable suite at mirror|3.1c=3.1c 3.5a=3.5a 3.8=3.8"
  # unstable moved on before 3.8 reached testing: its newer tmux stands in, and is said.
  "newest-moved-on|$all_old unstable=3.9-1 testing=3.7c-1||0|3.8: tmux 3.9 from Debian's unstable suite at mirror, in place of tmux 3.8, which is in none of its suites (unstable, testing) any more|3.8=3.9"
  # The newest by Debian's ordering of versions, whichever suite carries it.
  "newest-in-testing|$all_old unstable=3.9~rc-1 testing=3.9a-1||0|3.8: tmux 3.9a from Debian's testing suite at mirror, in place of tmux 3.8|3.8=3.9a"
  # 3.8 reached testing and unstable has gone on: testing's 3.8 is still the pinned one.
  "pinned-in-testing|$all_old unstable=3.9-1 testing=3.8-1||0|3.8: tmux 3.8 from Debian's testing suite at mirror|3.8=3.8"
  # bullseye left the mirror: the archive of old suites has it.
  "old-suite-archived|trixie=3.5a-3 unstable=3.8-1|bullseye=3.1c-1|0|3.1c: tmux 3.1c from Debian's bullseye suite at archive|3.1c=3.1c 3.5a=3.5a 3.8=3.8"
  # bullseye is nowhere: the script fails, naming where it looked.
  "old-suite-gone|trixie=3.5a-3 unstable=3.8-1||1|tmux 3.1c could not be fetched: tried bullseye at mirror and at archive (no such suite)|"
  # The suite is there without the pinned version: nothing stands in for an old release.
  "old-version-gone|bullseye=3.1d-1 trixie=3.5a-3 unstable=3.8-1||1|tmux 3.1c could not be fetched: tried bullseye at mirror (no tmux 3.1c)|"
  # An index that does not match its signature stops the script; the archive is not asked.
  "tampered|bullseye=3.1c-1,tampered trixie=3.5a-3 unstable=3.8-1|bullseye=3.1c-1|1|the package index of Debian's bullseye suite at mirror does not match its signed digest|"
  # A release's tmux is a program that loads the C library its suite brought: it is pointed
  # at the copy in its own folder, whose path holds a space, and runs from there.
  "own-libraries|bullseye=elf,3.1c-1 trixie=3.5a-3 unstable=elf,3.8-1||0|3.1c: tmux 3.1c from Debian's bullseye suite at mirror|3.1c=3.1c 3.8=3.8"
  # A suite without the C library: the machine's would be loaded, which a machine without it
  # lacks, and the script refuses the release, naming the library.
  "outside-library|bullseye=elf-alone,3.1c-1 trixie=3.5a-3 unstable=3.8-1||1|tmux 3.1c from Debian's bullseye suite loads libraries from outside its own folder: libc.so.6 => /lib/x86_64-linux-gnu/libc.so.6|"
  # Neither unstable nor testing carries any tmux: nothing can stand in for 3.8.
  "no-newest|$all_old unstable= testing=||1|tmux 3.8 could not be fetched, nor any tmux in its place: tried unstable at mirror (no tmux 3.8); testing at mirror (no tmux 3.8)|"
)
for row in "${rows[@]}"; do
  IFS='|' read -r name mirror_suites archive_suites status expected holds <<<"$row"
  check "$name" "$mirror_suites" "$archive_suites" "$status" "$expected" "$holds"
done

# A release prepared once is kept: a later run fetches nothing and says what each folder holds.
kept="$work/newest-moved-on"
rm -rf "$kept/mirror" "$kept/archive"
again=$(TARNWICK_DEBIAN_MIRROR="file://$kept/mirror" TARNWICK_DEBIAN_ARCHIVE="file://$kept/archive" \
  TARNWICK_DEBIAN_KEYRING="$work/keyring.gpg" "$repo_root/scripts/tmux-releases" "$kept/the releases" 2>&1)
if [ $? -ne 0 ] || [[ "$again" != *"3.8: tmux 3.9 from Debian's unstable suite"* ]]; then
  echo "FAILED (kept): a prepared release was not kept and told:" >&2
  echo "$again" >&2
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "scripts/tmux-releases prepares a release of each kind as Debian's suites move on"
