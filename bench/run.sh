#!/usr/bin/env bash
# The speed benchmark: swfpull on large inputs in the page cache, measured in turn with
# a peer that does the least the same work needs, and the median ratios printed.
#
#   (a) a movie in the middle            against  cp of the same file
#   (b) no movie: "MZ" and random bytes  against  cat file > /dev/null
#   (c) zero bytes, the marker near the end
#   (d) "F" bytes throughout
#
# Bars: (a) at most 1.0 x cp; (b), (c), (d) at most 1.5 x cat; swfpull's peak memory
# (maximum resident size) at most 16 MiB. Exits 1 when a bar is missed.
#
# Settings (environment): BENCH_MIB (input size, default 512), BENCH_REPS (repetitions of
# each command, default 7), BENCH_DIR (where the inputs go, default a fresh folder under
# /tmp), SWFPULL (the program; by default built in build-bench as a Release build).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
need cmake ninja-build g++ time coreutils mawk

MIB=${BENCH_MIB:-512}
REPS=${BENCH_REPS:-7}
SIZE=$((MIB * 1024 * 1024))

if [ -z "${SWFPULL:-}" ]; then
  build "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release >/dev/null
  SWFPULL=$ROOT/build-bench/swfpull
fi
SWFPULL=$(realpath "$SWFPULL")

WORK=$(mktemp -d "${BENCH_DIR:-/tmp}/swfpull-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
avail=$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')
if [ "$avail" -lt $((SIZE / 1024 * 6)) ]; then
  echo "bench: not enough room in $WORK for four inputs of $MIB MiB and their outputs" >&2
  exit 1
fi

# One folder per case, each with a single executable, so that swfpull takes only it.
echo "== writing four inputs of $MIB MiB in $WORK"
mkdir "$WORK"/{a,b,c,d}
half=$((SIZE / 2))
{
  printf 'MZ'
  head -c $((half - 2 - 7)) /dev/urandom
  head -c 7 /dev/zero
  printf 'FWS' # at offset half
  head -c $((SIZE - half - 3)) /dev/urandom
} >"$WORK/a/movie.exe"
{
  printf 'MZ'
  head -c $((SIZE - 2)) /dev/urandom
} >"$WORK/b/random.exe"
{
  printf 'MZ'
  head -c $((SIZE - 2 - 4096)) /dev/zero
  printf 'FWS'
  head -c $((4096 - 3)) /dev/zero
} >"$WORK/c/zeros.exe"
{
  printf 'MZ'
  head -c $((SIZE - 2)) /dev/zero | tr '\0' 'F'
} >"$WORK/d/effs.exe"
for f in "$WORK"/?/*.exe; do cat "$f" >/dev/null; done # into the page cache

# run NAME COMMAND... : runs the command under /usr/bin/time, appends its wall time in
# milliseconds to $WORK/NAME.ms and its peak memory in KiB to $WORK/NAME.kib.
run() {
  local name=$1
  shift
  local start=$EPOCHREALTIME
  /usr/bin/time -f %M -o "$WORK/time.out" "$@"
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) * 1000 }' >>"$WORK/$name.ms"
  tail -n 1 "$WORK/time.out" >>"$WORK/$name.kib"
}

tool() { # tool CASE : swfpull in the case's folder, with a fresh output
  rm -f "$WORK/$1"/*.swf "$WORK/$1/Report.txt"
  (cd "$WORK/$1" && run "tool-$1" "$SWFPULL" </dev/null >"$WORK/$1.log")
}
peer() { # peer CASE
  local input=("$WORK/$1"/*.exe)
  if [ "$1" = a ]; then
    rm -f "$WORK/copy"
    run "peer-$1" cp "${input[0]}" "$WORK/copy"
    rm -f "$WORK/copy"
  else
    run "peer-$1" cat "${input[0]}" >/dev/null
  fi
}

echo "== $REPS runs of each, interleaved"
for rep in $(seq 1 "$REPS"); do
  for c in a b c d; do
    # Alternate which goes first, so that neither always runs right after the other.
    if [ $((rep % 2)) -eq 1 ]; then
      tool $c
      peer $c
    else
      peer $c
      tool $c
    fi
  done
done

# The results: swfpull must have found (or missed) what each input holds.
grep -q "SWF data found at $((half))" "$WORK/a.log" || { echo "bench: (a) went wrong" >&2; cat "$WORK/a.log" >&2; exit 1; }
[ "$(stat -c %s "$WORK/a/movie.swf")" -eq $((SIZE - half)) ] || { echo "bench: (a) wrong size" >&2; exit 1; }
grep -q "SWF data not found!" "$WORK/b.log" || { echo "bench: (b) went wrong" >&2; exit 1; }
grep -q "SWF data found at $((SIZE - 4096))" "$WORK/c.log" || { echo "bench: (c) went wrong" >&2; exit 1; }
grep -q "SWF data not found!" "$WORK/d.log" || { echo "bench: (d) went wrong" >&2; exit 1; }

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

failed=0
report() { # report CASE LABEL PEER BAR
  local t p
  t=$(median "$WORK/tool-$1.ms")
  p=$(median "$WORK/peer-$1.ms")
  local line
  line=$(awk -v t="$t" -v p="$p" -v bar="$4" -v label="$2" -v peer="$3" 'BEGIN {
    r = t / p
    printf "(%s) %-34s swfpull %8.1f ms  %-4s %8.1f ms  ratio %.2f (bar %.1f) %s\n",
      substr(label, 1, 1), substr(label, 3), t, peer, p, r, bar, (r <= bar) ? "ok" : "MISSED"
  }')
  echo "$line"
  case $line in *MISSED*) failed=1 ;; esac
}

echo "== medians of $REPS runs, inputs of $MIB MiB"
report a "a movie in the middle" cp 1.0
report b "b no movie, random bytes" cat 1.5
report c "c zero bytes, marker near the end" cat 1.5
report d "d F bytes" cat 1.5
peak=$(cat "$WORK"/tool-?.kib | sort -n | tail -n 1)
awk -v k="$peak" 'BEGIN { m = k / 1024; printf "peak memory of swfpull: %.1f MiB (bar 16 MiB) %s\n", m, (m <= 16) ? "ok" : "MISSED" }'
[ "$peak" -le $((16 * 1024)) ] || failed=1
exit $failed
