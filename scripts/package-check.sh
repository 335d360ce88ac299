#!/usr/bin/env bash
# Checks what integrators get, from the installed tree and the Debian package
# only (never the build tree):
#   - a release build (no tests) installed into a temporary prefix holds
#     versioned libraries, headers, pkg-config files and CMake packages, no
#     static library, and no path into the build tree;
#   - the example host program builds through pkg-config and runs the card
#     check on the installed samples (holder accepted, other finger refused);
#   - the headers compile as C and C++, and a CMake consumer builds with
#     find_package(Kestrom) / find_package(Brellin) and runs the same check
#     (another with find_package(BrellinRecords) runs the header check);
#   - the Debian package (cpack -G DEB) lists everything installed, depends
#     on the runtime libraries, and its `kestrom check` runs out of the
#     unpacked package with LD_LIBRARY_PATH unset; its simulated scanner
#     scans the packaged images; its `kestrom serve` serves the operator page
#     and runs the card check over HTTP on the loopback interface; its Python
#     modules (brellin, kestrom) import and run a check and an extraction.
# Usage: scripts/package-check.sh [BUILD_DIR]   (default build-pkg)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build_dir=$(realpath -m "${1:-build-pkg}")
work=$(mktemp -d /tmp/fcc-package-check.XXXXXX)
trap 'rm -rf "$work"' EXIT
unset LD_LIBRARY_PATH KESTROM_SCANNER_IMAGES

fail() { echo "package check: $*" >&2; exit 1; }
step() { echo "== $*"; }

# Runs a card check command on the holder's and another finger.
# Usage: card_check_pair SAMPLES_DIR COMMAND... (COMMAND gets CARD LIVE)
card_check_pair() {
  local samples="$1"; shift
  local status=0
  "$@" "$samples/card-layout3.bmp" "$samples/live-holder.pgm" || status=$?
  [ "$status" -eq 0 ] || fail "$*: holder's finger gave exit status $status, expected 0"
  status=0
  "$@" "$samples/card-layout3.bmp" "$samples/live-other.pgm" || status=$?
  [ "$status" -eq 1 ] || fail "$*: another finger gave exit status $status, expected 1"
}

step "release build in $build_dir"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DFCC_WARNINGS_AS_ERRORS=ON -DFCC_BUILD_TESTS=OFF -DFCC_BUILD_BENCHMARKS=OFF -DFCC_BUILD_FUZZERS=OFF -DFCC_INSTALL_RPATH=ON >/dev/null
cmake --build "$build_dir"

step "install into a temporary prefix"
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
pc_dir=$(dirname "$(find "$prefix" -name kestrom.pc -print -quit)")
[ -f "$pc_dir/brellin.pc" ] && [ -f "$pc_dir/brellinrecords.pc" ] || fail "no pkg-config files installed"
export PKG_CONFIG_PATH=$pc_dir
libdir=$(pkg-config --variable=libdir kestrom)
samples=$(pkg-config --variable=samplesdir kestrom)
[ "$(pkg-config --variable=prefix brellin)" = "$prefix" ] || fail "brellin.pc does not name the install prefix"
for lib in brellin kestrom brellinrecords fccscannersdk; do
  [ -L "$libdir/lib$lib.so" ] && [ -f "$libdir/lib$lib.so.1.0.0" ] || fail "lib$lib.so (versioned) not installed in $libdir"
  soname=$(readelf -d "$libdir/lib$lib.so.1.0.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [ "$soname" = "lib$lib.so.1" ] || fail "lib$lib has SONAME '$soname'"
done
for f in include/brellin.h include/kestrom.h include/brellinrecords.h bin/kestrom bin/kestrom-agent bin/brellin bin/quillon \
         share/fingerprint-card-check/web/index.html share/fingerprint-card-check/web/app.js \
         share/fingerprint-card-check/web/app.css lib/systemd/user/kestrom-agent.service \
         share/applications/quillon.desktop share/icons/hicolor/scalable/apps/quillon.svg; do
  [ -f "$prefix/$f" ] || fail "$f not installed"
done
for f in card-layout3.bmp live-holder.pgm live-other.pgm scanner/scan-1.pgm; do
  [ -f "$samples/$f" ] || fail "sample $f not installed"
done
if [ -n "$(find "$prefix" -name '*.a')" ]; then fail "static libraries installed"; fi
if grep -rlF --binary-files=text "$build_dir" "$prefix"; then fail "installed files name the build tree"; fi
while IFS= read -r elf; do
  rpath=$(readelf -d "$elf" | grep -E '\((RUNPATH|RPATH)\)' | sed 's/.*\[\(.*\)\]/\1/' || true)
  case "$rpath" in ''|'$ORIGIN'*) ;; *) fail "$elf: RPATH $rpath is not relative to the install";; esac
