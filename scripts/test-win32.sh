#!/usr/bin/env bash
# The win32 build run on 32-bit Windows: the unpacked win32 zip and the
# engine's test programs built for i686 run in an emulated 32-bit machine
# (scripts/win32-guest.sh: Debian 12 i386 with 32-bit Wine under
# qemu-system-i386), and must give what the Linux build gives:
#  - kestrom.exe check on the samples (FUNCTION_SUCCESS score=4155,
#    FINGER_MATCH_FAIL score=828) and on card checks made from the FVC images
#    (scripts/fvc-card-checks.py), the Linux verdicts and scores;
#  - brellin.exe extract: the Linux templates byte for byte (the two live
#    samples and both FVC sets); brellin.exe match on template pairs and
#    brellin.exe eval of both sets: the Linux scores;
#  - examples/card_check.c linked against the zip's import library
#    (__stdcall names): the samples' answers;
#  - tests/abi_host: every export of brellin.dll, kestrom.dll and
#    brellinrecords.dll called with the stack aligned to 4 bytes only (each
#    skew of 0, 4, 8 and 12) and from 8-byte-aligned buffers, as a host built
#    by another compiler calls them: the Linux answers;
#  - the engine's stage digests and recorded comparisons over both FVC sets
#    (all 160 images and the 4200 comparisons) and the heap alignment test.
# Without ../shared/data the FVC parts are left out (the digest tests skip).
# Usage: scripts/test-win32.sh [BUILD_DIR] [LINUX_BUILD_DIR]
#   (defaults build-windows and build; the Linux programs are built when
#   missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build-windows}")
linux=$(realpath -m "${2:-build}")
data=$(realpath -m "$root/../shared/data")
work=$out/win32-run
fail() { echo "test-win32: $*" >&2; exit 1; }
strip_cr() { tr -d '\r'; }
started=$SECONDS

# The guest is prepared in the background while the Windows programs build.
mkdir -p "$work"
scripts/win32-guest.sh prepare >"$work/guest-prepare.log" 2>&1 &
guest_job=$!

