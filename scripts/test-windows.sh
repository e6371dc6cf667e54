#!/usr/bin/env bash
# Builds the Windows program with mingw-w64, checks what its header and resources declare,
# and runs its unit tests and the end-to-end suite under Wine, in a Wine prefix of its own
# under the build folder.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need libcli11-dev nlohmann-json3-dev lzma-dev cmake ninja-build bsdutils g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix googletest python3 wine wine64 \
  libz-mingw-w64-dev binutils-mingw-w64-x86-64

BUILD="$ROOT/build-win64"
echo "== Windows build (mingw-w64)"
build "$BUILD" --toolchain "$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DSWFPULL_TESTS=ON
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")

# zlib and the C++ runtime are linked in: the program needs no DLL beyond Windows' own.
dlls=$(x86_64-w64-mingw32-objdump -p "$BUILD/swfpull.exe" | sed -n 's/^\tDLL Name: //p' | sort -u)
echo "swfpull.exe imports: $(echo $dlls)"
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | msvcrt.dll | advapi32.dll | bcrypt.dll | shell32.dll | ole32.dll) ;;
    *) echo "swfpull.exe needs $dll, which Windows does not have" >&2; exit 1 ;;
  esac
done

# ASLR (high-entropy too) and DEP.
header=$(x86_64-w64-mingw32-objdump -p "$BUILD/swfpull.exe")
for flag in HIGH_ENTROPY_VA DYNAMIC_BASE NX_COMPAT; do
  grep -q "^[[:space:]]*$flag\$" <<<"$header" || {
    echo "swfpull.exe's DllCharacteristics lack $flag" >&2
    exit 1
  }
done

# The version resource and the application manifest, as windres reads them back.
resources=$(x86_64-w64-mingw32-windres -i "$BUILD/swfpull.exe" -O rc)
IFS=. read -r major minor patch <<<"$VERSION"
for line in "FILEVERSION $major, $minor, $patch, 0" "PRODUCTVERSION $major, $minor, $patch, 0" \
  'VALUE "ProductName", "swfpull"' "VALUE \"FileVersion\", \"$VERSION\"" \
  "VALUE \"ProductVersion\", \"$VERSION\"" 'VALUE "FileDescription", "swfpull: ' \
  'VALUE "LegalCopyright", "Copyright (c) ' 'MIT License.' '1 24 /* RT_MANIFEST */' \
  'level=""asInvoker""' '<longPathAware xmlns=""http://schemas.microsoft.com/SMI/2016/WindowsSettings"">true</longPathAware>' \
  '{e2011457-1546-43c5-a5fe-008deee3d3f0}' '{35138b9a-5d96-4fbd-8e2d-a2440225f93a}' \
  '{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}' '{1f676c76-80e1-4239-95bb-83d0f6d0da78}' \
  '{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}'; do
  grep -qF "$line" <<<"$resources" || {
    echo "swfpull.exe's resources lack: $line" >&2
    exit 1
  }
done
echo "swfpull.exe: ASLR, high-entropy ASLR and DEP; version $VERSION and the manifest in its resources"

# Wine holds file names of any characters only in a UTF-8 locale; its code page is then
# 1252, which the tests of names expect.
export LC_ALL=C.UTF-8

wine_start "$BUILD"

echo "== Windows unit tests (Wine)"
# In shards (GoogleTest's), twice as many as there are cores, as many at once as there are
# cores (a few tests take most of the time: smaller shards share them out more evenly),
# each with its output kept aside and shown if it fails. The arguments (which the tests
# pass over) are for the splitting of the command line.
SHARDS=$((JOBS * 2))
for ((shard = 0; shard < SHARDS; shard++)); do
  pool "$JOBS" "$shard" env GTEST_TOTAL_SHARDS=$SHARDS GTEST_SHARD_INDEX=$shard \
    wine "$BUILD/tests/unit_tests.exe" '日本のゲーム.exe' 'C:\My Games\café 🎮.exe' 'a\"b \' \
    </dev/null >"$BUILD/unit-$shard.log" 2>&1
done
pool_wait
for shard in "${POOL_FAILED[@]}"; do
  cat "$BUILD/unit-$shard.log"
  echo "the unit tests' shard $((shard + 1)) of $SHARDS failed" >&2
done
[ ${#POOL_FAILED[@]} -eq 0 ] || exit 1
for ((shard = 0; shard < SHARDS; shard++)); do
  echo "shard $((shard + 1)) of $SHARDS: $(grep -a '^\[  PASSED  \]' "$BUILD/unit-$shard.log" | tr -d '\r')"
done
# Once more under a double-byte code page (932), where the command line's walk shows.
LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 \
  wine "$BUILD/tests/unit_tests.exe" --gtest_filter='Win32CommandLine.*' </dev/null
# Once more on a terminal, which Wine makes the program's console: the text goes through
# the wide console calls. (script gives the terminal; its screen output is kept aside.)
if ! SWFPULL_EXPECT_CONSOLE=1 script -qec "wine '$BUILD/tests/unit_tests.exe' \
    --gtest_filter='Win32Text.*'" /dev/null </dev/null >"$BUILD/console-tests.log" 2>&1; then
  tr -d '\033' <"$BUILD/console-tests.log" | tail -40
  echo "the console tests failed" >&2
  exit 1
fi
echo "console tests passed"

echo "== Windows end to end (Wine)"
cd "$ROOT"
# The JSON records are parsed by nlohmann/json's parser too: the Linux build's checker.
if [ -x "$ROOT/build/tests/json_check" ]; then export SWFPULL_JSON_CHECK="$ROOT/build/tests/json_check"; fi
# As many tests at once as there are cores, all in the one Wine server.
SWFPULL_PROGRAM="wine $BUILD/swfpull.exe" \
  python3 "$ROOT/tests/e2e/runner.py" -j "$JOBS" --times "$BUILD/e2e-times.json" </dev/null