done < <(find "$prefix/bin" "$libdir" "$prefix/lib/python3" -maxdepth 2 -type f \( -perm -u+x -o -name '*.so*' \))

step "Python modules from the installed tree"
python_dir=$prefix/lib/python3/dist-packages
for m in brellin kestrom; do
  compgen -G "$python_dir/$m.cpython-*.so" >/dev/null && [ -f "$python_dir/$m.pyi" ] ||
    fail "Python module $m not installed in $python_dir"
done
# The modules' own check: a card check and an extraction, each as the tools make them.
python_check() {
  PYTHONPATH="$1" /usr/bin/python3 -c '
import sys, brellin, kestrom
samples = sys.argv[1]
check = kestrom.check(samples + "/card-layout3.bmp", 3, samples + "/live-holder.pgm")
assert check.match and check.text == "FUNCTION_SUCCESS", check
assert len(bytes(brellin.extract(brellin.read_image(samples + "/live-other.pgm")))) == 400
' "$2" || fail "the Python modules in $1 do not work"
}
python_check "$python_dir" "$samples"

step "example host program through pkg-config"
cp -r "$prefix/share/doc/fingerprint-card-check/examples" "$work/example"
make -s -C "$work/example" CFLAGS="-O2 -Wall -Wextra -Werror -std=c11" LDFLAGS="-Wl,-rpath,$libdir"
ldd "$work/example/card_check" | grep -c "libkestrom.so.1 => $libdir/" >/dev/null || fail "example does not load the installed libkestrom"
card_check_pair "$samples" "$work/example/card_check"
make -s -C "$work/example" check >/dev/null

step "headers from C and C++"
cat > "$work/headers.c" <<'EOF'
#include <brellin.h>
#include <kestrom.h>
#include <brellinrecords.h>
#include <string.h>
int main(void) {
    int32_t score = 1;
    int32_t format = -1;
    const uint8_t record[8] = {'F', 'M', 'R', 0, ' ', '2', '0', 0};
    /* A record header without its length: detected as ISO, refused as truncated. */
    if (BrellinRecord_Detect(record, 8, &format) != BRELLINREC_OK || format != BRELLINREC_FORMAT_ISO) return 1;
    uint8_t engineTemplate[BRELLINREC_MAX_TEMPLATE_SIZE];
    int32_t length = 1;
    if (BrellinRecord_Decode(record, 8, BRELLINREC_FORMAT_AUTO, 0, 0, engineTemplate, (int32_t)sizeof engineTemplate,
                             &length) != BRELLINREC_TRUNCATED || length != 0) return 1;
    /* No images: the engine refuses the card, the bridge names its success. */
    if (CompareLiveFPwithIDCardFP600(NULL, NULL, 0, 0, 0, 0, &score) != BRELLIN_CARD_FAILED || score != 0) return 1;
    return strlen(Finger_Error(KESTROM_SUCCESS)) > 0 ? 0 : 1;
}
EOF
cp "$work/headers.c" "$work/headers.cpp"
# shellcheck disable=SC2046
cc -std=c11 -Wall -Wextra -Werror -pedantic -o "$work/headers-c" "$work/headers.c" \
  $(pkg-config --cflags --libs brellin kestrom brellinrecords) -Wl,-rpath,"$libdir"
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Werror -pedantic -o "$work/headers-cpp" "$work/headers.cpp" \
  $(pkg-config --cflags --libs brellin kestrom brellinrecords) -Wl,-rpath,"$libdir"
