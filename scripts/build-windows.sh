#!/usr/bin/env bash
# Cross-builds the Windows deliverables with Debian's mingw-w64 compilers and
# packs one zip per target:
#   win32 (i686-w64-mingw32-g++-posix, SSE2 arithmetic) and
#   win64 (x86_64-w64-mingw32-g++-posix),
# and one Windows Installer package per target (scripts/build-msi.sh, wixl),
# each zip with bin/ (brellin.dll, kestrom.dll, brellinrecords.dll,
# fccscannersdk.dll, brellin.exe, kestrom.exe and its commands DLL, the
# scan station quillon.exe, the agent kestrom-agent.exe),
# share/fingerprint-card-check/web (the agent's operator page), include/
# (the three public headers), lib/ (libNAME.dll.a for MinGW, NAME.lib for
# Microsoft's linker), examples/card_check.c and README.txt. Everything is
# linked statically with the GCC, C++ and thread runtimes: the DLLs and
# programs need only Windows' own DLLs.
#
# Usage: scripts/build-windows.sh [BUILD_DIR]   (default: build-windows)
# With FCC_WINDOWS_TESTS=1 the win64 tree also builds the tests (GoogleTest
# from /usr/src/googletest, built for the target), run under Wine by
# scripts/test-windows.sh. FCC_WINDOWS_TARGETS chooses the targets (default
# "i686 x86_64"). The last lines printed name the files made: the MSI
# packages, then the zips, one of each per target.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$(realpath -m "${1:-build-windows}")
version=$(sed -n 's/^project([A-Za-z]* VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p "$out"

# GoogleTest for a target, built once into $out/gtest-ARCH.
build_gtest() {
  local arch=$1 prefix=$out/gtest-$1
  if [ ! -f "$prefix/lib/libgtest.a" ]; then
    cmake -S /usr/src/googletest -B "$out/gtest-$arch-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
    cmake --build "$out/gtest-$arch-build" --target install >/dev/null
  fi
}

zips=() msis=()
for arch in ${FCC_WINDOWS_TARGETS:-i686 x86_64}; do
  case $arch in
    i686) name=win32 ;;
    x86_64) name=win64 ;;
    *) echo "build-windows: unknown target $arch (i686, x86_64)" >&2; exit 2 ;;
  esac
  tree=$out/$arch
  options=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake"
           -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFCC_BUILD_STATION=ON -DFCC_BUILD_BENCHMARKS=OFF)
  if [ "$arch" = x86_64 ] && [ "${FCC_WINDOWS_TESTS:-0}" = 1 ]; then
    build_gtest "$arch"
    options+=(-DFCC_BUILD_TESTS=ON -DCMAKE_FIND_ROOT_PATH="$out/gtest-$arch"
              "-DCMAKE_CROSSCOMPILING_EMULATOR=$root/scripts/wine64-run.sh;$out/wineprefix")
  else
    options+=(-DFCC_BUILD_TESTS=OFF)
  fi
  cmake -S . -B "$tree" -G Ninja "${options[@]}" >/dev/null
  cmake --build "$tree"

  # The package: programs and DLLs without their debugging sections.
  stage=$out/package-$name/fingerprint-card-check-$version-$name
  rm -rf "$out/package-$name"
  mkdir -p "$stage/bin" "$stage/include" "$stage/lib" "$stage/examples" "$stage/share"
  for file in brellin.dll kestrom.dll brellinrecords.dll fccscannersdk.dll brellin.exe kestrom.exe quillon.exe \
              fcc_kestrom_commands.dll kestrom-agent.exe; do
    "$arch-w64-mingw32-strip" --strip-debug -o "$stage/bin/$file" "$tree/bin/$file"
  done
  # The agent finds its page at ../share/fingerprint-card-check/web from its own folder.
  cp -r "$tree/share/fingerprint-card-check" "$stage/share/"
  cp engine/include/brellin.h bridge/include/kestrom.h interchange/include/brellinrecords.h "$stage/include/"
  for lib in brellin kestrom brellinrecords; do
    # The import library dlltool made from the .def file (decorated
    # __stdcall names on win32); Microsoft's linker reads the same format.
    cp "$tree/lib/lib$lib.dll.a" "$stage/lib/lib$lib.dll.a"
    cp "$tree/lib/lib$lib.dll.a" "$stage/lib/$lib.lib"
  done
  cp examples/card_check.c "$stage/examples/"
  sed "s/@VERSION@/$version/g; s/@TARGET@/$name/g" scripts/windows-readme.txt.in | sed 's/$/\r/' > "$stage/README.txt"
  zip="$out/fingerprint-card-check-$version-$name.zip"
  rm -f "$zip"
  (cd "$out/package-$name" && zip -qrX "$zip" "fingerprint-card-check-$version-$name")
  zips+=("$zip")
  msi="$out/fingerprint-card-check-$version-$name.msi"
  scripts/build-msi.sh "$stage" "$name" "$version" "$msi"
  msis+=("$msi")
done
printf '%s\n' "${msis[@]}" "${zips[@]}"
