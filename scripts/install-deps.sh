#!/usr/bin/env bash
# Installs everything the build, the tests and the tools need on Debian 12.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  dpkg-dev file desktop-file-utils
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libtiff-dev libpng-dev libjpeg62-turbo-dev libcairo2-dev
  libgtk-3-dev fonts-nanum
  libfprint-2-dev libglib2.0-dev
  xvfb xauth xdotool
  clang libclang-rt-14-dev
  nlohmann-json3-dev curl chromium
  pybind11-dev python3-dev python3-numpy python3-pytest
  g++-multilib qemu-user-static
)
# Installs those of the named packages that are missing; apt-get options first.
install_missing() {
  local options=() missing=() p
  while [ $# -gt 0 ] && [[ $1 == -* ]]; do options+=("$1"); shift; done
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update
    $SUDO apt-get install -y "${options[@]}" "${missing[@]}"
  fi
}
install_missing "${PACKAGES[@]}"
# The Windows builds (scripts/build-windows.sh) and their checks: mingw-w64,
# 64-bit Wine only (wine32 would need the i386 architecture, upgrade host
# libraries and make /usr/bin/wine pick a loader these machines cannot run;
# hence no recommends), qemu-user-static for 32-bit Linux builds.
# The emulated 32-bit Windows of scripts/win32-guest.sh: qemu-system-i386,
# mmdebstrap (unpacks Debian's i386 packages, runs none of their code), the
# ext4 tools that fill and read its disks without mounting, cpio for its
# initramfs. msitools and wixl build and read the MSI packages.
WINDOWS_PACKAGES=(mingw-w64 wine64 qemu-user-static zip unzip qemu-system-x86 mmdebstrap e2fsprogs cpio msitools wixl)
install_missing --no-install-recommends "${WINDOWS_PACKAGES[@]}"
# Node.js and the npm packages of the operator page's browser test.
scripts/install-browser-test-deps.sh
