#!/usr/bin/env bash
# Builds abi_host for one target, warnings as errors.
# Usage: tests/abi_host/build.sh TARGET PACKAGE_DIR OUT_EXE
#   linux  PACKAGE_DIR is a Linux build tree (its lib/ holds libbrellin.so,
#          libkestrom.so, libbrellinrecords.so; the headers come from the
#          source tree); the program finds the libraries through its rpath.
#   win32, win64
#          PACKAGE_DIR is an unpacked Windows zip (fingerprint-card-check-*-winNN,
#          with include/ and lib/); linked statically with the C runtime. The
#          program runs beside the DLLs: give OUT_EXE as PACKAGE_DIR/bin/abi_host.exe
#          or copy it there.
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: $0 linux|win32|win64 PACKAGE_DIR OUT_EXE" >&2; exit 2; }
target=$1 package=$(realpath "$2") out=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
flags=(-std=c11 -O2 -Wall -Wextra -Werror)
libs=(-lbrellin -lkestrom -lbrellinrecords)
case $target in
  linux)
    gcc "${flags[@]}" -I"$root/engine/include" -I"$root/bridge/include" -I"$root/interchange/include" \
      -o "$out" "$here/abi_host.c" -L"$package/lib" "${libs[@]}" -Wl,-rpath,"$package/lib" ;;
  win32)
    i686-w64-mingw32-gcc-posix "${flags[@]}" -I"$package/include" -o "$out" \
      "$here/abi_host.c" "$here/skewed_call_i686.S" -L"$package/lib" "${libs[@]}" -static ;;
  win64)
    x86_64-w64-mingw32-gcc-posix "${flags[@]}" -I"$package/include" -o "$out" \
      "$here/abi_host.c" -L"$package/lib" "${libs[@]}" -static ;;
  *)
    echo "$0: unknown target $target (linux, win32 or win64)" >&2; exit 2 ;;
esac
