#!/usr/bin/env bash
# The speed benchmark: swfpull on inputs in the page cache, each case run in turn with a
# peer that does the least the same work needs (cat reads the input, cp reads and writes
# it), and for each case the median of the pairs' time ratios printed against its bar,
# with the system calls swfpull makes per MiB of input (per file for a batch).
#
# Each command's wall time and CPU time are taken. CPU time is the user and system time
# the kernel accounts to the command and its children (what /usr/bin/time prints as %U and
# %S), read to the microsecond by a small helper the script compiles (rusage, below):
# /usr/bin/time prints hundredths of a second, cut short, and a run of cat over 512 MiB
# takes less than a tenth of a second. Each case is judged by one of the two: the cases of
# data files ("data_") by CPU time, which other work on the machine leaves much as it is
# (their margin is a few hundredths); every other case by wall time, on the bars it has
# always had, with its CPU ratio printed beside it.
#
# The cases are the rows of CASES below: a name, the peer, the bar (the highest ratio that
# passes), what the bar is judged on (wall or cpu) and what the input is. A case NAME has
# two functions: make_NAME DIR writes its input into DIR, and check_NAME DIR LOG fails
# when the console LOG of swfpull's last run there (or what it left in DIR) is not what
# the input holds. A case whose name starts with "any_" or "crafted_" runs swfpull with
# "/any" in DIR; one whose name starts with "data_" runs the command line on DIR/NAME.dat
# (`swfpull NAME.dat`), and one that starts with "all_" with --all
# (`swfpull --all NAME.dat`). The peer "cat" reads the inputs, "cp" copies them, and
# "unlzma" decodes DIR/movie.lzma with xz: the LZMA data of the movie the case checks, as
# a .lzma file, "sha256" hashes DIR/movie.bin with sha256sum, and "find" finds every file
# below DIR and cats them. The case "tree" runs `swfpull -r -n tree` in DIR.
#
# Write-back of earlier runs' files skews the figures badly: the inputs are synced once
# made, every run gets a fresh output (the last run's output is removed first), and
# sync runs before each timed run. swfpull's peak memory (maximum resident size, as the
# kernel accounts it) must stay within MEMORY_BAR_MIB over every run, and within
# LZMA_MEMORY_BAR_MIB in the cases whose name holds "zws": the LZMA decoder's dictionary
# grows with what the stream gives, to the least of what its header claims, the movie's
# length and 64 MiB; within MANY_MEMORY_BAR_MIB in all_many, whose 800,000 movies are
# each told as they are found and none kept; and within TREE_MEMORY_BAR_MIB in the case
# "tree", whose plan keeps a little of each of its files. Exits 1 when a bar is missed.
#
# Settings (environment): BENCH_CASES (names of the cases to run, default all),
# BENCH_MIB (size of a single input, default 512), BENCH_FILES and BENCH_FILE_KIB (the
# batch: 2000 files of 200 KiB), BENCH_REPS (runs of each command, default 7),
# BENCH_TREE_FILES (the files of the case "tree", default 200000, in folders of 1000),
# BENCH_CRAFTED_MIB (the size of the crafted inputs, default 64; crafted_chains4 is 4 MiB
# always, so that the two rows of chains show how the time grows), BENCH_DIR (where the
# inputs go, default a fresh folder under /tmp), SWFPULL (the program; by default built in
# build-bench as a Release build), BENCH_BEFORE (an earlier build of the program: each
# case then also times it, in turn with the two others, and its row ends with the median
# of the pairs' ratios of swfpull to it, "vs before", or "n/a" where it does not do the
# case; its peak memory is not judged).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/lib.sh"
need cmake ninja-build g++ gcc coreutils mawk strace python3 xz-utils zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev libmd-dev

