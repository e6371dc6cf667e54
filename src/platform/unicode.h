// Names between the platform interface's 8-bit strings and the UTF-16 of Windows.
// The 8-bit form is UTF-8, generalised so that an unpaired UTF-16 surrogate (which a
// damaged file system can hold) is written as the three bytes its value would take
// (WTF-8): every UTF-16 name has one 8-bit form and comes back from it unchanged.
#pragma once

#include <string>
#include <string_view>

// One character of generalised UTF-8 at `text[i]`: when the bytes there form a whole one
// (ASCII, or a lead byte and its continuations, neither overlong nor past U+10FFFF, a
// three-byte surrogate included), its length and code point; otherwise Whole is false
// and Length the longest start of a well-formed character there (at least 1), which a
// reader takes as one piece that is no character.
struct Utf8Char {
  std::size_t Length = 1;
  char32_t Point = 0;
  bool Whole = false;
};
Utf8Char Utf8CharAt(std::string_view text, std::size_t i);

// The UTF-16 form of `text`. False when `text` is not (generalised) UTF-8: a byte that
// cannot start or continue a character, an overlong form, a value past U+10FFFF, a
// character cut short, or a surrogate pair written as two three-byte halves. Each such
// piece becomes U+FFFD in `wide`, so that a text can still be shown; a name that fails
// must not be used, since it names no file.
bool Utf8ToUtf16(std::string_view text, std::u16string& wide);

// The generalised UTF-8 form of `wide`: pairs of surrogates as one four-byte character,
// an unpaired surrogate as three bytes. Never fails.
std::string Utf16ToUtf8(std::u16string_view wide);
