#!/usr/bin/env bash
# Builds and runs every test: the Linux program (plain and under AddressSanitizer and
# UndefinedBehaviorSanitizer), then the suites that live in their own scripts: the Windows
# program under Wine, the packages, the reproducible build, the fuzzers and valgrind. It
# takes TOTAL on two cores, runs apt-get (as root, or through sudo)
# for what it lacks, and installs and removes the swfpull package for a moment (one that
# was installed before is put back). It closes with the time each step took.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# What every suite needs, in one go (each script still asks for its own when run alone).
need cmake ninja-build g++ googletest python3 zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev \
  bsdutils g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
  binutils-mingw-w64-x86-64 wine wine64 dpkg-dev file lintian groff man-db unzip clang \
  libclang-rt-14-dev valgrind

# The processor time of this script's finished children, in hundredths of a second.
TICK=$(getconf CLK_TCK)
children_cpu() {
  awk -v tick="$TICK" '{ sub(/^.*\) /, ""); print int(($14 + $15) * 100 / tick) }' /proc/$$/stat
}

# step NAME COMMAND... : runs one step and notes how long it took, on the clock and in
# processor time (two cores give at most twice the clock's).
TIMES=()
step() {
  local name=$1 start=$SECONDS cpu
  cpu=$(children_cpu)
  shift
  echo "== $name"
  "$@"
  cpu=$(($(children_cpu) - cpu))
  TIMES+=("$(printf '%5d s  (processor %4d s)  %s' $((SECONDS - start)) $((cpu / 100)) "$name")")
}

linux() {
  build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DSWFPULL_TESTS=ON
  ctest --test-dir "$ROOT/build" --output-on-failure -j "$JOBS"
}

sanitize() {
  build "$ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DSWFPULL_SANITIZE=ON -DSWFPULL_TESTS=ON
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    ctest --test-dir "$ROOT/build-sanitize" --output-on-failure -j "$JOBS"
}

step "Linux build, all tests" linux
# The end-to-end suites after it start their longest tests first, as timed there.
export SWFPULL_E2E_HINT="$ROOT/build/e2e-times.json"
step "Linux build under ASan and UBSan, all tests" sanitize
# One Wine server, in the Windows build's prefix, for every suite that runs the Windows
# program (the Windows tests and the zip's program in the package test).
mkdir -p "$ROOT/build-win64"
wine_start "$ROOT/build-win64"
for suite in test-windows test-package test-reproducible fuzz valgrind; do
  if [ -f "$ROOT/scripts/$suite.sh" ]; then
    step "$suite" bash "$ROOT/scripts/$suite.sh"
  fi
done
echo "== all suites passed, in $((SECONDS / 60)) min $((SECONDS % 60)) s:"
printf '%s\n' "${TIMES[@]}"
