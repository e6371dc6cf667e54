#!/usr/bin/env bash
# Runs the end-to-end suite with every run of the program (the Release build, as it
# ships) under valgrind's memcheck, as many tests at once as there are cores: any memory
# error or leak fails the suite. The cases that move gigabytes are skipped
# (SWFPULL_SKIP_SLOW=1): the sanitizer builds run them. With --build-only it only builds.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake ninja-build g++ googletest python3 valgrind zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev libmd-dev

# The program as it ships, the Release build of the tests' first step (made here if it is
# not there yet): memcheck reads optimised code without false reports, and it runs the
# suite's decoders and scans over megabytes in far less time than a debug build does.
BUILD="$ROOT/build"
[ -f "$BUILD/CMakeCache.txt" ] || cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" -j "$JOBS" --target swfpull
[ "${1:-}" != --build-only ] || exit 0

# Each run also writes what valgrind found to a log of its own, so that an error counts
# even in a case that does not look at the exit status.
LOGS=$(mktemp -d)
trap 'rm -rf "$LOGS"' EXIT
# Some cases run the program as an ordinary user, whose logs must land here as well.
chmod 1777 "$LOGS"
VALGRIND="valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect"
VALGRIND+=" -q --log-file=$LOGS/%p.log"
SWFPULL_PROGRAM="$VALGRIND $BUILD/swfpull" SWFPULL_SKIP_SLOW=1 \
  python3 "$ROOT/tests/e2e/runner.py" -j "$JOBS" --times "$BUILD/e2e-times-valgrind.json" </dev/null

runs=$(find "$LOGS" -name '*.log' | wc -l)
# valgrind's own lines start with "==PID=="; a run whose standard output was closed may
# write its console into the log that took that descriptor, which is no finding.
found=$(grep -l '^==[0-9]*==' "$LOGS"/*.log 2>/dev/null | sort || true)
if [ -n "$found" ]; then
  for log in $found; do
    echo "== $log"
    cat "$log"
  done
  echo "valgrind found errors or leaks" >&2
  exit 1
fi
echo "valgrind: $runs runs of the program, no error and no leak"
