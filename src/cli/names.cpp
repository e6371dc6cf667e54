/*
 * Turns file names, which may hold any bytes, into text fit for a terminal or for JSON. ShownName
 * and UnicodeName both walk the name with PieceAt, which yields one whole character or one stray
 * byte at a time, so they agree on what counts as broken. NameBytes goes round that walk and
 * encodes the name itself through Base64, for the cases where UnicodeName had to replace
 * something.
 */
#include "names.h"

#include <cstdint>

#include "unicode.h"

namespace {

// One piece of a name: a whole UTF-8 character (with its code point), or a byte that is
// no part of one.
struct Piece {
  // One by default, so that a loop adding Length moves on even over a broken byte.
  std::size_t Length = 1;
  std::uint32_t Point = 0;
  bool Character = false;
  bool Surrogate = false; // the three-byte form of a UTF-16 surrogate
};

Piece PieceAt(const std::string& name, std::size_t i) {
  const Utf8Char character = Utf8CharAt(name, i);
  Piece piece;
  if (!character.Whole) return piece; // each byte of a broken character on its own
  piece.Length = character.Length;
  piece.Point = character.Point;
  piece.Surrogate = piece.Point >= 0xD800 && piece.Point <= 0xDFFF;
  // A surrogate keeps its length and code point but does not count as a character, so callers
  // replace or escape it as one piece.
  piece.Character = !piece.Surrogate;
  return piece;
}

// A character that would act on a terminal rather than show: C0, DEL, C1.
bool IsControl(std::uint32_t point) {
  return point < 0x20 || (point >= 0x7F && point <= 0x9F);
}

const char Hex[] = "0123456789abcdef";

} // namespace

std::string ShownName(const std::string& name, bool wide) {
  // The first pass only decides whether quoting is needed. A quote or backslash alone does not
  // call for it: it's.exe comes back unchanged.
  bool plain = true;
  for (std::size_t i = 0; i < name.size() && plain;) {
    const Piece piece = PieceAt(name, i);
    if (!piece.Character || IsControl(piece.Point)) plain = false;
    i += piece.Length;
  }
  if (plain) return name;
  std::string shown = "'";
  for (std::size_t i = 0; i < name.size();) {
    const Piece piece = PieceAt(name, i);
    if (piece.Surrogate && wide) {
      shown += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4)
        shown += Hex[(piece.Point >> shift) & 0xF];
    } else if (!piece.Character || IsControl(piece.Point)) {
      const std::uint32_t p = piece.Point;
      if (piece.Character && p == '\n') {
        shown += "\\n";
      } else if (piece.Character && p == '\t') {
        shown += "\\t";
      } else if (piece.Character && p == '\r') {
        shown += "\\r";
      } else {
        // Escapes every byte of the piece, as a control character can take two: U+0085 is shown as
        // \xc2\x85.
        for (std::size_t k = 0; k < piece.Length; ++k) {
          const auto byte = static_cast<unsigned char>(name[i + k]);
          shown += "\\x";
          shown += Hex[byte >> 4];
          shown += Hex[byte & 0xF];
        }
      }
    } else if (name[i] == '\'' || name[i] == '\\') {
      shown += '\\';
      shown += name[i];
    } else {
      shown.append(name, i, piece.Length);
    }
    i += piece.Length;
  }
  return shown + "'";
}

std::string UnicodeName(const std::string& name, bool wide, bool& lossy) {
  (void)wide; // an unpaired surrogate is no character on either system
  lossy = false;
  std::string text;
  for (std::size_t i = 0; i < name.size();) {
    const Piece piece = PieceAt(name, i);
    if (piece.Character) {
      text.append(name, i, piece.Length);
    } else {
      // One replacement for each piece: a stray byte gives one, and so does a three-byte
      // surrogate.
      text += "\xEF\xBF\xBD"; // U+FFFD
      lossy = true;
    }
    i += piece.Length;
  }
  return text;
}

std::string NameBytes(const std::string& name, bool wide) {
  if (!wide) return Base64(name);
  std::u16string units;
  Utf8ToUtf16(name, units);
  std::string bytes;
  for (char16_t unit : units) {
    // Low byte first: "A" becomes 41 00, which Base64 gives as "QQA=".
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  return Base64(bytes);
}

std::string Base64(const std::string& bytes) {
  static const char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  // Three bytes make 24 bits, cut from the top into four digits of six: "Man" gives "TWFu". The
  // casts to unsigned char keep a byte above 7F from spreading its sign over the other bits.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t group =
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
        static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
        static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6)
      text += Digits[(group >> shift) & 0x3F];
  }
  // One or two bytes are left, padded with zero bits: "M" gives "TQ==" and "Ma" gives "TWE=".
  if (i < bytes.size()) {
    std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (i + 1 < bytes.size())
      group |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += Digits[(group >> 18) & 0x3F];
    text += Digits[(group >> 12) & 0x3F];
    text += i + 1 < bytes.size() ? Digits[(group >> 6) & 0x3F] : '=';
    text += '=';
  }
  return text;
}
