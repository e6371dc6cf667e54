// Names as the command line shows them: to people, in lines that a name must not be
// able to disturb; and in JSON, where every record must parse and every name stay its own.
#pragma once

#include <string>

// Names are Windows' (UTF-16, shown from their UTF-8 form) or POSIX bytes.
#if defined(_WIN32)
constexpr bool WideNames = true;
#else
constexpr bool WideNames = false;
#endif

// `name` as a line for people shows it: as it is, unless it holds a control character
// (C0, DEL, C1) or bytes that are no UTF-8; then between single quotes with those escaped
// (`'bad\x1b[2J.exe'`, `'two\nlines.exe'`), a quote and a backslash escaped too, the way
// `ls` quotes on a terminal. With `wide` (Windows), a three-byte form of a UTF-16
// surrogate (a name's unpaired surrogate) is shown as that surrogate's escape (`\ud800`).
std::string ShownName(const std::string& name, bool wide);

// `name` as a JSON string's value: valid Unicode, where each byte that is no part of a
// UTF-8 character (with `wide`, each unpaired surrogate) is U+FFFD. `lossy` tells whether
// that lost anything.
std::string UnicodeName(const std::string& name, bool wide, bool& lossy);

// The exact name, for JSON's `path_bytes` and `output_bytes`, in base64: the name's bytes
// on POSIX; with `wide`, its UTF-16LE code units.
std::string NameBytes(const std::string& name, bool wide);

// Base64 (RFC 4648, with padding).
std::string Base64(const std::string& bytes);

// `name` as a line for people shows it, on this system.
inline std::string Shown(const std::string& name) {
  return ShownName(name, WideNames);
}
