#!/usr/bin/env bash
# Builds the Windows program with mingw-w64 and runs its unit tests and the end-to-end
# suite under Wine, in a Wine prefix of its own under the build folder.
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
need cmake ninja-build g++-mingw-w64-x86-64 g++-mingw-w64-x86-64-posix googletest python3 wine wine64 \
  libz-mingw-w64-dev binutils-mingw-w64-x86-64

BUILD="$ROOT/build-win64"
echo "== Windows build (mingw-w64)"
build "$BUILD" --toolchain "$ROOT/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DSWFPULL_TESTS=ON

# zlib and the C++ runtime are linked in: the program needs no DLL beyond Windows' own.
dlls=$(x86_64-w64-mingw32-objdump -p "$BUILD/swfpull.exe" | sed -n 's/^\tDLL Name: //p' | sort -u)
echo "swfpull.exe imports: $(echo $dlls)"
for dll in $dlls; do
  case "${dll,,}" in
    kernel32.dll | user32.dll | msvcrt.dll | advapi32.dll) ;;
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

wine_start "$BUILD"

echo "== Windows unit tests (Wine)"
wine "$BUILD/tests/unit_tests.exe" </dev/null
# Once more under a double-byte code page (932), where the command line's walk shows.
LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8 \
  wine "$BUILD/tests/unit_tests.exe" --gtest_filter='Win32CommandLine.*' </dev/null

echo "== Windows end to end (Wine)"
cd "$ROOT"
SWFPULL_PROGRAM="wine $BUILD/swfpull.exe" \
  python3 -m unittest discover -s "$ROOT/tests/e2e" -p 'test_*.py' -v </dev/null
