#!/usr/bin/env bash
# Installs what is missing, builds, and runs the card check on the bundled
# sample images: the holder's finger is accepted, another finger refused.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo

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
