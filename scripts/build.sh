#!/usr/bin/env bash
# Configures and builds one tree, warnings as errors (extra args may say otherwise).
# Usage: scripts/build.sh [BUILD_DIR] [extra cmake args]
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"; shift || true
cmake -S . -B "$dir" -G Ninja -DFCC_WARNINGS_AS_ERRORS=ON "$@" >/dev/null
cmake --build "$dir"