MIB=${BENCH_MIB:-512}
REPS=${BENCH_REPS:-7}
FILES=${BENCH_FILES:-2000}
FILE_KIB=${BENCH_FILE_KIB:-200}
SIZE=$((MIB * 1024 * 1024))
HALF=$((SIZE / 2))
CRAFTED_MIB=${BENCH_CRAFTED_MIB:-64}
MEMORY_BAR_MIB=8
LZMA_MEMORY_BAR_MIB=80
MANY_MEMORY_BAR_MIB=16
TREE_FILES=${BENCH_TREE_FILES:-200000}
TREE_MEMORY_BAR_MIB=24

#     name    peer bar   by    what the input is
CASES=(
  "zeros  cat  1.15  wall  $MIB MiB, no movie, all zero bytes"
  "effs   cat  1.15  wall  $MIB MiB, no movie, all \"F\" bytes"
  "random cat  1.15  wall  $MIB MiB, no movie, \"MZ\" and random bytes"
  "late   cat  1.15  wall  $MIB MiB of zero bytes, the movie 4 KiB before the end"
  "middle cp   0.90  wall  $MIB MiB of random bytes, a movie in the middle"
  "batch  cp   1.30  wall  $FILES files of $FILE_KIB KiB, a movie in the middle of each"
  "any_zeros   cat  1.30  wall  /any: $MIB MiB, no movie, all zero bytes"
  "any_random  cat  1.30  wall  /any: $MIB MiB, no movie, \"MZ\" and random bytes"
  "any_fws     cat  2.00  wall  /any: $MIB MiB of \"FWS\" repeated, a header every three bytes"
  "any_cws     cat  2.00  wall  /any: $MIB MiB of \"CWS\" repeated, a header every three bytes"
  "any_middle  cp   1.20  wall  /any: a $MIB MiB projector, a CWS movie in the middle, no trailer"
  "crafted_cws cat  4.00  wall  /any: $CRAFTED_MIB MiB of overlapping CWS headers, streams of megabytes"
  "crafted_fws cat  4.00  wall  /any: $CRAFTED_MIB MiB of overlapping FWS headers, tiny tags"
  "crafted_chains4 cat 24.00 wall  /any: 4 MiB of chains of FWS headers 13 bytes apart, each walk within one read"
  "crafted_chains  cat 16.00 wall  /any: $CRAFTED_MIB MiB of chains of FWS headers 13 bytes apart, each walk within one read"
  "data_random cat  1.15  cpu   $MIB MiB, no movie, random bytes searched as data"
  "data_zeros  cat  1.15  cpu   $MIB MiB, no movie, all zero bytes searched as data"
  "all_movies  cp  70.00  wall  --all: 1,000 movies back to back (FWS, CWS, ZWS in turn, 27 MB), each written"
  "any_zws     unlzma 1.30 wall  /any: a projector with a 64 MiB ZWS movie after its image, no trailer"
  "crafted_zws cat   8.00 wall  /any: $CRAFTED_MIB MiB of ZWS headers whose data each decodes 400 MiB of zero bytes"
  "crafted_zws_dense cat 8.00 wall  /any: $CRAFTED_MIB MiB of ZWS headers 13 bytes apart, each starting the decoder"
  "crafted_zws_long cat 300.00 wall /any: $CRAFTED_MIB MiB of ZWS headers whose one long tag each runs a byte short"
  "all_many    cat 900.00 wall  --all -n: 800,000 movies back to back (12.8 MB), each told as it is found"
  "hash_middle sha256 1.60 wall --hash --marker: $MIB MiB of random bytes, a movie in the middle, its SHA-256 as it is written"
  "decompress_cws pyzlib 1.20 wall  -d: a CWS movie of 256 MiB uncompressed, written as FWS"
  "tree   find  2.00  wall  -r: $TREE_FILES files of 52 bytes, no movie, in folders of 1000"
)

# The inputs and what swfpull must make of them.
make_zeros() {
  { printf 'MZ'; head -c $((SIZE - 2)) /dev/zero; } >"$1/zeros.exe"
}
check_zeros() { grep -q "SWF data not found!" "$2"; }

