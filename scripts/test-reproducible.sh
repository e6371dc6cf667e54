#!/usr/bin/env bash
# Builds the packages twice, from two copies of the source in different folders, with
# different umasks and time zones, and checks that both builds give the same bytes: the
# Debian package, the Windows zip, and the Linux and Windows programs. The first build is
# the source tree's own Release builds (build and build-win64, which test.sh and
# test-package.sh have made already: only what is out of date is built again); the second,
# of the programs and packages alone, from a copy of the source in build-reproducible, the
# Linux and the Windows build side by side.
#
#   test-reproducible.sh                 both builds, and the comparison
#   test-reproducible.sh --second-only   the second build alone, afresh
#   test-reproducible.sh --second-built  the first build and the comparison, with the
#                                        second build that --second-only has just made
#                                        (test.sh makes it while the other steps run)
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake ninja-build g++ zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev libmd-dev dpkg-dev file python3 g++-mingw-w64-x86-64 \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64

# The builds take their time stamps from the CHANGELOG, not from the environment.
unset SOURCE_DATE_EPOCH
SECOND="$ROOT/build-reproducible"
B="$SECOND/b"

# link_outputs BUILD OUT : links the four files to compare from BUILD and BUILD-win64
# into OUT.
link_outputs() {
  local build=$1 out=$2
  rm -rf "$out"
  mkdir -p "$out"
  ln -s "$build"/swfpull_*.deb "$build-win64"/swfpull-*-win64.zip "$build/swfpull" \
    "$build-win64/swfpull.exe" "$out/"
}

# second_build : the second build, afresh, in SECOND. Its umask differs from the first's
# (this script's), and so does its time zone (UTC+14).
second_build() {
  local umask_second=002 failed=0
  [ "$(umask)" != 0002 ] || umask_second=022
  echo "== Second build, from a copy of the source in another folder (umask 0$umask_second, time zone Pacific/Kiritimati)"
  rm -rf "$SECOND"
  # The files git knows and those it does not ignore, as they are in the working tree.
  local copy="$SECOND/another/swfpull-source"
  mkdir -p "$copy"
  (cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
    xargs -0 tar -cf - --no-recursion --ignore-failed-read) | tar -xf - -C "$copy"
  # package BUILD [CMAKE-ARGS...] : the program and the package of the copy, in BUILD.
  package() {
    local build=$1
    shift
    umask "$umask_second"
    export TZ=Pacific/Kiritimati
    cmake -S "$copy" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSWFPULL_TESTS=OFF "$@" &&
      cmake --build "$build" -j "$JOBS" --target package
  }
  (package "$B") >"$SECOND/linux.log" 2>&1 &
  local linux=$!
  (package "$B-win64" --toolchain "$copy/cmake/mingw-w64-x86_64.cmake") >"$SECOND/windows.log" 2>&1 &
  local windows=$!
  wait "$linux" || { cat "$SECOND/linux.log"; failed=1; }
  wait "$windows" || { cat "$SECOND/windows.log"; failed=1; }
  [ "$failed" -eq 0 ] || {
    echo "test-reproducible: the second build failed" >&2
    exit 1
  }
  link_outputs "$B" "$SECOND/out"
}

case ${1:-} in
  --second-only)
    second_build
    exit 0
    ;;
  --second-built)
    [ -d "$SECOND/out" ] || {
      echo "test-reproducible: no second build in $SECOND" >&2
      exit 1
    }
    ;;
  "") second_build ;;
  *)
    echo "usage: test-reproducible.sh [--second-only | --second-built]" >&2
    exit 2
    ;;
esac

echo "== First build, in the source tree (umask $(umask), time zone ${TZ:-of the system})"
build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/build" --target package >/dev/null
build "$ROOT/build-win64" --toolchain "$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/build-win64" --target package >/dev/null
FIRST="$ROOT/build/reproducible-out"
link_outputs "$ROOT/build" "$FIRST"

echo "== Comparing"
echo "first build:"
(cd "$FIRST" && sha256sum -- *)
echo "second build:"
(cd "$SECOND/out" && sha256sum -- *)
differ=0
for file in "$FIRST"/*; do
  name=$(basename "$file")
  if ! cmp "$file" "$SECOND/out/$name"; then
    differ=1
    case $name in
      *.deb) diff <(dpkg-deb -c "$file") <(dpkg-deb -c "$SECOND/out/$name") || true ;;
      *.zip) diff <(zipinfo -v "$file") <(zipinfo -v "$SECOND/out/$name") || true ;;
    esac
  fi
done
[ "$differ" -eq 0 ] || {
  echo "test-reproducible: the two builds differ" >&2
  exit 1
}
echo "test-reproducible: both builds gave the same bytes"
