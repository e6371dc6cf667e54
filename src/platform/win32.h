// Pieces of the Windows platform that its tests look at directly.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// Length of the character at `p` in the system's code page, as CharNextA walks it:
// a double-byte character counts 2, never running past the terminating zero.
std::size_t SystemCharLength(const char* p);

// A name (UTF-8) as the ANSI calls give it in `codePage`: the code page's best fit for
// a character it lacks, its default character ("?") where it has none. LogName uses
// the code page of the file functions.
std::string LogNameIn(unsigned codePage, const std::string& name);

// The current folder the system keeps for a drive (its letter in upper case) other than
// the current folder's own, as a path such as "D:x" uses it; "" when it keeps none.
using DriveFolderLookup = std::function<std::wstring(wchar_t drive)>;

// The full path, in the "\\?\" form, of `name` as seen from the folder `current` (a full
// path, as the system gives the current folder), built here so that Windows reads no
// name its own way: with that form it drops no trailing dot or space ("x.exe." stays
// itself) and takes no name for a device ("con.exe", "sub\nul" are files). "." and ".."
// are resolved in the text, never above the root (a drive's root, a share); either slash
// separates names. Taken whole: a path already in that form, and a device's name typed
// alone ("NUL", "con"), which stays the device every Windows program takes it for.
// Drive-relative paths ("D:x") start from the drive's current folder (`driveFolder`, or
// the drive's root), rooted ones ("\x") from the current folder's root,
// "\\server\share\x" becomes "\\?\UNC\server\share\x", "\\.\x" is "\\?\x".
std::wstring FullPathOf(std::wstring_view name, std::wstring_view current,
                        const DriveFolderLookup& driveFolder);

// True when `name` is a device's name alone: CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, CONIN$ or CONOUT$, in any letter case, with no folder, extension or trailing dot.
bool IsDeviceName(std::wstring_view name);

// The path a symbolic link's reparse data leads to (its substitute name), as the platform
// gives paths: a `relative` one is taken from the folder of `link` (the link's path as it
// was given) as text ("d\l" to "..\x" gives "d\..\x"), or from its drive's root when it
// starts with a separator; an absolute one loses the system's prefix ("\??\C:\x" gives
// "C:\x", "\??\UNC\server\share\x" gives "\\server\share\x", any other "\??\x" gives
// "\\?\x").
std::wstring LinkTargetPath(std::wstring_view link, std::wstring_view substitute, bool relative);
