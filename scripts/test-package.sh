#!/usr/bin/env bash
# Builds the packages and tries them as a user would. The Debian package is checked with
# lintian, installed with apt-get, run from the PATH and removed without a trace; the
# Windows zip is unpacked and its program run under Wine. Each packaged program must
# write the same movies and the same report as the program of the build.
#
# An swfpull package that was installed before is saved first (dpkg-repack) and put back at
# the end, whatever the outcome: the machine's packages are left as they were found.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake g++ python3 zlib1g-dev libcli11-dev nlohmann-json3-dev lzma-dev libmd-dev dpkg-dev file lintian groff man-db unzip \
  g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix libz-mingw-w64-dev binutils-mingw-w64-x86-64 \
  wine wine64

BUILD="$ROOT/build"
BUILD_WIN="$ROOT/build-win64"
WORK=$(mktemp -d)
at_exit 'rm -rf "$WORK"'

fail() {
  echo "test-package: $*" >&2
  exit 1
}

# same_lines NAME EXPECTED ACTUAL : the two texts must be equal; the diff shows otherwise.
same_lines() {
  diff -u --label "$1 expected" --label "$1 found" <(printf '%s\n' "$2") <(printf '%s\n' "$3") ||
    fail "$1 differ"
}

# A report with the tick count masked, the one part that changes from run to run.
masked_report() {
  sed 's/^-- Done ([0-9]* ticks)/-- Done (N ticks)/' "$1/Report.txt"
}

# demo_run DIR PROGRAM... : writes the demo executables into DIR, runs PROGRAM there with
# no standard input, and checks the movies it wrote and its report against the console.
demo_run() {
  local dir=$1
  shift
  "$BUILD/demo/make_demo" "$dir" >/dev/null
  (cd "$dir" && "$@" </dev/null >console.txt) || fail "$* exited with status $?"
  "$BUILD/demo/make_demo" check "$dir" || fail "$* wrote a wrong movie in $dir"
  for movie in intro.swf flash5.swf; do
    [ -f "$dir/$movie" ] || fail "$* wrote no $movie"
  done
  cmp "$dir/console.txt" "$dir/Report.txt" || fail "$*: Report.txt is not what the console showed"
}

# A gzip member made with -n: no file name (flag 8) and a zero time in its header.
check_gzip_n() {
  local header
  header=$(od -An -tx1 -j3 -N5 "$1" | tr -d ' \n')
  [ "$header" = "0000000000" ] || fail "$1 holds a name or a time (flags and time: $header)"
}

echo "== Manual page"
warnings=$(groff -man -ww -z "$ROOT/doc/swfpull.1" 2>&1)
[ -z "$warnings" ] || fail "groff warns about doc/swfpull.1:"$'\n'"$warnings"
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$ROOT/doc/swfpull.1" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man warns about doc/swfpull.1:"$'\n'"$warnings"

echo "== Debian package"
build "$BUILD" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD" --target package
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
DEB="$BUILD/swfpull_${VERSION}_$(dpkg --print-architecture).deb"
[ -f "$DEB" ] || fail "no package $DEB"
[ "$(dpkg-parsechangelog -l "$ROOT/CHANGELOG" -S Version)" = "$VERSION" ] ||
  fail "CHANGELOG's latest entry is not version $VERSION"

dpkg-deb -c "$DEB"
same_lines "the package's files" "./
./usr/
./usr/bin/
./usr/bin/swfpull
./usr/share/
./usr/share/doc/
./usr/share/doc/swfpull/
./usr/share/doc/swfpull/README.md
./usr/share/doc/swfpull/changelog.gz
./usr/share/doc/swfpull/copyright
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/swfpull.1.gz" "$(dpkg-deb -c "$DEB" | awk '{print $6}' | sort)"
for field in Package:swfpull Version:"$VERSION" Section:utils; do
  [ "$(dpkg-deb -f "$DEB" "${field%%:*}")" = "${field#*:}" ] || fail "the package's ${field%%:*} is not ${field#*:}"
done
dpkg-deb -f "$DEB" Depends | grep -q '^libc6 ' || fail "Depends does not name the C library"

dpkg-deb -x "$DEB" "$WORK/deb"
DOC="$WORK/deb/usr/share/doc/swfpull"
cmp "$ROOT/LICENSE" "$DOC/copyright" || fail "the copyright file is not the license"
for pair in "$DOC/changelog.gz:$ROOT/CHANGELOG" "$WORK/deb/usr/share/man/man1/swfpull.1.gz:$ROOT/doc/swfpull.1"; do
  check_gzip_n "${pair%%:*}"
  zcat "${pair%%:*}" | cmp - "${pair#*:}" || fail "${pair%%:*} is not ${pair#*:}"
done

# Every file belongs to root and has mode 0755 or 0644, whatever the umask of the build.
odd=$(dpkg-deb -c "$DEB" | awk '$2 != "root/root" || ($1 != "drwxr-xr-x" && $1 != "-rwxr-xr-x" && $1 != "-rw-r--r--")')
[ -z "$odd" ] || fail "files with another owner or mode in the package:"$'\n'"$odd"

echo "== lintian"
lintian --fail-on error --display-info "$DEB" 2>&1 | tee "$WORK/lintian.txt" ||
  fail "lintian reports an error"
