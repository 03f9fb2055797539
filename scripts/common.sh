# Shared by scripts/run and scripts/test: the Debian packages and the build.
# Sourced, not run.

repo_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Installs the packages listed in scripts/debian-packages that are missing.
# As root it runs apt-get; otherwise it prints the line to run and stops.
ensure_packages() {
  local wanted missing=()
  wanted=$(grep -v '^#' "$repo_root/scripts/debian-packages" | grep -v '^[[:space:]]*$')
  for pkg in $wanted; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing Debian packages. Install them, then run this again:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
}

# Configures one build folder and builds a target in it (all when empty):
# build_tree FOLDER TARGET [cmake options...]
build_tree() {
  local dir=$1 target=$2
  shift 2
  cmake -S "$repo_root" -B "$repo_root/$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$repo_root/$dir" ${target:+--target "$target"}
}
