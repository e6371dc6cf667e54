#!/usr/bin/env bash
# Builds the fuzzers (clang, libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer)
# and runs each for a bounded time; any crash, sanitizer report or mismatch with its
# reference fails the script. Each fuzzer runs for as long as its coverage still grows
# from the seeds (measured: the option parser's and the command line's stop growing within
# 10 seconds, the scan's within 20, the movie checks' and the LZMA check's slowly up to a
# minute); FUZZ_SECONDS gives every fuzzer that many seconds instead. As many fuzzers run
# at once as there are cores, the longest first, each next one as soon as a core is free.
# With --build-only it only builds them (test.sh builds them while the other steps run).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake ninja-build clang libclang-rt-14-dev zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev libmd-dev

# The fuzzers, each with its seconds, the longest first.
FUZZERS=(movie:40 lzma:40 scan:20 options:10 cmdline:10)
BUILD="$ROOT/build-fuzz"
cmake -S "$ROOT/fuzz" -B "$BUILD" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=Debug
cmake --build "$BUILD" -j "$JOBS"
[ "${1:-}" != --build-only ] || exit 0

# The scan fuzzer's input file lives here, removed whatever the outcome.
export SWFPULL_FUZZ_TMP="$BUILD/tmp"
mkdir -p "$SWFPULL_FUZZ_TMP"
trap 'rm -rf "$SWFPULL_FUZZ_TMP"' EXIT

# fuzz_one NAME SECONDS : one fuzzer on one core, its output in BUILD/NAME.log.
fuzz_one() {
  local name=$1 seconds=$2
  # The working corpus starts from the seeds and grows from run to run in the build folder.
  local corpus="$BUILD/corpus/$name" artifacts="$BUILD/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  local args=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$artifacts")
  [ -f "$ROOT/fuzz/$name.dict" ] && args+=(-dict="$ROOT/fuzz/$name.dict")
  "$BUILD/fuzz_$name" "${args[@]}" "$corpus" "$ROOT/fuzz/corpus/$name" >"$BUILD/$name.log" 2>&1
}

names=()
for fuzzer in "${FUZZERS[@]}"; do
  name=${fuzzer%%:*}
  seconds=${FUZZ_SECONDS:-${fuzzer#*:}}
  names+=("$name")
  pool "$JOBS" "$name" fuzz_one "$name" "$seconds"
  echo "-- fuzz_$name for ${seconds}s"
done
pool_wait
for name in "${POOL_FAILED[@]}"; do
  tail -n 40 "$BUILD/$name.log"
  echo "fuzz_$name failed; the input is in $BUILD/artifacts/$name/" >&2
done
[ ${#POOL_FAILED[@]} -eq 0 ] || exit 1
for name in "${names[@]}"; do
  echo "fuzz_$name: $(sed -n 's/^stat::number_of_executed_units: *//p' "$BUILD/$name.log") executions"
done
