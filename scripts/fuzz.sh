#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time; any crash, sanitizer report or mismatch with its
# reference fails the script. FUZZ_SECONDS sets the time per fuzzer (60 by default).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake ninja-build clang libclang-rt-14-dev zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev

SECONDS_EACH=${FUZZ_SECONDS:-60}
BUILD="$ROOT/build-fuzz"
cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug
cmake --build "$BUILD" -j "$JOBS"

# The scan fuzzer's input file lives here, removed whatever the outcome.
export SWFPULL_FUZZ_TMP="$BUILD/tmp"
mkdir -p "$SWFPULL_FUZZ_TMP"
trap 'rm -rf "$SWFPULL_FUZZ_TMP"' EXIT

summary=()
for name in options cmdline scan movie lzma; do
  # The working corpus starts from the seeds and grows from run to run in the build folder.
  corpus="$BUILD/corpus/$name"
  artifacts="$BUILD/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  args=(-max_total_time="$SECONDS_EACH" -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -f "$ROOT/fuzz/$name.dict" ] && args+=(-dict="$ROOT/fuzz/$name.dict")
  log="$BUILD/$name.log"
  echo "-- fuzz_$name for ${SECONDS_EACH}s"
  if ! "$BUILD/fuzz_$name" "${args[@]}" "$corpus" "$ROOT/fuzz/corpus/$name" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "fuzz_$name failed; the input is in $artifacts" >&2
    exit 1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  summary+=("fuzz_$name: $runs executions")
done
printf '%s\n' "${summary[@]}"
