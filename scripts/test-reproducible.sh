#!/usr/bin/env bash
# Builds the packages twice, from two copies of the source in different folders, with
# different umasks and time zones, and checks that both builds give the same bytes: the
# Debian package, the Windows zip, and the Linux and Windows programs. The first build is
# the source tree's own Release builds (build and build-win64, which test.sh and
# test-package.sh have made already: only what is out of date is built again); the second,
# of the programs and packages alone, from a copy of the source, the Linux and the Windows
# build side by side.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake ninja-build g++ zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev dpkg-dev file python3 g++-mingw-w64-x86-64 \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64

# The builds take their time stamps from the CHANGELOG, not from the environment.
unset SOURCE_DATE_EPOCH
WORK=$(mktemp -d "${TMPDIR:-/tmp}/swfpull-reproducible.XXXXXX")
at_exit 'rm -rf "$WORK"'

# link_outputs BUILD OUT : links the four files to compare from BUILD and BUILD-win64
# into OUT.
link_outputs() {
  local build=$1 out=$2
  mkdir -p "$out"
  ln -s "$build"/swfpull_*.deb "$build-win64"/swfpull-*-win64.zip "$build/swfpull" \
    "$build-win64/swfpull.exe" "$out/"
}

echo "== First build, in the source tree (umask $(umask), time zone ${TZ:-of the system})"
build "$ROOT/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/build" --target package >/dev/null
build "$ROOT/build-win64" --toolchain "$ROOT/cmake/mingw-w64-x86_64.cmake" \
  -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/build-win64" --target package >/dev/null
FIRST="$WORK/first"
link_outputs "$ROOT/build" "$FIRST"

# The second build's umask differs from the first's, and so does its time zone (UTC+14).
[ "$(umask)" = 0002 ] && UMASK=022 || UMASK=002
echo "== Second build, from a copy of the source in another folder (umask 0$UMASK, time zone Pacific/Kiritimati)"
# The files git knows and those it does not ignore, as they are in the working tree.
COPY="$WORK/another/swfpull-source"
mkdir -p "$COPY"
(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 tar -cf - --no-recursion --ignore-failed-read) | tar -xf - -C "$COPY"
# second_build BUILD [CMAKE-ARGS...] : the program and the package of the copy, in BUILD.
second_build() {
  local build=$1
  shift
  cmake -S "$COPY" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSWFPULL_TESTS=OFF "$@" &&
    cmake --build "$build" -j "$JOBS" --target package
}
B="$WORK/b"
export TZ=Pacific/Kiritimati
(umask "$UMASK" && second_build "$B" >"$WORK/linux.log" 2>&1) &
linux=$!
(umask "$UMASK" && second_build "$B-win64" --toolchain "$COPY/cmake/mingw-w64-x86_64.cmake" \
  >"$WORK/windows.log" 2>&1) &
windows=$!
failed=0
wait "$linux" || { cat "$WORK/linux.log"; failed=1; }
wait "$windows" || { cat "$WORK/windows.log"; failed=1; }
unset TZ
[ "$failed" -eq 0 ] || {
  echo "test-reproducible: the second build failed" >&2
  exit 1
}
link_outputs "$B" "$WORK/b/out"

echo "== Comparing"
echo "first build:"
(cd "$FIRST" && sha256sum -- *)
echo "second build:"
(cd "$WORK/b/out" && sha256sum -- *)
differ=0
for file in "$FIRST"/*; do
  name=$(basename "$file")
  if ! cmp "$file" "$WORK/b/out/$name"; then
    differ=1
    case $name in
      *.deb) diff <(dpkg-deb -c "$file") <(dpkg-deb -c "$WORK/b/out/$name") || true ;;
      *.zip) diff <(zipinfo -v "$file") <(zipinfo -v "$WORK/b/out/$name") || true ;;
    esac
  fi
done
[ "$differ" -eq 0 ] || {
  echo "test-reproducible: the two builds differ" >&2
  exit 1
}
echo "test-reproducible: both builds gave the same bytes"
