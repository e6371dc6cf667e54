#!/usr/bin/env bash
# Builds and runs every test: the Linux program (plain and under AddressSanitizer and
# UndefinedBehaviorSanitizer), then the suites that live in their own scripts: the Windows
# program under Wine, the packages, the reproducible build, the fuzzers and valgrind. It
# takes 20 to 30 minutes on two cores, runs apt-get (as root, or through sudo)
# for what it lacks, and installs and removes the swfpull package for a moment (one that
# was installed before is put back).
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake g++ googletest python3 zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev libmd-dev

echo "== Linux build, all tests"
build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release -DSWFPULL_TESTS=ON
ctest --test-dir "$ROOT/build" --output-on-failure

echo "== Linux build under ASan and UBSan, all tests"
build "$ROOT/build-sanitize" -DCMAKE_BUILD_TYPE=Debug -DSWFPULL_SANITIZE=ON -DSWFPULL_TESTS=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$ROOT/build-sanitize" --output-on-failure

for suite in test-windows test-package test-reproducible fuzz valgrind; do
  if [ -f "$ROOT/scripts/$suite.sh" ]; then
    echo "== $suite"
    bash "$ROOT/scripts/$suite.sh"
  fi
done
echo "== all suites passed"
