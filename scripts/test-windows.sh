#!/usr/bin/env bash
# The Windows deliverables, checked on Linux: builds both zips
# (scripts/build-windows.sh, the win64 tree with its tests), then
#  - win64 under wine64 in a throw-away prefix (no display): every test
#    program of the engine, the records library and the bridge (one CTest
#    test per program; stage digests and matcher regression over the FVC
#    images of ../shared/data, skipped without them), `kestrom.exe check` on
#    the samples, examples/card_check.c built against the unpacked zip, and
#    templates and scores byte for byte equal
#    to the Linux build's on the samples and the FVC images, also with Korean
#    file and folder names;
#    quillon.exe (the station) on an X server of its own (Xvfb): a scan
#    writes the Linux files and shows its preview, and closing it during a
#    scan ends it without files (station/tests/win32/quillon_wine_test.sh);
#    every export called from tests/abi_host gives the Linux answers, and no
#    AVX code of the DLLs needs a 32-byte-aligned stack (a static check);
#  - the agent (scripts/test-windows-agent.sh): the Linux build's agent
#    tests against kestrom-agent.exe under Wine, the operator page in
#    headless Chromium, and the agent as a Windows service;
#  - win32 inspected: PE32 files, exactly the twelve plain export names, and
#    the example compiled and linked against the zip's import libraries with
#    __stdcall names (scripts/test-win32.sh runs it in an emulated 32-bit
#    Windows).
# Usage: scripts/test-windows.sh [BUILD_DIR] [LINUX_BUILD_DIR]
#   (defaults build-windows and build; the Linux tree's brellin is built
#   when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build-windows}")
linux=$(realpath -m "${2:-build}")
data=$(realpath -m "$root/../shared/data")
wine=(scripts/wine64-run.sh "$out/wineprefix")
fail() { echo "test-windows: $*" >&2; exit 1; }

started=$SECONDS
mapfile -t zips < <(FCC_WINDOWS_TESTS=1 scripts/build-windows.sh "$out" | tail -n 2)
win32_zip=${zips[0]} win64_zip=${zips[1]}
[[ $win32_zip == *-win32.zip && $win64_zip == *-win64.zip ]] || fail "build-windows.sh did not name both zips"
built=$SECONDS

# A fresh prefix for this run (made once, before the tests run side by side).
# Wine has no biometric service: the reader's tests put the stand-in
# winbio.dll of the test build into its system folder.
rm -rf "$out/wineprefix"
"${wine[@]}" cmd.exe /c exit 0

# The test programs under Wine.
# A program that Wine fails to start (seen once on a loaded machine: exit 1
# after 0.06 s, no output, passing when run again) gets a second start; a
# test that fails does so again.
ctest --test-dir "$out/x86_64" --output-on-failure -j "$(nproc)" --repeat until-pass:2

unpack() { # ZIP DIR -> the package folder
  rm -rf "$2" && mkdir -p "$2" && unzip -q "$1" -d "$2" && echo "$2"/fingerprint-card-check-*
}
w64=$(unpack "$win64_zip" "$out/unpacked-win64")
w32=$(unpack "$win32_zip" "$out/unpacked-win32")
for package in "$w64" "$w32"; do
  for file in bin/brellin.dll bin/kestrom.dll bin/brellinrecords.dll bin/fccscannersdk.dll bin/brellin.exe \
              bin/kestrom.exe bin/quillon.exe bin/kestrom-agent.exe share/fingerprint-card-check/web/index.html \
              include/brellin.h include/kestrom.h include/brellinrecords.h lib/libbrellin.dll.a \
              lib/brellin.lib lib/libkestrom.dll.a lib/kestrom.lib examples/card_check.c README.txt; do
    [ -f "$package/$file" ] || fail "$(basename "$package"): $file missing"
  done
done

# The card check of the samples, through the program and through the example.
expected=$'FUNCTION_SUCCESS score=4155\nFINGER_MATCH_FAIL score=828'
strip_cr() { tr -d '\r'; }
got=$( { "${wine[@]}" "$w64/bin/kestrom.exe" check --card samples/card-layout3.bmp --layout 3 --live samples/live-holder.pgm || true
         "${wine[@]}" "$w64/bin/kestrom.exe" check --card samples/card-layout3.bmp --layout 3 --live samples/live-other.pgm || true; } | strip_cr)
