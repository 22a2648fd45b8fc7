#!/usr/bin/env bash
# The one place that knows which Debian packages the project needs.
# Installs whatever is missing; needs root (or sudo) only when something is.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev libgmock-dev googletest
  libbenchmark-dev
  clang libclang-rt-14-dev   # fuzz targets (libFuzzer)
  srecord                    # reference tool for the TI-TXT reader benchmark
  util-linux                 # flock, script, unshare (the fault sweep's real full and read-only data folders), setpriv
  qt6-base-dev qt6-qpa-plugins  # the window (app/), its Qt Test tests on the offscreen platform
  fonts-liberation2          # a narrow sans-serif font for the window (offscreen and Xvfb too)
  xvfb xauth                 # running the window without a desktop (xvfb-run)
  libxcb1-dev                # the window-title test reads the X server's window properties
  libcli11-dev               # morvbsl's argument parsing (header-only)
  nlohmann-json3-dev         # morvbsl's --json output (header-only)
  help2man                   # man pages from the programs' --help
  desktop-file-utils appstream  # validating the desktop entry and the metainfo
  bash-completion            # the completion's helpers, for its test
  dpkg-dev file lintian      # the Debian package: its dependencies, and checking it
  g++-mingw-w64-x86-64-posix wine wine64  # the Windows build (scripts/build-windows.sh) and its tests under Wine
  # Wine's loader that reserves the Windows address ranges before anything else
  # lands there: without it a start fails now and then, silently (exit 1).
  wine64-preloader
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