make_effs() {
  { printf 'MZ'; head -c $((SIZE - 2)) /dev/zero | tr '\0' 'F'; } >"$1/effs.exe"
}
check_effs() { grep -q "SWF data not found!" "$2"; }

make_random() {
  { printf 'MZ'; head -c $((SIZE - 2)) /dev/urandom; } >"$1/random.exe"
}
check_random() { grep -q "SWF data not found!" "$2"; }

make_late() {
  {
    printf 'MZ'
    head -c $((SIZE - 2 - 4096)) /dev/zero
    printf 'FWS'
    head -c $((4096 - 3)) /dev/zero
  } >"$1/late.exe"
}
check_late() { grep -q "SWF data found at $((SIZE - 4096))" "$2"; }

# MZ, random bytes, seven zero bytes and "FWS" at offset HALF of SIZE, random bytes.
movie_exe() { # movie_exe SIZE HALF
  printf 'MZ'
  head -c $(($2 - 2 - 7)) /dev/urandom
  head -c 7 /dev/zero
  printf 'FWS'
  head -c $(($1 - $2 - 3)) /dev/urandom
}
make_middle() { movie_exe "$SIZE" "$HALF" >"$1/middle.exe"; }
check_middle() {
  grep -q "SWF data found at $HALF" "$2" && [ "$(stat -c %s "$1/middle.swf")" -eq $((SIZE - HALF)) ]
}

# One executable, repeated by doubling (a dozen processes, not thousands) and cut apart.
make_batch() {
  local unit=$((FILE_KIB * 1024))
  movie_exe "$unit" $((unit / 2)) >"$1/unit"
  local copies=1
  while [ "$copies" -lt "$FILES" ]; do
    cat "$1/unit" "$1/unit" >"$1/unit2"
    mv "$1/unit2" "$1/unit"
    copies=$((copies * 2))
  done
  head -c $((FILES * unit)) "$1/unit" | (cd "$1" && split -b "$unit" -d -a 6 --additional-suffix=.exe - p)
  rm "$1/unit"
}
check_batch() {
  local unit=$((FILE_KIB * 1024))
  [ "$(grep -c "created ($((unit - unit / 2)) bytes)" "$2")" -eq "$FILES" ] &&
    [ "$(find "$1" -name '*.swf' -size "$((unit - unit / 2))c" | wc -l)" -eq "$FILES" ]
}

# The "/any" cases. Movies and crafted files come from the test suite's builders.
movies() { # movies PYTHON-EXPRESSION OUTPUT : writes the bytes the expression gives
  PYTHONPATH="$ROOT/tests/e2e" python3 -c "import movies, os, sys; sys.stdout.buffer.write($1)" >"$2"
}
make_any_zeros() { make_zeros "$1"; }
check_any_zeros() { check_zeros "$@"; }
make_any_random() { make_random "$1"; }
check_any_random() { check_random "$@"; }
make_any_fws() { movies "b'MZ' + (b'FWS' * ($SIZE // 3))[:$SIZE - 2]" "$1/fws.exe"; }
check_any_fws() { grep -q "SWF data not found!" "$2"; }
make_any_cws() { movies "b'MZ' + (b'CWS' * ($SIZE // 3))[:$SIZE - 2]" "$1/cws.exe"; }
check_any_cws() { grep -q "SWF data not found!" "$2"; }
# A small player image, random bytes, at HALF a CWS movie of about 1 MiB (a tag of
# random bytes, so that it does not shrink), random bytes to SIZE.
make_any_middle() {
  movies "movies.player()" "$1/player"
  movies "movies.cws(movies.fws(movies.tag(12, os.urandom(1 << 20)) + movies.END), level=6)" \
    "$1/movie"
  local player movie
  player=$(stat -c %s "$1/player")
  movie=$(stat -c %s "$1/movie")
  {
    cat "$1/player"
    head -c $((HALF - player)) /dev/urandom
    cat "$1/movie"
    head -c $((SIZE - HALF - movie)) /dev/urandom
  } >"$1/projector.exe"
  echo "$movie" >"$WORK/any_middle.movie"
  rm "$1/player" "$1/movie"
}
check_any_middle() {
  grep -q "SWF data found at $HALF" "$2" && grep -q ">> Movie: CWS, version 10" "$2" &&
    [ "$(stat -c %s "$1/projector.swf")" -eq "$(cat "$WORK/any_middle.movie")" ]
}
make_crafted_cws() { movies "movies.crafted_cws($CRAFTED_MIB << 20)" "$1/crafted.exe"; }
check_crafted_cws() { grep -q "SWF data not found!" "$2"; }
make_crafted_fws() { movies "movies.crafted_fws($CRAFTED_MIB << 20)" "$1/crafted.exe"; }
check_crafted_fws() { grep -q "SWF data not found!" "$2"; }
# Chains of 10,000 FWS headers, each walk running over the tags of the headers after it
# in one read: the budget, which every walk is charged, bounds the time.
make_crafted_chains4() { movies "movies.crafted_fws_chains(4 << 20)" "$1/crafted.exe"; }
check_crafted_chains4() { grep -q "SWF data not found!" "$2"; }
make_crafted_chains() { movies "movies.crafted_fws_chains($CRAFTED_MIB << 20)" "$1/crafted.exe"; }
check_crafted_chains() { grep -q "SWF data not found!" "$2"; }

