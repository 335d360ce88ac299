#!/usr/bin/env bash
# The station on Windows, under wine64 on an X server of its own (Xvfb),
# driven from outside by quillon_probe.exe through the controls' identifiers
# and keys, with the simulated scanner:
#  - run from a folder with a Korean name (the programs unpacked into one
#    too): a scan before opening shows DEVICE_NOT_OPENED and writes nothing;
#    Open Device and Finger Scan write finger.bmp and finger.raw with the
#    bytes of the Linux scan of the same image, and the preview shows the
#    scan (a screenshot is kept as quillon-win64.png);
#  - during a scan (a scanner taking a minute) the three buttons are
#    disabled and another click does nothing; the close box, Escape or Enter
#    end the program within a few seconds, without writing a file.
# Usage: quillon_wine_test.sh PREFIX BIN_DIR PROBE_EXE EXPECTED_DIR WORK_DIR
#   BIN_DIR: quillon.exe and its DLLs; EXPECTED_DIR: finger.bmp and
#   finger.raw of the first image of samples/scanner from the Linux build.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
prefix=$1 bin=$2 probe_exe=$3 expected=$4 work=$5
wine=("$root/scripts/wine64-run.sh" --display "$prefix")
images=$root/samples/scanner
fail() { echo "quillon_wine_test: $*" >&2; exit 1; }

rm -rf "$work" && mkdir -p "$work"
xvfb_pid=""
station_pid=""
cleanup() {
  [ -z "$station_pid" ] || kill "$station_pid" 2>/dev/null || true
  # Wine's processes of the prefix go before their display.
  WINEPREFIX=$prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")" LC_ALL=C.UTF-8
# The prefix's Wine server starts afresh, with this display.
WINEPREFIX=$prefix /usr/lib/wine/wineserver -w 2>/dev/null || true

programs="$work/프로그램"
run="$work/지문"
mkdir -p "$run"
cp -r "$bin" "$programs"

start_station() { # SCAN_DELAY_MS
  (cd "$run" && KESTROM_SCANNER=simulated KESTROM_SCANNER_IMAGES="$images" KESTROM_SCANNER_DELAY_MS="$1" \
     exec "${wine[@]}" "$programs/quillon.exe" >"$work/quillon.log" 2>&1) &
  station_pid=$!
  probe wait || fail "the Quillon dialog did not appear"
}
probe() { (cd "$run" && "${wine[@]}" "$probe_exe" "$@" | tr -d '\r'); }
ended() { # the station's process is gone
  for _ in $(seq 1 50); do kill -0 "$station_pid" 2>/dev/null || { wait "$station_pid" || true; return 0; }; sleep 0.1; done
  return 1
}
no_files() { [ -z "$(ls -A "$run")" ] || fail "$1: the folder holds $(ls -A "$run" | tr '\n' ' ')"; }

# A scan: the Linux files, the preview, a screenshot.
start_station 0
probe click 1002 && probe wait-status DEVICE_NOT_OPENED || fail "a scan before opening"
no_files "a scan before opening"
probe click 1001 && probe wait-status DEVICE_OPEN_SUCCESS || fail "Open Device"
probe click 1002 && probe wait-status FUNCTION_SUCCESS || fail "Finger Scan"
for file in finger.bmp finger.raw; do
  cmp -s "$run/$file" "$expected/$file" || fail "$file differs from the Linux scan's"
done
probe preview finger.raw || fail "the preview does not show the scan"
probe shot "$work/quillon.bmp" && python3 "$root/station/tests/win32/bmp_to_png.py" "$work/quillon.bmp" \
  "$work/quillon-win64.png" || fail "no screenshot"
probe close 10000 && ended || fail "the close box did not end the program"
echo "quillon.exe: a scan writes the Linux files and shows the preview (screenshot $work/quillon-win64.png)"

# Ending during a scan: no file, at once (the scan would take a minute).
for how in "close" "key escape" "key enter"; do
  rm -rf "${run:?}"/*
  start_station 60000
  probe click 1001 && probe wait-status DEVICE_OPEN_SUCCESS || fail "Open Device ($how)"
  probe click 1002
  for _ in $(seq 1 100); do [ "$(probe enabled 1002)" = 0 ] && break; sleep 0.1; done
  [ "$(probe enabled 1001)$(probe enabled 1002)$(probe enabled 1003)" = 000 ] ||
    fail "the buttons are not all disabled during a scan"
  probe click 1002  # a second click does nothing
  # shellcheck disable=SC2086
  probe $how 5000 && ended || fail "$how during a scan did not end the program within 5 s"
  no_files "$how during a scan"
done
echo "quillon.exe: during a scan the buttons are disabled; the close box, Escape and Enter end it without files"
