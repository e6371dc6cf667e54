// Names between UTF-8 (with unpaired surrogates in their three-byte form) and UTF-16.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "unicode.h"

namespace {

// Spells each UTF-16 unit as four hex digits and a space, so "é" becomes "00E9 " and a failed
// comparison shows unpaired surrogates and U+FFFD as plain ASCII.
std::string Hex(std::u16string_view units) {
  std::string text;
  for (char16_t unit : units) {
    // Four digits, a space and the closing zero take six bytes, and a char16_t cannot need a fifth
    // digit.
    char piece[8];
    std::snprintf(piece, sizeof piece, "%04X ", static_cast<unsigned>(unit));
    text += piece;
  }
  return text;
}

struct Row {
  const char* what;
  std::string bytes;
  std::u16string units;
};

// Every UTF-16 name has one 8-bit form, which gives it back unchanged.
TEST(Unicode, NamesRoundTrip) {
  // The pair D83C DFAE is one character, U+1F3AE, and so takes four bytes; a surrogate without its
  // partner takes three of its own. The zero-byte row gives its lengths, since a plain literal
  // would end at the zero.
  const Row rows[] = {
      {"empty", "", u""},
      {"ASCII", "plain.exe", u"plain.exe"},
      {"two bytes", "caf\xc3\xa9.exe", u"caf\u00e9.exe"},
      {"three bytes", "\xe6\x97\xa5\xe6\x9c\xac\xe3\x81\xae\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0",
       u"\u65e5\u672c\u306e\u30b2\u30fc\u30e0"},
      {"Cyrillic and Greek", "\xd0\x98\xce\xa0", u"\u0418\u03a0"},
      {"a pair of surrogates", "game\xf0\x9f\x8e\xae", u"game\xd83c\xdfae"},
      {"the last character", "\xf4\x8f\xbf\xbf", u"\xdbff\xdfff"},
      {"U+FFFF", "\xef\xbf\xbf", u"\xffff"},
      {"a lone lead surrogate", "a\xed\xa0\xbd.exe", u"a\xd83d.exe"},
      {"a lone trail surrogate", "\xed\xbf\xbf", u"\xdfff"},
      {"a lead surrogate at the end", "x\xed\xa0\x80", u"x\xd800"},
      {"trail before lead: two lone ones", "\xed\xb0\x80\xed\xa0\x80", u"\xdc00\xd800"},
      {"two lone leads", "\xed\xa0\x80\xed\xa0\x80", u"\xd800\xd800"},
      {"a zero byte", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(Utf16ToUtf8(row.units), row.bytes);
    // Starts filled so that a conversion that appends, or leaves the output alone for empty input,
    // fails the row.
    std::u16string wide = u"left over";
    EXPECT_TRUE(Utf8ToUtf16(row.bytes, wide));
    EXPECT_EQ(Hex(wide), Hex(row.units));
  }
}

// Bytes that are no UTF-8 name no file: the conversion fails, and shows each broken
// piece as one U+FFFD.
TEST(Unicode, BytesThatAreNoUtf8Fail) {
  // A piece is the longest start of a possible character: E6 97 gives one U+FFFD, while C0 can
  // start nothing, so C0 AF gives two. In the last row the lead half stands as D83C, but the trail
  // half after it is refused as one piece, because a pair has only its four-byte form.
  const Row rows[] = {
      {"a stray continuation byte", "a\x80z", u"a\xfffdz"},
      {"a byte that starts nothing", "a\xffz", u"a\xfffdz"},
      {"a character cut short", "a\xe6\x97", u"a\xfffd"},
      {"cut short before ASCII", "\xe6\x97z", u"\xfffdz"},
      {"an overlong slash", "\xc0\xaf", u"\xfffd\xfffd"},
      {"an overlong three-byte form", "\xe0\x80\xaf", u"\xfffd\xfffd\xfffd"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", u"\xfffd\xfffd\xfffd\xfffd"},
      {"a pair written as two halves", "\xed\xa0\xbc\xed\xbe\xae", u"\xd83c\xfffd"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    std::u16string wide;
    const bool valid = Utf8ToUtf16(row.bytes, wide);
    // The output is compared although the call fails, as it must still hold the readable parts
    // around each U+FFFD.
    EXPECT_EQ(Hex(wide), Hex(row.units));
    EXPECT_FALSE(valid);
  }
}

} // namespace
