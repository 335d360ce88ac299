#!/usr/bin/env bash
# The engine's arithmetic on 32-bit x86: the engine and its stage-digest and
# matcher regression tests built for i686 (-m32 -msse2 -mfpmath=sse, with a
# 32-bit GoogleTest built from /usr/src/googletest by the same toolchain) and
# run under qemu-i386-static, which also serves hosts whose kernel runs no
# 32-bit code. They must give the recorded digests and results of the 64-bit
# build; without the FVC images in ../shared/data they skip.
# Usage: scripts/test-i386.sh [BUILD_DIR]   (default build-i386)
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-i386}"
toolchain="$PWD/cmake/toolchains/linux-i386.cmake"
gtest="$PWD/$dir/googletest"
if [ ! -f "$gtest/.installed" ]; then
  cmake -S /usr/src/googletest -B "$dir/googletest-build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest" >/dev/null
  cmake --build "$dir/googletest-build"
  cmake --install "$dir/googletest-build" >/dev/null
  touch "$gtest/.installed"
fi
cmake -S . -B "$dir/engine" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_FIND_ROOT_PATH="$gtest" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DFCC_ENGINE_ONLY=ON -DFCC_WARNINGS_AS_ERRORS=ON \
  -DFCC_BUILD_BENCHMARKS=OFF -DFCC_BUILD_STATION=OFF -DFCC_TEST_TIMEOUT=3600 >/dev/null
cmake --build "$dir/engine" --target brellin_stage_regression_test brellin_match_regression_test
ctest --test-dir "$dir/engine" --output-on-failure -R '^brellin_(stage|match)_regression_test$'