[ "$got" = "$expected" ] || fail "kestrom.exe check gave: $got"
x86_64-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -I"$w64/include" -o "$w64/bin/card_check.exe" \
  examples/card_check.c -L"$w64/lib" -lkestrom
got=$( { "${wine[@]}" "$w64/bin/card_check.exe" samples/card-layout3.bmp samples/live-holder.pgm 3 || true
         "${wine[@]}" "$w64/bin/card_check.exe" samples/card-layout3.bmp samples/live-other.pgm 3 || true; } | strip_cr)
[ "$got" = "$expected" ] || fail "card_check.exe gave: $got"
echo "win64: kestrom.exe check and card_check.exe give the Linux answers"

# A scan with the simulated scanner writes the Linux program's files.
rm -rf "$out/scan-win64" "$out/scan-linux"
KESTROM_SCANNER_IMAGES="$PWD/samples/scanner" "${wine[@]}" "$w64/bin/kestrom.exe" scan -o "$out/scan-win64" \
  --device simulated >/dev/null 2>&1 || fail "kestrom.exe scan with the simulated scanner failed"
[ -x "$linux/bin/kestrom" ] || cmake --build "$linux" --target kestrom_tool
KESTROM_SCANNER_IMAGES="$PWD/samples/scanner" "$linux/bin/kestrom" scan -o "$out/scan-linux" --device simulated \
  >/dev/null 2>&1 || fail "kestrom scan with the simulated scanner failed on Linux"
for file in finger.bmp finger.raw; do
  cmp -s "$out/scan-win64/$file" "$out/scan-linux/$file" || fail "kestrom.exe scan: $file differs from Linux"
done
echo "win64: kestrom.exe scan gives the Linux files with the simulated scanner"

# Real readers go through the Windows Biometric Framework, which Wine lacks:
# the stand-in winbio.dll of the test build (never in the zip) serves an
# image as raw samples, from the prefix's system folder only.
unzip -l "$win64_zip" | grep -qi winbio && fail "the win64 zip holds a winbio.dll"
sys32="$out/wineprefix/drive_c/windows/system32"
rm -f "$sys32/winbio.dll"
cp "$out/x86_64/bin/winbio.dll" "$w64/bin/winbio.dll" # beside the program: must not be loaded
got=$("${wine[@]}" "$w64/bin/kestrom.exe" scan -o "$out/scan-none" --device reader 2>&1 | strip_cr) &&
  fail "kestrom.exe scan --device reader without winbio.dll did not fail"
[[ $got == *DEVICE_OPEN_FAIL* && $got == *"winbio.dll not in the system folder"* ]] ||
  fail "kestrom.exe scan --device reader without winbio.dll gave: $got"
rm "$w64/bin/winbio.dll"
cp "$out/x86_64/bin/winbio.dll" "$sys32/winbio.dll"
# No unit: device 4 is refused, the automatic choice takes the simulated
# scanner (no reader attached), as on Linux.
got=$("${wine[@]}" "$w64/bin/kestrom.exe" scan -o "$out/scan-none" --device reader 2>&1 | strip_cr) &&
  fail "kestrom.exe scan --device reader without a unit did not fail"
[[ $got == *DEVICE_OPEN_FAIL* && $got == *"no reader attached"* ]] || fail "kestrom.exe scan --device reader gave: $got"
[ ! -e "$out/scan-none" ] || fail "kestrom.exe scan --device reader wrote files"
rm -rf "$out/scan-auto"
KESTROM_SCANNER_IMAGES="$PWD/samples/scanner" "${wine[@]}" "$w64/bin/kestrom.exe" scan -o "$out/scan-auto" \
  --device auto >/dev/null 2>&1 || fail "kestrom.exe scan --device auto without a unit failed"