# 1. The win32 zip, the engine's test programs for i686, the host programs.
win32_zip=$(FCC_WINDOWS_TARGETS=i686 scripts/build-windows.sh "$out" | tail -n 1)
[[ $win32_zip == *-win32.zip ]] || fail "build-windows.sh did not name the win32 zip"
toolchain=$root/cmake/toolchains/mingw-w64-i686.cmake
gtest=$out/gtest-i686
if [ ! -f "$gtest/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$out/gtest-i686-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$out/gtest-i686-build" --target install >/dev/null
fi
tests=(brellin_stage_regression_test brellin_match_regression_test brellin_heap_alignment_test)
cmake -S . -B "$out/i686-tests" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$gtest" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFCC_ENGINE_ONLY=ON -DFCC_WARNINGS_AS_ERRORS=ON -DFCC_BUILD_BENCHMARKS=OFF \
  -DFCC_SHARED_DATA_DIR=/xchg/data >/dev/null
cmake --build "$out/i686-tests" --target "${tests[@]}"

# No function of the DLLs and programs relies on a stack aligned beyond the
# 4 bytes other compilers' callers keep (the unstripped build tree).
python3 scripts/check-stack-alignment.py i686-w64-mingw32-objdump "$out"/i686/bin/*.dll "$out"/i686/bin/*.exe

rm -rf "$work/xchg" && mkdir -p "$work/xchg/pkg" "$work/xchg/tests" "$work/xchg/out"
xchg=$work/xchg
rm -rf "$work/unpacked" && unzip -q "$win32_zip" -d "$work/unpacked"
package=$(echo "$work"/unpacked/fingerprint-card-check-*-win32)
cp "$package"/bin/* "$xchg/pkg/"
for t in "${tests[@]}"; do cp "$out/i686-tests/bin/$t.exe" "$xchg/tests/"; done
cc32=(i686-w64-mingw32-gcc-posix -O2 -Wall -Wextra -Werror -I"$package/include")
"${cc32[@]}" -o "$xchg/pkg/card_check.exe" examples/card_check.c -L"$package/lib" -lkestrom
tests/abi_host/build.sh win32 "$package" "$xchg/pkg/abi_host.exe"
rm -rf "$work/unpacked"
cp -r samples "$xchg/samples"

# 2. The Linux answers.
[ -x "$linux/bin/brellin" ] && [ -x "$linux/bin/kestrom" ] ||
  { cmake -S . -B "$linux" -G Ninja >/dev/null && cmake --build "$linux" --target brellin_tool kestrom_tool; }
expect=$work/linux && rm -rf "$expect" && mkdir -p "$expect"
checks=("samples/card-layout3.bmp samples/live-holder.pgm" "samples/card-layout3.bmp samples/live-other.pgm")
sets=()
if [ -d "$data/fvc2002-db1b" ] && [ -d "$data/fvc2000-db2b" ]; then
  sets=(fvc2002-db1b fvc2000-db2b)
  mkdir -p "$xchg/data"
  for set in "${sets[@]}"; do cp -r "$data/$set" "$xchg/data/$set"; done
  mapfile -t -O 2 checks < <(python3 scripts/fvc-card-checks.py "$data" "$xchg/cards" 2 | sed 's|\([^ ]*\)|cards/\1|g')
fi
for check in "${checks[@]}"; do
  read -r card live <<<"$check"
  (cd "$xchg" && "$linux/bin/kestrom" check --card "$card" --layout 3 --live "$live" || true)
done >"$expect/check.txt"
[ "$(head -n 2 "$expect/check.txt")" = $'FUNCTION_SUCCESS score=4155\nFINGER_MATCH_FAIL score=828' ] ||
  fail "the Linux build's card check of the samples gave: $(head -n 2 "$expect/check.txt")"
"$linux/bin/brellin" extract samples/live-holder.pgm samples/live-other.pgm -o "$expect/templates/samples" >/dev/null
for set in "${sets[@]}"; do
  "$linux/bin/brellin" extract "$xchg/data/$set" -o "$expect/templates/$set" >/dev/null || true
  (cd "$xchg" && "$linux/bin/brellin" eval "data/$set" --threads 1 --csv "$expect/eval-$set.csv" \
     --det "$work/det-$set.png" >/dev/null)
done
pairs=(samples/live-holder samples/live-other)
[ ${#sets[@]} -gt 0 ] && pairs+=(fvc2002-db1b/101_1 fvc2002-db1b/101_2 fvc2002-db1b/102_1 fvc2000-db2b/103_2)
for a in "${pairs[@]}"; do for b in "${pairs[@]}"; do
  echo "$a $b: $("$linux/bin/brellin" match "$expect/templates/$a.tpl" "$expect/templates/$b.tpl" || true)"
done; done >"$expect/match.txt"
tests/abi_host/build.sh linux "$linux" "$work/abi_host"
cp "$expect/templates/samples/live-holder.tpl" "$xchg/holder.tpl"
(cd "$xchg" && KESTROM_SCANNER=simulated KESTROM_SCANNER_IMAGES=samples/scanner "$work/abi_host" samples holder.tpl \
   >"$expect/abi_host.txt") || fail "the ABI host program failed on Linux"

# 3. The job in the guest (dash, in /xchg). Each step's time goes to
#    out/times.txt; every program's exit status is kept.
{
  cat <<'EOF'
export WINEPREFIX=/opt/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
O=/xchg/out
W() { /usr/lib/wine/wine "$@"; }
step() { echo "$(date +%s) $*" >>$O/times.txt; echo "test-win32 (guest): $*"; }
step start
/usr/lib/wine/wineserver -p
W pkg/kestrom.exe --help >/dev/null 2>&1
step wine-started
EOF
  for check in "${checks[@]}"; do
    read -r card live <<<"$check"
    echo "W pkg/kestrom.exe check --card $card --layout 3 --live $live >>\$O/check.txt"
  done
  echo "step checks"
  echo "W pkg/card_check.exe samples/card-layout3.bmp samples/live-holder.pgm 3 >>\$O/card_check.txt"
  echo "W pkg/card_check.exe samples/card-layout3.bmp samples/live-other.pgm 3 >>\$O/card_check.txt"
  echo "step card_check.exe"
  echo "env KESTROM_SCANNER=simulated KESTROM_SCANNER_IMAGES=samples/scanner /usr/lib/wine/wine pkg/abi_host.exe samples holder.tpl >\$O/abi_host.txt 2>\$O/abi_host.err; echo \$? >\$O/abi_host.status"
  echo "step abi_host.exe"
  echo "W pkg/brellin.exe extract samples/live-holder.pgm samples/live-other.pgm -o \$O/templates/samples >/dev/null 2>>\$O/stderr.txt"
  for set in "${sets[@]}"; do
    echo "W pkg/brellin.exe extract data/$set -o \$O/templates/$set --threads 1 >/dev/null 2>>\$O/stderr.txt"
    echo "W pkg/brellin.exe eval data/$set --threads 1 --csv \$O/eval-$set.csv >/dev/null 2>>\$O/stderr.txt"
  done
  echo "step extract-eval"
  for a in "${pairs[@]}"; do for b in "${pairs[@]}"; do
    echo "echo \"$a $b: \$(W pkg/brellin.exe match \$O/templates/$a.tpl \$O/templates/$b.tpl)\" >>\$O/match.txt"
  done; done
  echo "step match"
  for t in "${tests[@]}"; do
    echo "W tests/$t.exe >\$O/$t.txt 2>&1; echo \$? >\$O/$t.status"
    echo "step $t"
  done
  echo "/usr/lib/wine/wineserver -k"
} >"$xchg/job.sh"
prepared=$SECONDS
wait "$guest_job" || { cat "$work/guest-prepare.log" >&2; fail "the guest could not be prepared"; }
guest_ready=$SECONDS

# 4. The run, then the answers compared.
echo "test-win32: starting the guest"
scripts/win32-guest.sh run "$xchg" "$work/out" 2400
ran=$SECONDS
got=$work/out
for file in check.txt match.txt; do
  diff <(strip_cr <"$got/$file") "$expect/$file" >"$work/$file.diff" || fail "$file differs from Linux (see $work/$file.diff)"
done
[ "$(strip_cr <"$got/card_check.txt")" = "$(head -n 2 "$expect/check.txt")" ] ||
  fail "card_check.exe gave: $(strip_cr <"$got/card_check.txt")"
[ "$(cat "$got/abi_host.status")" = 0 ] || fail "abi_host.exe failed: $(strip_cr <"$got/abi_host.err")"
cmp -s "$got/abi_host.txt" "$expect/abi_host.txt" || fail "abi_host.exe's answers differ from Linux"
diff -r "$got/templates" "$expect/templates" >/dev/null || fail "win32 templates differ from Linux"
for set in "${sets[@]}"; do
  diff <(strip_cr <"$got/eval-$set.csv") "$expect/eval-$set.csv" >/dev/null || fail "brellin.exe eval of $set differs"
done
for t in "${tests[@]}"; do
  [ "$(cat "$got/$t.status")" = 0 ] || { strip_cr <"$got/$t.txt" | tail -n 30 >&2; fail "$t failed in the guest"; }
  if [ ${#sets[@]} -gt 0 ] && grep -q SKIPPED "$got/$t.txt"; then fail "$t skipped in the guest"; fi
done
count=$(find "$got/templates" -type f | wc -l)
echo "test-win32: win32 in the guest: ${#checks[@]} card checks, $count templates, ${#pairs[@]}x${#pairs[@]} matches," \
  "the ABI host and the engine's tests give the Linux answers"
awk 'NR == 1 {t = $1} {printf "test-win32 (guest): %-34s %4d s\n", $2, $1 - t; t = $1}' "$got/times.txt"
echo "test-win32: build $((prepared - started)) s, waited for the guest $((guest_ready - prepared)) s," \
  "guest run $((ran - guest_ready)) s, total $((SECONDS - started)) s"
