#!/usr/bin/env bash
# What the operator page's browser test needs besides Chromium (a package of
# scripts/install-deps.sh): Node.js with npm, and puppeteer-core from the npm
# registry as pinned by agent/tests/browser/package-lock.json (npm ci, again
# only when the lock file changed).
set -euo pipefail
cd "$(dirname "$0")/.."
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
# A machine that already has Node.js keeps it: Debian's npm package conflicts
# with Node.js builds from elsewhere.
if ! command -v npm >/dev/null || ! command -v node >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update
  $SUDO apt-get install -y nodejs npm
fi
dir=agent/tests/browser
if [ ! -d "$dir/node_modules/puppeteer-core" ] || [ "$dir/package-lock.json" -nt "$dir/node_modules/.package-lock.json" ]; then
  (cd "$dir" && npm ci --no-audit --no-fund)
fi
