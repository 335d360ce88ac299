#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test twice: once in a
# normal build and once with address and undefined-behaviour sanitizers;
# then the tests of code used from several threads with the thread sanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
# The emulated 32-bit Windows of scripts/test-win32.sh is built (once, then
# cached) while the Linux builds run; test-win32.sh waits for it.
mkdir -p build-windows
scripts/win32-guest.sh prepare >build-windows/win32-guest-prepare.log 2>&1 &
guest_job=$!
trap 'kill "$guest_job" 2>/dev/null || true' EXIT
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
ctest --test-dir build --output-on-failure -j "$jobs"
scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DFCC_SANITIZE=ON -DFCC_BUILD_BENCHMARKS=OFF
# intercept_tls_get_addr=0: the leak checker of GCC 12's sanitizer runtime can
# mistake a module's dynamic TLS block for an older glibc's layout, depending
# on where the loader puts it (so on the clone's path), and its tracer then
# crashes at exit ("Tracer caught signal 11"). Leaks are still reported.
ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure -j "$jobs"
# The engine's arithmetic on 32-bit x86 (i686, SSE2): stage digests and
# matcher results under qemu-i386-static.
scripts/test-i386.sh
# Thread sanitizer: only the tests labelled "threads" (engine exports and
# tables, bridge, scanner SDK), built by the thread_tests target. The station
# stays out (not configured): GTK and GLib are not built with the sanitizer.
# Races that tsan reports inside libfprint and GLib, whose locks it cannot
# see, are suppressed (scripts/tsan.supp).
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFCC_SANITIZE_THREAD=ON \
  -DFCC_WARNINGS_AS_ERRORS=ON -DFCC_BUILD_BENCHMARKS=OFF -DFCC_BUILD_STATION=OFF >/dev/null
cmake --build build-tsan --target thread_tests
TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/scripts/tsan.supp" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads
# A few seconds of every fuzz target (clang with libFuzzer and sanitizers).
scripts/fuzz.sh --smoke
# The Windows DLLs and programs: both zips built, win64 tested under wine64
# (scripts/test-windows.sh).
scripts/test-windows.sh build-windows build
# The win32 zip run on 32-bit Windows: 32-bit Wine in an emulated i386
# machine (scripts/test-win32.sh, scripts/win32-guest.sh).
wait "$guest_job" || { cat build-windows/win32-guest-prepare.log >&2; exit 1; }
scripts/test-win32.sh build-windows build
# Installation, pkg-config, CMake packages and the Debian package, checked
# from the installed tree.
scripts/package-check.sh
