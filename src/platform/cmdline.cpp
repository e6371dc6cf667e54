#include "platform/cmdline.h"

namespace {

bool IsSeparator(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

// Skips separators and empty pairs of double quotes.
const char* SkipGap(const char* p) {
  for (;;) {
    if (IsSeparator(*p)) {
      ++p;
    } else if (p[0] == '"' && p[1] == '"') {
      p += 2;
    } else {
      return p;
    }
  }
}

// Cuts one piece starting at `p`; returns where the walk goes on.
const char* CutPiece(const char* p, CharLength next, std::string& piece) {
  piece.clear();
  bool quoted = false;
  while (*p != '\0') {
    if (*p == '"') {
      quoted = !quoted;
      ++p;
      continue;
    }
    if (!quoted && IsSeparator(*p)) break;
    std::size_t length = next(p);
    piece.append(p, length);
    p += length;
  }
  return p;
}

} // namespace

std::size_t SingleByteChar(const char*) {
  return 1;
}

std::string FirstCommandLineArgument(const char* line, CharLength next) {
  std::string piece;
  const char* p = SkipGap(line);
  p = CutPiece(p, next, piece); // the program's name
  p = SkipGap(p);
  CutPiece(p, next, piece);
  return piece;
}
