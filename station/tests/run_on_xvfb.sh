#!/usr/bin/env bash
# Runs the desktop tests of the scan station on an X server of their own.
# Usage: run_on_xvfb.sh GUI_TEST_BINARY QUILLON_BINARY
# Exit 77 (skipped) when Xvfb or xdotool is missing.
set -u
gui_test="$1"
quillon="$2"

for tool in Xvfb xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIP: $tool is not installed"
    exit 77
  fi
done

work="$(mktemp -d)"
xvfb_pid=""
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Xvfb picks a free display number itself and reports it on a pipe.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
exec 3>&-
for _ in $(seq 1 300); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "SKIP: Xvfb did not start"; cat "$work/xvfb.log"
  exit 77
fi
export DISPLAY=":$(head -n1 "$work/display")"
export GDK_BACKEND=x11
export NO_AT_BRIDGE=1
unset WAYLAND_DISPLAY

# 1. The dialog in-process: clicks, status line, files, screenshot.
"$gui_test" || exit 1

# 2. The program itself: it shows its dialog and ends when Enter is pressed.
mkdir -p "$work/run"
(cd "$work/run" && exec "$quillon") &
app_pid=$!
window=""
for _ in $(seq 1 300); do
  window="$(xdotool search --onlyvisible --name '^Quillon$' 2>/dev/null | head -n1)"
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: the Quillon window did not appear"
  kill "$app_pid" 2>/dev/null
  exit 1
fi
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
sleep 0.3
xdotool key --clearmodifiers Return
for _ in $(seq 1 300); do
  kill -0 "$app_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$app_pid" 2>/dev/null; then
  echo "FAIL: Quillon did not end on Enter"
  kill "$app_pid" 2>/dev/null
  exit 1
fi
wait "$app_pid"
status=$?
if [ "$status" -ne 0 ]; then
  echo "FAIL: Quillon ended with status $status"
  exit 1
fi
if [ -e "$work/run/finger.bmp" ] || [ -e "$work/run/finger.raw" ]; then
  echo "FAIL: Quillon wrote files without a scan"
  exit 1
fi
echo "Quillon ended on Enter"
exit 0
