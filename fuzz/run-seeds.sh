#!/usr/bin/env bash
# Builds everything with clang as TVP_FUZZ describes it (the tests and the
# benchmarks too) and runs each fuzz target for a few seconds on its seed
# files, so that neither the clang build nor a target rots unseen. A failed
# build, a crash, a leak, undefined behaviour or an input that hangs fails it.
#   FUZZ_SECONDS   time per target (default 5)
#   FUZZ_BUILD_DIR build folder (default build-fuzz)
#   BUILD_JOBS     build jobs (default: all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
SECONDS_PER_TARGET=${FUZZ_SECONDS:-5}
CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Debug -DTVP_FUZZ=ON >/dev/null
cmake --build "$BUILD_DIR" -j "${BUILD_JOBS:-$(nproc)}"

# The seed folders of each target.
declare -A SEEDS=(
  [fuzz_edit_reader]="edit_reader midi"
  [fuzz_lyrics]="lyrics"
  [fuzz_midi_decoder]="midi"
  [fuzz_midistream]="midistream"
  [fuzz_songlist]="songlist"
  [fuzz_tags]="tags"
)

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=${ASAN_OPTIONS:-intercept_tls_get_addr=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
for src in fuzz/fuzz_*.cpp; do
  target=$(basename "$src" .cpp)
  if [ -z "${SEEDS[$target]:-}" ]; then
    echo "fuzz: $target has no seed folder in $0" >&2
    failed=1
    continue
  fi
  seeds=()
  for s in ${SEEDS[$target]}; do seeds+=("fuzz/corpus/$s"); done
  # New inputs go into a folder of their own; the seed folders stay as they are.
  mkdir -p "$work/$target/new" "$work/$target/found"
  log="$work/$target/log"
  rc=0
  "$BUILD_DIR/bin/$target" -max_total_time="$SECONDS_PER_TARGET" -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$work/$target/found/" "$work/$target/new" "${seeds[@]}" >"$log" 2>&1 || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "fuzz: $target failed (exit code $rc):" >&2
    tail -n 60 "$log" >&2
    failed=1
  else
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "fuzz: $target ok, ${runs:-?} runs in ${SECONDS_PER_TARGET} s on ${SEEDS[$target]}"
  fi
done
exit "$failed"
