#!/usr/bin/env bash
# Installs what is missing, builds the `kestrom` program with the libraries
# it needs (not the tests, benchmarks or station), and runs the card check on
# the bundled sample images: the holder's finger is accepted, another finger
# refused. The build tree is the one scripts/test.sh completes later.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kestrom_tool

check() {
  local live="$1" expected="$2" status=0
  echo "kestrom check --card samples/card-layout3.bmp --layout 3 --live $live"
  build/bin/kestrom check --card samples/card-layout3.bmp --layout 3 --live "$live" || status=$?
  if [ "$status" -ne "$expected" ]; then
    echo "card check of $live: exit status $status, expected $expected" >&2
    exit 1
  fi
}

check samples/live-holder.pgm 0   # the card holder's finger: accepted
check samples/live-other.pgm 1    # another finger: refused
echo "Card check: holder accepted, other finger refused."
