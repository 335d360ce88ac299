#!/usr/bin/env bash
# Builds the Windows Installer package of a staged Windows package folder
# (the folder scripts/build-windows.sh zips) with wixl (Debian's msitools):
# scripts/msi-wxs.py writes its description, wixl builds it.
# Usage: scripts/build-msi.sh STAGE_DIR win32|win64 VERSION OUTPUT.msi
set -euo pipefail
[ $# -eq 4 ] || { echo "usage: $0 STAGE_DIR win32|win64 VERSION OUTPUT.msi" >&2; exit 2; }
stage=$(realpath "$1") target=$2 version=$3 msi=$(realpath -m "$4")
case $target in
  win32) arch=x86 ;;
  win64) arch=x64 ;;
  *) echo "build-msi: unknown target $target (win32, win64)" >&2; exit 2 ;;
esac
command -v wixl >/dev/null || { echo "build-msi: wixl is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
wxs="${msi%.msi}.wxs"
python3 "$(dirname "$0")/msi-wxs.py" --stage "$stage" --target "$target" --version "$version" -o "$wxs"
rm -f "$msi"
# wixl takes the files' paths relative to the folder it runs in.
(cd "$stage" && wixl --arch "$arch" -o "$msi" "$wxs")
