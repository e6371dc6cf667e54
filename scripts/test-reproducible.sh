#!/usr/bin/env bash
# Builds the packages twice, from two copies of the source in different folders, one after
# the other with different umasks and time zones, and checks that both builds give the
# same bytes: the Debian package, the Windows zip, and the Linux and Windows programs.
# Release builds of the programs and packages only, no tests.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake g++ zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev libmd-dev dpkg-dev file python3 g++-mingw-w64-x86-64 \
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64

# The builds take their time stamps from the CHANGELOG, not from the environment.
unset SOURCE_DATE_EPOCH
WORK=$(mktemp -d "${TMPDIR:-/tmp}/swfpull-reproducible.XXXXXX")
at_exit 'rm -rf "$WORK"'

# package_build SOURCE BUILD : both packages of SOURCE, built in BUILD and BUILD-win64;
# the four files to compare are linked into BUILD/out.
package_build() {
  local source=$1 build=$2
  cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSWFPULL_TESTS=OFF >/dev/null
  cmake --build "$build" -j "$JOBS" --target package >/dev/null
  cmake -S "$source" -B "$build-win64" --toolchain "$source/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DSWFPULL_TESTS=OFF >/dev/null
  cmake --build "$build-win64" -j "$JOBS" --target package >/dev/null
  mkdir -p "$build/out"
  ln -s "$build"/swfpull_*.deb "$build-win64"/swfpull-*-win64.zip "$build/swfpull" \
    "$build-win64/swfpull.exe" "$build/out/"
}

echo "== First build, in the source tree"
rm -rf "$ROOT/build-reproducible" "$ROOT/build-reproducible-win64"
(umask 022 && TZ=UTC package_build "$ROOT" "$ROOT/build-reproducible")

echo "== Second build, from a copy of the source in another folder"
# The files git knows and those it does not ignore, as they are in the working tree.
COPY="$WORK/another/swfpull-source"
mkdir -p "$COPY"
(cd "$ROOT" && git ls-files -z --cached --others --exclude-standard |
  xargs -0 tar -cf - --no-recursion --ignore-failed-read) | tar -xf - -C "$COPY"
(umask 002 && TZ=Pacific/Kiritimati package_build "$COPY" "$WORK/b")

echo "== Comparing"
echo "first build:"
(cd "$ROOT/build-reproducible/out" && sha256sum -- *)
echo "second build:"
(cd "$WORK/b/out" && sha256sum -- *)
differ=0
for file in "$ROOT/build-reproducible/out"/*; do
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