cmp -s "$out/scan-auto/finger.raw" "$out/scan-linux/finger.raw" || fail "kestrom.exe scan --device auto: not the simulated image"
# The first sample image at 500 dpi, and doubled at 1000 dpi, through the
# reader: the Linux scan's files byte for byte; rejects come first as retries
# and a malformed sample is refused. The sample images never stand in for it.
python3 - "$out/scan-1000dpi.pgm" <<'PY'
import sys
data = open("samples/scanner/scan-1.pgm", "rb").read()
fields = data.split(b"\n", 3)
width, height = map(int, fields[1].split())
pixels = fields[3]
rows = [pixels[y * width:(y + 1) * width] for y in range(height)]
doubled = b"".join(bytes(b for b in row for _ in (0, 1)) * 2 for row in rows)
open(sys.argv[1], "wb").write(b"P5\n%d %d\n255\n" % (2 * width, 2 * height) + doubled)
PY
for case in "500 samples/scanner/scan-1.pgm" "1000 $out/scan-1000dpi.pgm"; do
  read -r dpi image <<<"$case"
  rm -rf "$out/scan-reader"
  got=$(FCC_WINBIO_IMAGE="$image" FCC_WINBIO_RESOLUTION=$dpi FCC_WINBIO_REJECTS=9,5 \
        "${wine[@]}" "$w64/bin/kestrom.exe" scan -o "$out/scan-reader" --device reader 2>&1 | strip_cr) ||
    fail "kestrom.exe scan --device reader at $dpi dpi failed: $got"
  [[ $got == *"place the finger again: too short"*"place the finger again: too fast"* ]] ||
    fail "kestrom.exe scan --device reader did not report the rejects: $got"
  for file in finger.bmp finger.raw; do
    cmp -s "$out/scan-reader/$file" "$out/scan-linux/$file" || fail "kestrom.exe scan --device reader at $dpi dpi: $file differs from Linux"
  done
done
rm -rf "$out/scan-reader"
got=$(FCC_WINBIO_IMAGE=samples/scanner/scan-1.pgm FCC_WINBIO_FAULT=malformed KESTROM_SCANNER_IMAGES="$PWD/samples/scanner" \
      "${wine[@]}" "$w64/bin/kestrom.exe" scan -o "$out/scan-reader" --device auto 2>&1 | strip_cr) &&
  fail "kestrom.exe scan of a malformed sample did not fail"
[[ $got == *"unreadable sample"* ]] || fail "kestrom.exe scan of a malformed sample gave: $got"
[ ! -e "$out/scan-reader" ] || fail "kestrom.exe scan of a malformed sample wrote files"
echo "win64: kestrom.exe scan through the Windows Biometric Framework (a stand-in service) gives the Linux files at 500 and 1000 dpi"

# The station under Wine with a display of its own: the same files as the
# Linux scan, the preview, and ending during a scan.
station/tests/win32/quillon_wine_test.sh "$out/wineprefix" "$w64/bin" "$out/x86_64/bin/quillon_probe.exe" \
  "$out/scan-linux" "$out/quillon-wine"

# Templates and scores equal to the Linux build's.
[ -x "$linux/bin/brellin" ] || { cmake -S . -B "$linux" -G Ninja >/dev/null && cmake --build "$linux" --target brellin_tool; }
rm -rf "$out/templates-linux" "$out/templates-win64"
sets=(samples)
for set in fvc2002-db1b fvc2000-db2b; do
  [ -d "$data/$set" ] && sets+=("$set")
done
for set in "${sets[@]}"; do
  if [ "$set" = samples ]; then inputs=(samples/live-holder.pgm samples/live-other.pgm); else inputs=("$data/$set"); fi
  "$linux/bin/brellin" extract "${inputs[@]}" -o "$out/templates-linux/$set" >/dev/null || true
  "${wine[@]}" "$w64/bin/brellin.exe" extract "${inputs[@]}" -o "$out/templates-win64/$set" >/dev/null || true
done
count=$(find "$out/templates-linux" -type f | wc -l)
[ "$count" -ge 2 ] || fail "the Linux build extracted no templates"
diff -r "$out/templates-linux" "$out/templates-win64" >/dev/null || fail "win64 templates differ from Linux"
pairs=(samples/live-holder samples/live-other)
[ -f "$out/templates-linux/fvc2002-db1b/101_1.tpl" ] &&
  pairs+=(fvc2002-db1b/101_1 fvc2002-db1b/101_2 fvc2002-db1b/101_3 fvc2002-db1b/102_1 fvc2002-db1b/105_4)
