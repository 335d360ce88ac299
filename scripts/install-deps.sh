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
  libmicrohttpd-dev nlohmann-json3-dev curl chromium
  g++-multilib qemu-user-static
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y "${missing[@]}"
fi
# Node.js and the npm packages of the operator page's browser test.
scripts/install-browser-test-deps.sh
