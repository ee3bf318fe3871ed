# Shared by scripts/demo, scripts/test and scripts/bench: package set-up and builds.
# shellcheck shell=bash

KMP_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
KMP_PACKAGES=(cmake ninja-build g++ libgtest-dev libgmock-dev
              dosfstools exfatprogs ntfs-3g fdisk gdisk util-linux
              qt6-base-dev libssl-dev imagemagick
              g++-mingw-w64-i686-posix googletest wine wine64 wine32:i386 xvfb xauth)

fail() { printf '\n*** %s\n' "$*" >&2; exit 1; }
step() { printf '\n=== %s\n' "$*"; }

# apt-get update does not wait for the lists lock of another apt run (DPkg::Lock::Timeout covers
# only the dpkg lock), so it is retried while that lock is held, for up to ten minutes.
apt_update_waiting() {
  local try out
  for try in $(seq 120); do
    out=$(apt-get update -qq 2>&1) && return 0
    grep -q 'Could not get lock' <<<"$out" || { printf '%s\n' "$out" >&2; return 1; }
    [ "$try" -eq 1 ] && printf 'Waiting for another apt-get to finish...\n' >&2
    sleep 5
  done
  return 1
}

# Installs with apt-get only what is missing; safe to re-run.
ensure_packages() {
  local missing=() p
  for p in "${KMP_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  step "Installing missing packages: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then fail "Packages missing (${missing[*]}); run as root or install them first."; fi
  # wine64 makes the 64-bit prefix; wine32, the i386 build of Wine, runs the 32-bit program in it.
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386 || fail "Adding i386 failed."
  apt_update_waiting || fail "apt-get update failed."
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}" >/dev/null || fail "apt-get install failed: ${missing[*]}"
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

# make_wine_prefix: a fresh 64-bit Wine prefix for the Windows build (build/windows/wineprefix),
# made before the build, as line PCs run the 32-bit program on 64-bit Windows: Windows 10, no
# Mono or Gecko installers, no crash dialog, the temporary folder under the build folder on a
# letter the bench does not simulate.
make_wine_prefix() {
  local dir="$KMP_ROOT/build/windows"
  export WINEPREFIX="$dir/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  step "Making the Wine prefix"
  [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null; rm -rf "$WINEPREFIX"; }
  rm -rf "$dir/wine-temp"
  mkdir -p "$dir/wine-temp"
  (
    WINEARCH=win64 wineboot -i &&
    wine winecfg -v win10 &&
    wine reg add 'HKCU\Environment' /v TEMP /t REG_SZ /d "$(winepath -w "$dir/wine-temp")" /f &&
    wine reg add 'HKCU\Environment' /v TMP /t REG_SZ /d "$(winepath -w "$dir/wine-temp")" /f &&
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f
    rc=$?
    wineserver -w
    [ $rc -ne 0 ] && exit $rc
    # A 32-bit prefix would run the suite without WoW64, the line PCs' case.
    grep -qx '#arch=win64' "$WINEPREFIX/system.reg" || { echo "The prefix is not 64-bit (is wine64 installed?)"; exit 1; }
  ) >"$dir/wineprefix.log" 2>&1 || { cat "$dir/wineprefix.log"; fail "Making the Wine prefix failed."; }
}

# test_windows: every Windows test program under Wine, one wineserver for the run, on a
# virtual display of its own. A test gets a second run when its first fails: under full load
# Wine now and then loses a process at start-up, which says nothing of our code.
test_windows() {
  step "Testing windows under Wine"
  xvfb-run -a "$KMP_ROOT/scripts/wine-session" \
    ctest --test-dir "$KMP_ROOT/build/windows" --output-on-failure -j "$(nproc)" --repeat until-pass:2 \
    || fail "Tests failed in the windows configuration under Wine."
}