scores() { # PROGRAM... : every pair of the chosen templates
  local a b
  for a in "${pairs[@]}"; do for b in "${pairs[@]}"; do
    "$@" match "$tdir/$a.tpl" "$tdir/$b.tpl" || true
  done; done
}
tdir="$out/templates-linux"; linux_scores=$(scores "$linux/bin/brellin")
tdir="$out/templates-win64"; win_scores=$(scores "${wine[@]}" "$w64/bin/brellin.exe" | strip_cr)
[ "$linux_scores" = "$win_scores" ] || fail "win64 scores differ from Linux"
echo "win64: $count templates and ${#pairs[@]}x${#pairs[@]} scores equal to Linux"

# Every export of the three DLLs from a host program of our own: the Linux
# answers byte for byte.
tests/abi_host/build.sh win64 "$w64" "$w64/bin/abi_host.exe"
tests/abi_host/build.sh linux "$linux" "$out/abi_host-linux"
scanner=(env KESTROM_SCANNER=simulated KESTROM_SCANNER_IMAGES=samples/scanner)
"${scanner[@]}" "$out/abi_host-linux" samples "$out/templates-linux/samples/live-holder.tpl" >"$out/abi_host-linux.txt" ||
  fail "abi_host failed on Linux"
"${scanner[@]}" "${wine[@]}" "$w64/bin/abi_host.exe" samples "$out/templates-linux/samples/live-holder.tpl" \
  >"$out/abi_host-win64.txt" || fail "abi_host.exe failed under Wine"
cmp -s "$out/abi_host-linux.txt" "$out/abi_host-win64.txt" || fail "abi_host.exe's answers differ from Linux"
# No AVX code relies on a 32-byte-aligned stack, which Windows x64 does not give.
python3 scripts/check-stack-alignment.py x86_64-w64-mingw32-objdump \
  "$out"/x86_64/bin/{brellin,kestrom,brellinrecords,fccscannersdk,fcc_kestrom_commands}.dll \
  "$out"/x86_64/bin/{brellin,kestrom,quillon}.exe
echo "win64: every export called from abi_host.exe gives the Linux answers; no stack slot needs 32 bytes"

# File names outside ASCII (Korean folder names are usual at counters): the
# same answers and templates as with the ASCII names. Wine passes names to and
# from the Unix side in the locale's encoding, so that is UTF-8 here.
korean="$out/지문"
rm -rf "$korean" && mkdir -p "$korean/라이브"
cp samples/card-layout3.bmp "$korean/카드.bmp"
cp samples/live-holder.pgm "$korean/라이브/손가락.pgm"
utf8_wine() { LC_ALL=C.UTF-8 "${wine[@]}" "$@"; }
got=$(utf8_wine "$w64/bin/kestrom.exe" check --card "$korean/카드.bmp" --layout 3 --live "$korean/라이브/손가락.pgm" |
      strip_cr) || true
[ "$got" = "FUNCTION_SUCCESS score=4155" ] || fail "kestrom.exe check with Korean file names gave: $got"
utf8_wine "$w64/bin/brellin.exe" extract "$korean/라이브/손가락.pgm" -o "$korean/템플릿.tpl" >/dev/null ||
  fail "brellin.exe extract with a Korean file name failed"
utf8_wine "$w64/bin/brellin.exe" extract "$korean/라이브" -o "$korean/템플릿" >/dev/null ||
  fail "brellin.exe extract of a Korean folder failed"
for template in "$korean/템플릿.tpl" "$korean/템플릿/손가락.tpl"; do
  cmp -s "$template" "$out/templates-linux/samples/live-holder.tpl" || fail "$template differs from the Linux template"
done
got=$(utf8_wine "$w64/bin/kestrom.exe" check --card "$korean/없는카드.bmp" --layout 3 --live "$korean/라이브/손가락.pgm" 2>&1 |
      strip_cr) || true
[[ $got == *"없는카드.bmp: cannot open file"* ]] || fail "kestrom.exe did not name the missing Korean file: $got"
# The programs unpacked into a Korean folder find their DLLs beside them.
cp -r "$w64/bin" "$korean/프로그램"
got=$(utf8_wine "$korean/프로그램/kestrom.exe" check --card "$korean/카드.bmp" --layout 3 --live "$korean/라이브/손가락.pgm" |
      strip_cr) || true
[ "$got" = "FUNCTION_SUCCESS score=4155" ] || fail "kestrom.exe in a Korean folder gave: $got"
got=$(utf8_wine "$korean/프로그램/brellin.exe" compare Compare3FP samples/live-holder.pgm samples/live-other.pgm \
      samples/live-holder.pgm | strip_cr) || true