! grep -q 'hardening' "$WORK/lintian.txt" || fail "lintian notes a hardening flag missing"
# And the build's flags ask for the fortified C library.
# (The core's compile flags: in flags.make from make, in the core's blocks of build.ninja
# from ninja.)
if [ -f "$BUILD/CMakeFiles/swfcore.dir/flags.make" ]; then
  core_flags=$(cat "$BUILD/CMakeFiles/swfcore.dir/flags.make")
else
  core_flags=$(awk '/^build CMakeFiles\/swfcore\.dir\//, /^$/' "$BUILD/build.ninja")
fi
grep -q -- '-D_FORTIFY_SOURCE=2' <<<"$core_flags" || fail "the core is not built with -D_FORTIFY_SOURCE=2"

# Installing and removing a system-wide package: one such test at a time on this machine.
exec 9>"${TMPDIR:-/tmp}/swfpull-package-test.lock"
flock -w 1800 9 || fail "another package test holds the lock"
APT=($SUDO env DEBIAN_FRONTEND=noninteractive apt-get -q -y -o DPkg::Lock::Timeout=600)

# restore_package : removes the package of the test and installs the one saved before it,
# if any, marked as installed by hand or automatically as it was.
SAVED=""
SAVED_AUTO=""
restore_package() {
  "${APT[@]}" purge swfpull >/dev/null 2>&1 || true
  [ -n "$SAVED" ] || return 0
  echo "== Installing the swfpull package that was there before the test again"
  if "${APT[@]}" install "$SAVED" >/dev/null; then
    [ -z "$SAVED_AUTO" ] || $SUDO apt-mark auto swfpull >/dev/null
    dpkg-query -W swfpull
  else
    cp "$SAVED" "$BUILD/"
    echo "test-package: could not install the saved package again; it is $BUILD/$(basename "$SAVED")" >&2
  fi
}

if [ "$(dpkg-query -W -f '${Status}' swfpull 2>/dev/null)" = "install ok installed" ]; then
  echo "== Saving the installed swfpull package $(dpkg-query -W -f '${Version}' swfpull)"
  need dpkg-repack
  mkdir "$WORK/saved"
  (cd "$WORK/saved" && $SUDO dpkg-repack swfpull)
  SAVED=$(echo "$WORK"/saved/swfpull_*.deb)
  [ -f "$SAVED" ] || fail "dpkg-repack wrote no package"
  SAVED_AUTO=$(apt-mark showauto swfpull)
  # (Put back at exit from here on, whatever happens.)
  at_exit restore_package
  "${APT[@]}" purge swfpull
else
  at_exit restore_package
fi

echo "== Installing the package"
"${APT[@]}" install "$DEB"
[ "$(command -v swfpull)" = /usr/bin/swfpull ] ||
  fail "swfpull from the PATH is $(command -v swfpull), not the package's /usr/bin/swfpull"
demo_run "$WORK/installed" swfpull
demo_run "$WORK/built" "$BUILD/swfpull"
[ "$(masked_report "$WORK/installed")" = "$(masked_report "$WORK/built")" ] ||
  fail "the installed program's report differs from the built program's"
[ "$(man -w swfpull)" = /usr/share/man/man1/swfpull.1.gz ] || fail "man -w swfpull: $(man -w swfpull)"

echo "== Removing the package"
# The package's own files, and its own folders (those that carry its name); shared
# folders such as /usr/bin stay.
owned=()
while IFS= read -r path; do
  if [ ! -d "$path" ] || [[ "$path" == *swfpull* ]]; then owned+=("$path"); fi
done < <(dpkg -L swfpull)
[ ${#owned[@]} -ge 5 ] || fail "dpkg -L swfpull lists only: ${owned[*]}"
"${APT[@]}" purge swfpull
! dpkg -s swfpull >/dev/null 2>&1 || fail "swfpull is still installed"
for path in "${owned[@]}"; do
  if [ -e "$path" ] || [ -L "$path" ]; then fail "$path is left after the removal"; fi
done
echo "removed: ${#owned[@]} files and folders of the package are gone"

echo "== Windows zip"
build "$BUILD_WIN" --toolchain "$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
cmake --build "$BUILD_WIN" --target package
NAME="swfpull-$VERSION-win64"
ZIP="$BUILD_WIN/$NAME.zip"
[ -f "$ZIP" ] || fail "no zip $ZIP"
unzip -l "$ZIP"
CMD="Extract every movie here.cmd"
same_lines "the zip's entries" "$NAME/$CMD
$NAME/LICENSE.txt
$NAME/README.txt
$NAME/swfpull.exe" "$(unzip -Z1 "$ZIP" | grep -v '/$' | LC_ALL=C sort)"
unzip -q "$ZIP" -d "$WORK/zip"
# The texts with CR LF line ends, so that Notepad shows them right, and the command file
# with them, so that cmd reads it right (the end-to-end suite runs it under Wine).
for pair in doc/README-windows.txt:README.txt LICENSE:LICENSE.txt "src/windows/$CMD:$CMD"; do
  sed 's/$/\r/' "$ROOT/${pair%%:*}" | cmp - "$WORK/zip/$NAME/${pair#*:}" ||
    fail "${pair#*:} is not ${pair%%:*} with CR LF line ends"
done

wine_start "$BUILD_WIN"
demo_run "$WORK/windows" wine "$WORK/zip/$NAME/swfpull.exe"
[ "$(masked_report "$WORK/windows")" = "$(masked_report "$WORK/built")" ] ||
  fail "the zip's program's report differs from the Linux program's"
echo "test-package: the package and the zip install, run and remove as they should"