# The command line's cases: data files that are no executable, and a collection.
make_data_random() {
  { printf 'DATA'; head -c $((SIZE - 4)) /dev/urandom; } >"$1/data_random.dat"
}
check_data_random() { grep -q "no movie found" "$2" && ! ls "$1"/*.swf >/dev/null 2>&1; }
make_data_zeros() { head -c "$SIZE" /dev/zero >"$1/data_zeros.dat"; }
check_data_zeros() { check_data_random "$@"; }
make_all_movies() {
  movies "b''.join(movies.sample_movie(i) for i in range(1000))" "$1/all_movies.dat"
}
# Every movie written, each on its own, and nothing else: the movies fill the file.
check_all_movies() {
  [ "$(find "$1" -name 'all_movies.*.swf' | wc -l)" -eq 1000 ] &&
    [ "$(cat "$1"/all_movies.*.swf | wc -c)" -eq "$(stat -c %s "$1/all_movies.dat")" ]
}

# ZWS: a player image, random bytes, a 64 MiB movie (half random bytes as images are,
# half script text) compressed with Python's default dictionary (8 MiB), random bytes.
make_any_zws() {
  movies "movies.player()" "$1/player"
  movies "movies.zws(movies.fws(movies.tag(21, os.urandom(32 << 20)) + movies.tag(12, b'_root.gotoAndPlay(1);\n' * ((32 << 20) // 22)) + movies.END))" \
    "$1/movie"
  movies "movies.zws_alone(open('$1/movie', 'rb').read())" "$1/movie.lzma"
  {
    cat "$1/player"
    head -c $((1 << 20)) /dev/urandom
    cat "$1/movie"
    head -c $((1 << 20)) /dev/urandom
  } >"$1/projector.exe"
  stat -c %s "$1/movie" >"$WORK/any_zws.movie"
  rm "$1/player" "$1/movie"
}
check_any_zws() {
  grep -q ">> Movie: ZWS, version 13" "$2" &&
    [ "$(stat -c %s "$1/projector.swf")" -eq "$(cat "$WORK/any_zws.movie")" ]
}
# Headers whose data decodes to 400 MiB of zero bytes each, under a 4 GiB dictionary
# claim: the budget bounds the time, and the dictionary's cap the memory.
# A CWS movie whose body is 256 MiB: tags of bytes that compress about four to one, as
# a movie's mixed images, sounds and scripts do. The peer inflates the same stream with
# Python's zlib.decompressobj and writes what it gives, as swfpull -d does.
make_decompress_cws() {
  PYTHONPATH="$ROOT/tests/e2e" python3 - "$1/decompress_cws.dat" <<'PY'
import os, random, struct, sys, zlib
import movies
rnd = random.Random(7)
words = [bytes(rnd.choices(b"abcdefghijklmnopqrstuvwxyz", k=rnd.randrange(3, 9))) for _ in range(4096)]
chunk = b" ".join(rnd.choices(words, k=200000))[: (1 << 20) - 6]
body = bytearray(movies.rect(0, 11000, 0, 8000) + struct.pack("<HH", 24 << 8, 1))
tag = movies.tag(12, chunk)
count = ((256 << 20) - len(body) - 2) // len(tag)
length = 8 + len(body) + count * len(tag) + 2
with open(sys.argv[1], "wb") as out:
    out.write(b"CWS\x0a" + struct.pack("<I", length))
    z = zlib.compressobj(6)
    out.write(z.compress(bytes(body)))
    for _ in range(count):
        out.write(z.compress(tag))
    out.write(z.compress(movies.END) + z.flush())
    out.write(movies.trailer(out.tell()))
PY
}
check_decompress_cws() {
  local movie="$1/decompress_cws.swf"
  [ "$(head -c 3 "$movie")" = FWS ] &&
    [ "$(stat -c %s "$movie")" -eq "$(od -An -tu4 -j4 -N4 "$1/decompress_cws.dat" | tr -d ' ')" ]
}

# The command line over a big tree: every file walked, planned before the first write and
# read. The folders are a thousand files each, the files 52 bytes each ("MZ" and zeros).
make_tree() {
  python3 - "$1/tree" "$TREE_FILES" <<'PY'
import os, sys
root, files = sys.argv[1], int(sys.argv[2])
for n in range(files):
    folder = os.path.join(root, "d%04d" % (n // 1000))
    if n % 1000 == 0:
        os.makedirs(folder)
    with open(os.path.join(folder, "f%04d.exe" % (n % 1000)), "wb") as out:
        out.write(b"MZ" + bytes(50))
PY
}
check_tree() { [ "$(tail -n 1 "$2")" = "0 movies found, $TREE_FILES without a movie, 0 failed" ]; }

make_crafted_zws() { movies "movies.crafted_zws($CRAFTED_MIB << 20)" "$1/crafted.exe"; }
check_crafted_zws() { grep -q "SWF data not found!" "$2"; }
make_crafted_zws_dense() { movies "movies.crafted_zws_dense($CRAFTED_MIB << 20)" "$1/crafted.exe"; }
check_crafted_zws_dense() { grep -q "SWF data not found!" "$2"; }
make_crafted_zws_long() { movies "movies.crafted_zws_long($CRAFTED_MIB << 20)" "$1/crafted.exe"; }
check_crafted_zws_long() { grep -q "SWF data not found!" "$2"; }

# The smallest movies there are, 15 and 17 bytes (an End tag; a ShowFrame and End), one
# after the other: every one of them told, none of them held.
make_all_many() {
  python3 -c '
import struct, sys
small = b"FWS\x08" + struct.pack("<I", 15) + b"\x00\x00\x0c\x01\x00" + b"\x00\x00"
shown = b"FWS\x08" + struct.pack("<I", 17) + b"\x00\x00\x0c\x01\x00" + b"\x40\x00\x00\x00"
sys.stdout.buffer.write((small + shown) * 400000)' >"$1/all_many.dat"
}
check_all_many() { grep -q "^800000 movies found, 0 without a movie, 0 failed" "$2"; }

# The "middle" case's input searched by the command line's --marker, the movie written
# with its SHA-256; the peer hashes the same movie with sha256sum.
make_hash_middle() {
  movie_exe "$SIZE" "$HALF" >"$1/hash_middle.dat"
  tail -c +$((HALF + 1)) "$1/hash_middle.dat" >"$1/movie.bin"
}
check_hash_middle() {
  grep -q "sha256 $(sha256sum <"$1/movie.bin" | cut -d" " -f1)\$" "$2" &&
    cmp -s "$1/movie.bin" "$1/hash_middle.swf"
}

# The inputs of the case in DIR: its executables and data files.
inputs() { find "$1" -maxdepth 1 -type f \( -name '*.exe' -o -name '*.dat' \) | sort; }

if [ -z "${SWFPULL:-}" ]; then
  build "$ROOT/build-bench" -DCMAKE_BUILD_TYPE=Release -DSWFPULL_TESTS=OFF >/dev/null
  SWFPULL=$ROOT/build-bench/swfpull
fi
SWFPULL=$(realpath "$SWFPULL")

WORK=$(mktemp -d "${BENCH_DIR:-/tmp}/swfpull-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
avail=$(df -Pk "$WORK" | awk 'NR == 2 { print $4 }')
if [ "$avail" -lt $((SIZE / 1024 * 3)) ]; then
  echo "bench: not enough room in $WORK for an input of $MIB MiB and two copies" >&2
  exit 1
fi

# The helper that runs a command and writes what the kernel accounts to it: rusage OUT
# COMMAND... writes "CPU-MS PEAK-KIB" to OUT (user plus system time in milliseconds, the
# maximum resident size in KiB) and exits with the command's status.
gcc -O2 -Wall -Wextra -Werror -x c -o "$WORK/rusage" - <<'C'
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc < 3) return 125;
  const pid_t pid = fork();
  if (pid < 0) return 125;
  if (pid == 0) {
    execvp(argv[2], argv + 2);
    perror(argv[2]);
    _exit(127);
  }
  int status = 0;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) return 125;
  const double ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  FILE* out = fopen(argv[1], "w");
  if (out == NULL || fprintf(out, "%.3f %ld\n", ms, usage.ru_maxrss) < 0 || fclose(out) != 0)
    return 125;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
C

# timed NAME COMMAND... : runs the command through the helper after a sync, appends its
# wall time in milliseconds to $WORK/NAME.ms, its CPU time in milliseconds to
# $WORK/NAME.cpu and its peak memory in KiB to $WORK/NAME.kib.
timed() {
  local name=$1
  shift
  sync
  local start=$EPOCHREALTIME
  "$WORK/rusage" "$WORK/rusage.out" "$@"
  local end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.3f\n", (e - s) * 1000 }' >>"$WORK/$name.ms"
  local cpu kib
  read -r cpu kib <"$WORK/rusage.out"
  echo "$cpu" >>"$WORK/$name.cpu"
  echo "$kib" >>"$WORK/$name.kib"
}

fresh_tool_output() { rm -f "$1"/*.swf "$1/Report.txt"; }
# tool DIR [WRAPPER...] : swfpull in DIR (with the case's ARGS), with a fresh output. Its
# exit status is not the bench's to judge (the command line's is not 0 when it finds no
# movie): the case's check judges what it said and wrote.
tool() {
  local dir=$1
  shift
  fresh_tool_output "$dir"
  (cd "$dir" && "$@" "$SWFPULL" "${ARGS[@]}" </dev/null >"$WORK/tool.log" 2>&1) || true
}
# before DIR [WRAPPER...] : the same with BENCH_BEFORE, its console in $WORK/before.log.
before() {
  local dir=$1
  shift
  fresh_tool_output "$dir"
  (cd "$dir" && "$@" "$BENCH_BEFORE" "${ARGS[@]}" </dev/null >"$WORK/before.log" 2>&1) || true
}
peer() { # peer KIND DIR [WRAPPER...]
  local kind=$1 dir=$2
  shift 2
  local files
  mapfile -t files < <(inputs "$dir")
  if [ "$kind" = cat ]; then
    "$@" cat "${files[@]}" >/dev/null
  elif [ "$kind" = sha256 ]; then
    "$@" sha256sum "$dir/movie.bin" >/dev/null
  elif [ "$kind" = find ]; then
    "$@" sh -c 'find "$1" -type f -exec cat {} + >/dev/null' sh "$dir"
  elif [ "$kind" = unlzma ]; then
    "$@" xz --format=lzma -dc "$dir/movie.lzma" >/dev/null
  elif [ "$kind" = pyzlib ]; then
    "$@" python3 -c '
import sys, zlib
d = zlib.decompressobj()
with open(sys.argv[1], "rb") as f, open(sys.argv[2], "wb") as out:
    out.write(b"FWS" + f.read(8)[3:])
    for piece in iter(lambda: f.read(1 << 18), b""):
        out.write(d.decompress(piece))
' "${files[0]}" "$WORK/peer.swf"
  else
    rm -rf "$WORK/copy" && mkdir "$WORK/copy"
    "$@" cp "${files[@]}" "$WORK/copy/"
  fi
}

# counted NAME COMMAND... : runs the command under strace and writes the number of system
# calls it made to $WORK/NAME.calls.
counted() {
  local name=$1
  shift
  strace -f -c -o "$WORK/strace.out" "$@"
  awk '$NF == "total" { print $4 }' "$WORK/strace.out" >"$WORK/$name.calls"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

load() { cut -d' ' -f1-3 /proc/loadavg; }

# ratio NAME KIND : the median of the pairs' ratios of case NAME's wall times (KIND ms) or
# CPU times (KIND cpu).
ratio() { paste "$WORK/tool-$1.$2" "$WORK/peer-$1.$2" | awk '{ printf "%.6f\n", $1 / $2 }' | median; }
ratio_before() { paste "$WORK/tool-$1.$2" "$WORK/before-$1.$2" | awk '{ printf "%.6f\n", $1 / $2 }' | median; }

all_cases=$(printf '%s\n' "${CASES[@]}" | awk '{ print $1 }' | tr '\n' ' ')
selected=" ${BENCH_CASES:-$all_cases} "
echo "== $REPS runs of each command, interleaved; load average $(load) on $(nproc) cores"
failed=0
rows=()
for row in "${CASES[@]}"; do
  read -r name kind bar by what <<<"$row"
  [[ $selected == *" $name "* ]] || continue
  ARGS=()
  case $name in
  any_* | crafted_*) ARGS=(/any) ;;
  data_*) ARGS=("$name.dat") ;;
  all_many) ARGS=(--all -n "$name.dat") ;;
  all_*) ARGS=(--all "$name.dat") ;;
  hash_*) ARGS=(--hash --marker "$name.dat") ;;
  decompress_*) ARGS=(-d "$name.dat") ;;
  tree) ARGS=(-r -n tree) ;;
  esac
  dir="$WORK/$name"
  mkdir "$dir"
  "make_$name" "$dir"
  find "$dir" -type f -exec cat {} + >/dev/null # into the page cache
  sync

  for rep in $(seq 1 "$REPS"); do
    # Alternate which goes first, so that neither always runs right after the other.
    if [ $((rep % 2)) -eq 1 ]; then
      tool "$dir" timed "tool-$name"
      peer "$kind" "$dir" timed "peer-$name"
      [ -z "${BENCH_BEFORE:-}" ] || before "$dir" timed "before-$name"
    else
      [ -z "${BENCH_BEFORE:-}" ] || before "$dir" timed "before-$name"
      peer "$kind" "$dir" timed "peer-$name"
      tool "$dir" timed "tool-$name"
    fi
  done
  # The earlier build's verdict on the case, then the last word to swfpull's own run.
  against=""
  if [ -n "${BENCH_BEFORE:-}" ]; then
    before "$dir"
    if "check_$name" "$dir" "$WORK/before.log"; then
      against=$(printf '  vs before: wall %.3f cpu %.3f' "$(ratio_before "$name" ms)" \
        "$(ratio_before "$name" cpu)")
    else
      against="  vs before: n/a (it does not do this case)"
    fi
    tool "$dir"
  fi
  if ! "check_$name" "$dir" "$WORK/tool.log"; then
    echo "bench: swfpull went wrong on $name ($what):" >&2
    tail -n 5 "$WORK/tool.log" >&2
    exit 1
  fi

  # System calls: one more run of each under strace, per MiB of input or per file.
  tool "$dir" counted tool
  peer "$kind" "$dir" counted peer
  tool_calls=$(cat "$WORK/tool.calls")
  peer_calls=$(cat "$WORK/peer.calls")
  if [ "$name" = batch ]; then
    per="file" units=$FILES
  elif [ "$name" = tree ]; then
    per="file" units=$TREE_FILES
  else
    per="MiB" units=$(inputs "$dir" | xargs stat -c %s | awk '{ s += $1 } END { print int(s / 1048576) }')
  fi

  t=$(median <"$WORK/tool-$name.ms")
  p=$(median <"$WORK/peer-$name.ms")
  tcpu=$(median <"$WORK/tool-$name.cpu")
  pcpu=$(median <"$WORK/peer-$name.cpu")
  r=$(ratio "$name" ms)
  rcpu=$(ratio "$name" cpu)
  line=$(awk -v name="$name" -v t="$t" -v p="$p" -v tcpu="$tcpu" -v pcpu="$pcpu" -v r="$r" \
    -v rcpu="$rcpu" -v by="$by" -v bar="$bar" -v peer="$kind" \
    -v tc="$tool_calls" -v pc="$peer_calls" -v u="$units" -v per="$per" 'BEGIN {
    judged = (by == "cpu") ? rcpu : r
    other = (by == "cpu") ? "wall" : "cpu"
    printf "%-15s swfpull %8.1f ms (cpu %8.1f)  %-3s %8.1f ms (cpu %8.1f)  %s ratio %.3f (bar %.2f) %-6s  %s ratio %.3f  calls %7.1f/%s (%s %.1f/%s)\n",
      name, t, tcpu, peer, p, pcpu, by, judged, bar, (judged <= bar) ? "ok" : "MISSED",
      other, (by == "cpu") ? r : rcpu, tc / u, per, peer, pc / u, per
  }')
  line+=$against
  rows+=("$line")
  echo "$line"
  case $line in *MISSED*) failed=1 ;; esac
  rm -rf "$dir" "$WORK/copy"
done

echo "== medians of $REPS runs; ratios are the median of the pairs' ratios, of wall or CPU time as each case's bar is judged; load average $(load)"
printf '%s\n' "${rows[@]}"
# peak_memory LABEL BAR FILES... : the largest peak of FILES against BAR (MiB).
peak_memory() {
  local label=$1 bar=$2
  shift 2
  [ $# -gt 0 ] || return 0
  local peak
  peak=$(cat "$@" | sort -n | tail -n 1)
  awk -v k="$peak" -v bar="$bar" -v label="$label" 'BEGIN {
    m = k / 1024
    printf "peak memory of swfpull%s: %.1f MiB (bar %d MiB) %s\n", label, m, bar, (m <= bar) ? "ok" : "MISSED"
  }'
  [ "$peak" -le $((bar * 1024)) ] || failed=1
}
mapfile -t plain < <(find "$WORK" -maxdepth 1 -name 'tool-*.kib' ! -name '*zws*' ! -name '*many*' ! -name 'tool-tree.kib' | sort)
mapfile -t lzma < <(find "$WORK" -maxdepth 1 -name 'tool-*zws*.kib' | sort)
mapfile -t many < <(find "$WORK" -maxdepth 1 -name 'tool-*many*.kib' | sort)
mapfile -t tree < <(find "$WORK" -maxdepth 1 -name 'tool-tree.kib')
peak_memory "" "$MEMORY_BAR_MIB" "${plain[@]}"
peak_memory " decoding LZMA" "$LZMA_MEMORY_BAR_MIB" "${lzma[@]}"
peak_memory " telling 800,000 movies" "$MANY_MEMORY_BAR_MIB" "${many[@]}"
peak_memory " over a tree of $TREE_FILES files" "$TREE_MEMORY_BAR_MIB" "${tree[@]}"
exit $failed
