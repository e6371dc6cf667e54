#!/usr/bin/env bash
# Builds and runs every test: the Linux program (plain and under AddressSanitizer and
# UndefinedBehaviorSanitizer), then the suites that live in their own scripts: the Windows
# program under Wine, the packages, the reproducible build, the fuzzers and valgrind. It
# takes about 15 minutes from a clean clone on two cores of its own (28 minutes of
# processor time; the README's Testing section has each step's), runs apt-get (as root,
# or through sudo) for what it lacks, and installs and
# removes the swfpull package for a moment (one that was installed before is put back).
# It closes with the time each step took.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# What every suite needs, in one go: the packages the scripts' own need lines name (the
# builds made ahead, below, must find them installed).
# shellcheck disable=SC2046
need $(awk '/^need [a-z]/ { more = 1 }
  more { line = $0; sub(/^need /, "", line); more = sub(/\\$/, "", line); print line }' \
  "$ROOT"/scripts/*.sh | tr -s ' ' '\n' | sort -u)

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

# The builds that only the last steps need are made ahead, from the start, one after the
# other in the order the steps need them, at the lowest priority: they take what the
# steps before leave of the two cores (a configure step, a link, the package test, the
# end of a parallel suite keep one core alone). Each one's output is kept aside and shown
# if it fails; a step waits for its build with `ahead NAME`.
# (In this script's session: the kernel weighs niceness only against processes of the
# same session, when it groups them by session.)
# (Once done, it waits to be ended, so that its processor time is counted apart.)
AHEAD=$(mktemp -d)
mkfifo "$AHEAD/end"
export AHEAD ROOT
nice -n 19 bash -c '
  for build in "reproducible test-reproducible.sh --second-only" "fuzz fuzz.sh --build-only"; do
    set -- $build
    name=$1
    shift
    bash "$ROOT/scripts/$@" >"$AHEAD/$name.log" 2>&1
    echo $? >"$AHEAD/$name.status"
  done
  read -r _ <"$AHEAD/end"' </dev/null >/dev/null 2>&1 &
AHEAD_PID=$!
# kill_tree PID : ends the process and every process it started, by their ids.
kill_tree() {
  local child
  kill -STOP "$1" 2>/dev/null || return 0
  for child in $(pgrep -P "$1"); do kill_tree "$child"; done
  kill -TERM "$1" 2>/dev/null
  kill -CONT "$1" 2>/dev/null
}
at_exit 'kill_tree "$AHEAD_PID"; rm -rf "$AHEAD"'
ahead() {
  local name=$1
  until [ -f "$AHEAD/$name.status" ]; do
    if ! kill -0 "$AHEAD_PID" 2>/dev/null && [ ! -f "$AHEAD/$name.status" ]; then
      echo "test.sh: the builds made ahead stopped before $name's" >&2
      exit 1
    fi
    sleep 1
  done
  if [ "$(cat "$AHEAD/$name.status")" != 0 ]; then
    cat "$AHEAD/$name.log"
    echo "test.sh: the $name build made ahead failed" >&2
    exit 1
  fi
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

# suite NAME [ARGS...] : runs scripts/NAME.sh, once the build it needs made ahead is there.
suite() {
  case $1 in
    test-reproducible) ahead reproducible ;;
    fuzz) ahead fuzz ;;
  esac
  bash "$ROOT/scripts/$1.sh" "${@:2}"
}

step "Linux build, all tests" linux
# The end-to-end suites after it start their longest tests first, as timed there.
export SWFPULL_E2E_HINT="$ROOT/build/e2e-times.json"
step "Linux build under ASan and UBSan, all tests" sanitize
# One Wine server, in the Windows build's prefix, for every suite that runs the Windows
# program (the Windows tests and the zip's program in the package test).
mkdir -p "$ROOT/build-win64"
wine_start "$ROOT/build-win64"
step "test-windows" suite test-windows
step "test-package" suite test-package
step "test-reproducible" suite test-reproducible --second-built
step "fuzz" suite fuzz
step "valgrind" suite valgrind
cpu=$(children_cpu)
kill "$AHEAD_PID" 2>/dev/null || true
wait "$AHEAD_PID" || true
TIMES+=("$(printf '%5s    (processor %4d s)  %s' "" $((($(children_cpu) - cpu) / 100)) \
  "the builds made ahead: reproducible's second, fuzzers")")
echo "== all suites passed, in $((SECONDS / 60)) min $((SECONDS % 60)) s:"
printf '%s\n' "${TIMES[@]}"
