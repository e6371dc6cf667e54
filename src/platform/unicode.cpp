#include "unicode.h"

namespace {

constexpr char16_t Replacement = 0xFFFD;

bool IsLeadSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsTrailSurrogate(char32_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

bool IsContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// The length of the character a lead byte starts and the range its second byte must
// lie in (which rules out overlong forms and values past U+10FFFF); 0 for a byte that
// starts no character.
struct Lead {
  int Length;
  unsigned char Low, High;
};

Lead LeadOf(unsigned char b) {
  if (b < 0x80) return {1, 0, 0};
  if (b >= 0xC2 && b <= 0xDF) return {2, 0x80, 0xBF};
  if (b == 0xE0) return {3, 0xA0, 0xBF};
  if (b >= 0xE1 && b <= 0xEF) return {3, 0x80, 0xBF}; // 0xED: surrogates allowed
  if (b == 0xF0) return {4, 0x90, 0xBF};
  if (b >= 0xF1 && b <= 0xF3) return {4, 0x80, 0xBF};
  if (b == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

} // namespace

Utf8Char Utf8CharAt(std::string_view text, std::size_t i) {
  Utf8Char character;
  const auto b = static_cast<unsigned char>(text[i]);
  const Lead lead = LeadOf(b);
  if (lead.Length == 1) {
    character.Point = b;
    character.Whole = true;
    return character;
  }
  // The longest start of a well-formed character.
  std::size_t taken = 1;
  if (lead.Length > 0 && i + 1 < text.size()) {
    const auto second = static_cast<unsigned char>(text[i + 1]);
    if (second >= lead.Low && second <= lead.High) {
      taken = 2;
      while (taken < static_cast<std::size_t>(lead.Length) && i + taken < text.size() &&
             IsContinuation(static_cast<unsigned char>(text[i + taken])))
        ++taken;
    }
  }
  character.Length = taken;
  if (lead.Length == 0 || taken < static_cast<std::size_t>(lead.Length)) return character;
  char32_t c = b & (0xFF >> (lead.Length + 1));
  for (int k = 1; k < lead.Length; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  character.Point = c;
  character.Whole = true;
  return character;
}

bool Utf8ToUtf16(std::string_view text, std::u16string& wide) {
  wide.clear();
  wide.reserve(text.size());
  bool valid = true;
  bool afterLoneLead = false; // the last unit came from a three-byte lead surrogate
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Char character = Utf8CharAt(text, i);
    i += character.Length;
    if (!character.Whole) {
      // The longest start of a well-formed character is one replacement when cut short.
      wide += Replacement;
      valid = false;
      afterLoneLead = false;
      continue;
    }
    char32_t c = character.Point;
    if (c >= 0x10000) {
      c -= 0x10000;
      wide += static_cast<char16_t>(0xD800 + (c >> 10));
      wide += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
      afterLoneLead = false;
    } else if (IsTrailSurrogate(c) && afterLoneLead) {
      // A pair is written as one four-byte character, never as two halves.
      wide += Replacement;
      valid = false;
      afterLoneLead = false;
    } else {
      wide += static_cast<char16_t>(c);
      afterLoneLead = IsLeadSurrogate(c);
    }
  }
  return valid;
}

std::string Utf16ToUtf8(std::u16string_view wide) {
  std::string out;
  out.reserve(wide.size() * 3);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    char32_t c = wide[i];
    if (IsLeadSurrogate(c) && i + 1 < wide.size() && IsTrailSurrogate(wide[i + 1])) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, c);
  }
  return out;
}
