#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (address and undefined-behaviour
# sanitizers) into build-fuzz and runs each of them in turn.
#
# Usage: scripts/fuzz.sh [--smoke] [--time SECONDS] [--jobs N] [TARGET...]
#   --smoke         a few seconds per target (what CI runs)
#   --time SECONDS  time per target (default 60)
#   --no-build      run what build-fuzz holds (e.g. a second run beside a first)
#   TARGET          run only these (e.g. fuzz_templates); default: all
#
# Each target starts from its checked-in seeds (fuzz/corpus/TARGET) and keeps
# what it learns in build-fuzz/corpus/TARGET. A crash or a broken contract
# leaves its input in build-fuzz/artifacts/TARGET/ and fails the script: add
# that input to fuzz/regressions/TARGET/ once the fault is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
build_first=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) seconds=4 ;;
    --time) seconds="$2"; shift ;;
    --no-build) build_first=0 ;;
    *) targets+=("$1") ;;
  esac
  shift
done

all_targets=(fuzz_bmp_file fuzz_card_window fuzz_engine_exports fuzz_templates fuzz_records
             fuzz_finger_match fuzz_read_bmp fuzz_read_pnm fuzz_read_png fuzz_read_tiff
             fuzz_read_jpeg fuzz_agent_requests)
if [ ${#targets[@]} -eq 0 ]; then targets=("${all_targets[@]}"); fi

build=build-fuzz
if [ "$build_first" = 1 ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DFCC_BUILD_FUZZERS=ON -DFCC_WARNINGS_AS_ERRORS=ON -DFCC_BUILD_TESTS=OFF -DFCC_BUILD_BENCHMARKS=OFF \
    -DFCC_BUILD_STATION=OFF >/dev/null
  cmake --build "$build" --target fuzz
fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  args=(-max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$artifacts")
  case "$target" in
    fuzz_engine_exports | fuzz_finger_match) args+=(-max_len=200000) ;;
  esac
  if [ -f "fuzz/dict/$target.dict" ]; then args+=(-dict="fuzz/dict/$target.dict"); fi
  seeds=()
  if [ -d "fuzz/corpus/$target" ]; then seeds+=("fuzz/corpus/$target"); fi
  echo "== $target: ${seconds}s"
  if ! "$build/bin/$target" "${args[@]}" "$corpus" "${seeds[@]}" >"$build/$target.log" 2>&1; then
    failed+=("$target")
    tail -n 40 "$build/$target.log"
  fi
  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" "$build/$target.log" || true
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in $build/artifacts/)" >&2
  exit 1
fi
echo "fuzzing: no faults in ${#targets[@]} target(s)"
