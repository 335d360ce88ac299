#!/usr/bin/env bash
# Runs a 64-bit Windows program under Wine in a throw-away prefix:
# scripts/wine64-run.sh [--display] PREFIX_DIR PROGRAM.exe [ARGUMENTS...]
# (the cross build's test emulator). Without --display the program gets no
# display (DISPLAY unset); with it, the caller's DISPLAY is kept, for window
# programs. The prefix is made on first use; Wine's Mono and Gecko
# installers are skipped. wine64 is called directly: the wine32 loader must
# not be picked (this machine runs no 32-bit code).
set -euo pipefail
display=0
if [ "${1:-}" = --display ]; then display=1; shift; fi
prefix="$1"; shift
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" WINEARCH=win64
unset WAYLAND_DISPLAY
[ "$display" = 1 ] || unset DISPLAY
if [ ! -f "$prefix/system.reg" ]; then
  mkdir -p "$prefix"
  /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
  /usr/lib/wine/wineserver -w 2>/dev/null || true
fi
exec /usr/lib/wine/wine64 "$@"
