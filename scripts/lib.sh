# Shared by scripts/demo, scripts/test and scripts/bench: package set-up and builds.
# shellcheck shell=bash

KMP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KMP_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev
              dosfstools exfatprogs ntfs-3g fdisk gdisk util-linux
              qt6-base-dev libssl-dev)

fail() { printf '\n*** %s\n' "$*" >&2; exit 1; }
step() { printf '\n=== %s\n' "$*"; }

# Installs with apt-get only what is missing; safe to re-run.
ensure_packages() {
  local missing=() p
  for p in "${KMP_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  step "Installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then fail "Packages missing (${missing[*]}); run as root or install them first."; fi
  apt-get update -qq || fail "apt-get update failed."
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null || fail "apt-get install failed: ${missing[*]}"
}

# build_config NAME [cmake options...]: configures and builds build/NAME.
build_config() {
  local name=$1; shift
  local dir="$KMP_ROOT/build/$name"
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  step "Configuring $name"
  cmake -S "$KMP_ROOT" -B "$dir" -G Ninja -DKMP_WERROR=$werror "$@" >"$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; fail "Configuring $name failed."; }
  step "Building $name"
  cmake --build "$dir" -j "$(nproc)" || fail "Building $name failed."
}

# build_windows [cmake options...]: cross-builds build/windows with the mingw-w64 toolchain.
build_windows() {
  build_config windows -DCMAKE_TOOLCHAIN_FILE="$KMP_ROOT/cmake/mingw-i686.cmake" "$@"
}