"$work/headers-c" || fail "header check (C) failed"
"$work/headers-cpp" || fail "header check (C++) failed"

step "CMake consumer with find_package"
cmake -S "$work/example/cmake" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/consumer" >/dev/null
grep -q "$libdir/libkestrom.so" "$work/consumer/build.ninja" || fail "CMake consumer does not link the installed libkestrom"
card_check_pair "$samples" "$work/consumer/card_check"
mkdir "$work/records-consumer"
cp "$work/headers.c" "$work/records-consumer/headers.c"
cat > "$work/records-consumer/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(records_consumer C)
find_package(Brellin REQUIRED)
find_package(Kestrom REQUIRED)
find_package(BrellinRecords REQUIRED)
add_executable(headers headers.c)
target_link_libraries(headers PRIVATE Brellin::brellin Kestrom::kestrom BrellinRecords::brellinrecords)
EOF
cmake -S "$work/records-consumer" -B "$work/records-consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/records-consumer/build" >/dev/null
"$work/records-consumer/build/headers" || fail "CMake consumer of BrellinRecords failed"

step "Debian package"
(cd "$build_dir" && cpack -G DEB >/dev/null)
deb=$(find "$build_dir" -maxdepth 1 -name 'fingerprint-card-check_*.deb' -print -quit)
[ -n "$deb" ] || fail "cpack made no package"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' > "$work/deb-files"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
for f in /usr/lib/$multiarch/libbrellin.so.1.0.0 /usr/lib/$multiarch/libbrellin.so.1 /usr/lib/$multiarch/libbrellin.so \
         /usr/lib/$multiarch/libkestrom.so.1.0.0 /usr/lib/$multiarch/libkestrom.so.1 /usr/lib/$multiarch/libkestrom.so \
         /usr/lib/$multiarch/libbrellinrecords.so.1.0.0 /usr/lib/$multiarch/libbrellinrecords.so.1 \
         /usr/lib/$multiarch/libbrellinrecords.so \
         /usr/lib/$multiarch/libfccscannersdk.so.1 \
         /usr/include/brellin.h /usr/include/kestrom.h /usr/include/brellinrecords.h \
         /usr/lib/$multiarch/pkgconfig/brellin.pc /usr/lib/$multiarch/pkgconfig/kestrom.pc \
         /usr/lib/$multiarch/pkgconfig/brellinrecords.pc \
         /usr/lib/$multiarch/cmake/Brellin/BrellinConfig.cmake /usr/lib/$multiarch/cmake/Kestrom/KestromConfig.cmake \
         /usr/lib/$multiarch/cmake/BrellinRecords/BrellinRecordsConfig.cmake \
         /usr/bin/quillon /usr/bin/kestrom /usr/bin/kestrom-agent /usr/bin/brellin \
         /usr/share/fingerprint-card-check/web/index.html /usr/share/fingerprint-card-check/web/app.js \
         /usr/share/fingerprint-card-check/web/app.css /usr/lib/systemd/user/kestrom-agent.service \
         /usr/lib/$multiarch/fingerprint-card-check/libfcc_kestrom_commands.so \
         /usr/lib/$multiarch/fingerprint-card-check/libfcc_image_codecs.so \
         /usr/lib/$multiarch/fingerprint-card-check/libfcc_plotting.so \
         /usr/share/applications/quillon.desktop /usr/share/icons/hicolor/scalable/apps/quillon.svg \
         /usr/share/fingerprint-card-check/samples/card-layout3.bmp \
         /usr/share/fingerprint-card-check/samples/live-holder.pgm \
         /usr/share/fingerprint-card-check/samples/live-other.pgm \
         /usr/share/fingerprint-card-check/samples/scanner/scan-1.pgm \
         /usr/share/doc/fingerprint-card-check/examples/card_check.c \
         /usr/lib/python3/dist-packages/brellin.pyi /usr/lib/python3/dist-packages/kestrom.pyi; do
  grep -qxF "$f" "$work/deb-files" || fail "$(basename "$deb") lacks $f"