want=$("$linux/bin/brellin" compare Compare3FP samples/live-holder.pgm samples/live-other.pgm samples/live-holder.pgm) ||
  true
[ -n "$want" ] && [ "$got" = "$want" ] || fail "brellin.exe compare in a Korean folder gave '$got', Linux '$want'"
# An evaluation of a Korean folder: the Linux scores; without a DET picture,
# which this build cannot draw (asked for, it is refused before the work).
mkdir -p "$korean/평가"
for n in 1 2 3; do
  cp samples/live-holder.pgm "$korean/평가/101_$n.pgm"
  cp samples/live-other.pgm "$korean/평가/102_$n.pgm"
done
utf8_wine "$korean/프로그램/brellin.exe" eval "$korean/평가" --csv "$korean/점수.csv" >/dev/null ||
  fail "brellin.exe eval of a Korean folder failed"
"$linux/bin/brellin" eval "$korean/평가" --csv "$out/eval-linux.csv" --det "$out/eval-linux.png" >/dev/null ||
  fail "brellin eval of the Korean folder failed on Linux"
diff <(strip_cr <"$korean/점수.csv") "$out/eval-linux.csv" >/dev/null || fail "brellin.exe eval scores differ from Linux"
got=$(utf8_wine "$korean/프로그램/brellin.exe" eval "$korean/평가" --det "$korean/det.png" 2>&1 | strip_cr) &&
  fail "brellin.exe eval --det did not fail"
[[ $got == *"cannot draw pictures"* ]] || fail "brellin.exe eval --det gave: $got"
echo "win64: kestrom.exe check, brellin.exe extract, compare and eval work in a folder with a Korean name"

# win32: inspected here, run by scripts/test-win32.sh.
exports=""
for dll in brellin kestrom; do
  i686-w64-mingw32-objdump -f "$w32/bin/$dll.dll" | grep -q 'file format pei-i386' || fail "$dll.dll is not PE32"
  exports+=$(i686-w64-mingw32-objdump -p "$w32/bin/$dll.dll" |
    awk '/^\[Ordinal\/Name Pointer\] Table/ {on = 1; next} on && /^[ \t]*\[/ {print $NF; next} on {on = 0}')$'\n'
done
want=$(printf '%s\n' Compare3FP Compare3FP2 CompareLiveFPwithIDCardFP CompareLiveFPwithIDCardFP2 \
  CompareLiveFPwithIDCardFP600 Convert24BmpToRaw Finger_CloseDevice Finger_Error Finger_Match Finger_OpenDevice \
  Finger_Scan GetFinger8BitFromID24Bit300Dpi | sort)
[ "$(printf '%s' "$exports" | sed '/^$/d' | sort)" = "$want" ] || fail "win32 exports are not the twelve plain names: $exports"
for file in "$w32"/bin/*.exe "$w32"/bin/*.dll; do
  i686-w64-mingw32-objdump -f "$file" | grep -q 'file format pei-i386' || fail "$file is not PE32"
  if i686-w64-mingw32-objdump -p "$file" | grep 'DLL Name' | grep -qiE 'libstdc|libgcc|libwinpthread'; then
    fail "$file needs a MinGW runtime DLL"
  fi
done
i686-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -I"$w32/include" -c -o "$out/card_check32.o" examples/card_check.c
i686-w64-mingw32-nm "$out/card_check32.o" | grep -q ' U _Finger_Match@16' || fail "win32 example does not call __stdcall Finger_Match@16"
i686-w64-mingw32-gcc-posix -o "$out/card_check32.exe" "$out/card_check32.o" -L"$w32/lib" -lkestrom
i686-w64-mingw32-gcc-posix -o "$out/card_check32-lib.exe" "$out/card_check32.o" "$w32/lib/kestrom.lib"
echo "win32: PE32, the twelve plain exports, the example links against the import libraries"
# The agent: its HTTP tests, the page in a browser and the Windows service.
scripts/test-windows-agent.sh "$out" "$linux"
scripts/test-msi.sh "$out" "$linux" # the MSI packages: both inspected, win64 installed, upgraded and removed under Wine
echo "test-windows: build $((built - started)) s, checks $((SECONDS - built)) s"
