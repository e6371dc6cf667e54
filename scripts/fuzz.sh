#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time; any crash, sanitizer report or mismatch with its
# reference fails the script. FUZZ_SECONDS sets the time per fuzzer (60 by default); as many
# fuzzers run at once as there are cores.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake ninja-build clang libclang-rt-14-dev zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev libmd-dev

SECONDS_EACH=${FUZZ_SECONDS:-60}
BUILD="$ROOT/build-fuzz"
cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug
cmake --build "$BUILD" -j "$JOBS"

# The scan fuzzer's input file lives here, removed whatever the outcome.
export SWFPULL_FUZZ_TMP="$BUILD/tmp"
mkdir -p "$SWFPULL_FUZZ_TMP"
trap 'rm -rf "$SWFPULL_FUZZ_TMP"' EXIT

# Each fuzzer runs on one core: they run side by side, as many at once as there are cores.
fuzz_one() {
  local name=$1
  # The working corpus starts from the seeds and grows from run to run in the build folder.
  local corpus="$BUILD/corpus/$name" artifacts="$BUILD/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  local args=(-max_total_time="$SECONDS_EACH" -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -f "$ROOT/fuzz/$name.dict" ] && args+=(-dict="$ROOT/fuzz/$name.dict")
  "$BUILD/fuzz_$name" "${args[@]}" "$corpus" "$ROOT/fuzz/corpus/$name" >"$BUILD/$name.log" 2>&1
}

names=(options cmdline scan movie lzma)
declare -A pids
failed=()
for ((i = 0; i < ${#names[@]}; i += JOBS)); do
  for name in "${names[@]:i:JOBS}"; do
    echo "-- fuzz_$name for ${SECONDS_EACH}s"
    fuzz_one "$name" &
    pids[$name]=$!
  done
  for name in "${names[@]:i:JOBS}"; do
    wait "${pids[$name]}" || failed+=("$name")
  done
done
for name in "${failed[@]}"; do
  tail -n 40 "$BUILD/$name.log"
  echo "fuzz_$name failed; the input is in $BUILD/artifacts/$name/" >&2
done
[ ${#failed[@]} -eq 0 ] || exit 1
for name in "${names[@]}"; do
  echo "fuzz_$name: $(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD/$name.log") executions"
done