done
if grep -q '\.a$' "$work/deb-files"; then fail "$(basename "$deb") holds a static library"; fi
depends=$(dpkg-deb -f "$deb" Depends)
for p in libgtk-3-0 libfprint-2-2 libtiff6 libpng16-16 libjpeg62-turbo libcairo2 fonts-nanum; do
  grep -qE "(^|, )$p( |,|$)" <<<"$depends" || fail "$(basename "$deb") does not depend on $p (Depends: $depends)"
done
dpkg-deb -e "$deb" "$work/deb-control"
grep -c ldconfig "$work/deb-control/postinst" >/dev/null || fail "$(basename "$deb") does not run ldconfig on installation"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$prefix/share/applications/quillon.desktop"
fi

step "card check out of the unpacked package"
dpkg-deb -x "$deb" "$work/deb"
kestrom_tool=$work/deb/usr/bin/kestrom
# The program itself links no project library; its commands module does.
ldd "$work/deb/usr/lib/$multiarch/fingerprint-card-check/libfcc_kestrom_commands.so" |
  grep -c "libkestrom.so.1 => $work/deb/" >/dev/null ||
  fail "the packaged kestrom commands do not load the packaged libkestrom"
card_check_pair "$work/deb/usr/share/fingerprint-card-check/samples" \
  bash -c '"$0" check --layout 3 --card "$1" --live "$2"' "$kestrom_tool"
# The packaged Python modules import and work out of the unpacked package.
grep -qE '^/usr/lib/python3/dist-packages/brellin\.cpython-.*\.so$' "$work/deb-files" ||
  fail "$(basename "$deb") lacks the Python module brellin"
python_check "$work/deb/usr/lib/python3/dist-packages" "$work/deb/usr/share/fingerprint-card-check/samples"

# The simulated scanner finds the packaged images from the multiarch libdir:
# with another image put in their place, a scan delivers that image.
scanner_dir=$work/deb/usr/share/fingerprint-card-check/samples/scanner
rm -f "$scanner_dir"/*
cp "$work/deb/usr/share/fingerprint-card-check/samples/live-other.pgm" "$scanner_dir/scan-1.pgm"
mkdir "$work/scan"
"$work/deb/usr/bin/kestrom" scan -o "$work/scan" >/dev/null || fail "kestrom scan out of the unpacked package failed"
tail -c 72416 "$scanner_dir/scan-1.pgm" | cmp -s - "$work/scan/finger.raw" ||
  fail "the simulated scanner did not read the packaged images"

step "the agent out of the unpacked package"
unit=$work/deb/usr/lib/systemd/user/kestrom-agent.service
grep -qx 'ExecStart=/usr/bin/kestrom serve' "$unit" || fail "the systemd user unit does not start /usr/bin/kestrom serve"
if dpkg-deb -e "$deb" "$work/deb-control2" && grep -rqs 'systemctl' "$work/deb-control2"; then
  fail "the package enables or starts a service on installation"
fi
"$kestrom_tool" serve --listen 127.0.0.1:0 >"$work/agent.out" 2>"$work/agent.log" &
agent_pid=$!
for _ in $(seq 50); do grep -q 'listening on' "$work/agent.out" && break; sleep 0.1; done
base=$(sed -n 's|^kestrom-agent: listening on \(http://[^ ]*\)/$|\1|p' "$work/agent.out")
[ -n "$base" ] || { kill "$agent_pid"; fail "the packaged agent did not start: $(cat "$work/agent.log")"; }
agent_samples=$work/deb/usr/share/fingerprint-card-check/samples
page=$(curl -sf "$base/") || true
answer=$(curl -sf -F card=@"$agent_samples/card-layout3.bmp" -F layout=3 -F live=@"$agent_samples/live-holder.pgm" "$base/v1/check") || true
kill "$agent_pid"; wait "$agent_pid" || true
grep -q 'Finger Scan' <<<"$page" || fail "the packaged agent does not serve the operator page"
grep -q '"statusText":"FUNCTION_SUCCESS"' <<<"$answer" || fail "the packaged agent's card check answered: $answer"

echo "Package check passed: $(basename "$deb")"
