/*
 * Cuts a command line into arguments under two separate sets of rules. FirstCommandLineArgument
 * walks a zero-terminated string, skips a gap and cuts a piece twice, and keeps the second piece.
 * SplitCommandLine walks by index, passes the program's name and collects the rest, with backslash
 * escapes that the first walk lacks.
 */
#include "cmdline.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

bool IsSeparator(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  return b >= 1 && b <= 32;
}

// Skips separators and empty pairs of double quotes.
const char* SkipGap(const char* p) {
  // The terminating zero is neither a separator nor a quote, so it ends the loop.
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
    // A character is copied whole, so its later bytes are never tested as quotes or separators.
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

std::vector<std::string> SplitCommandLine(std::string_view line) {
  const std::size_t n = line.size();
  std::size_t i = 0;
  if (i < n && line[i] == '"') {
    const std::size_t close = line.find('"', 1);
    i = close == std::string_view::npos ? n : close + 1;
  } else {
    while (i < n && !IsBlank(line[i]))
      ++i;
  }
  std::vector<std::string> arguments;
  for (;;) {
    while (i < n && IsBlank(line[i]))
      ++i;
    // Trailing blanks add no argument, whereas an empty quoted pair passes this test and adds an
    // empty one.
    if (i == n) return arguments;
    std::string argument;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(line[i]))) {
      if (line[i] == '\\') {
        std::size_t count = 0;
        while (i < n && line[i] == '\\') {
          ++count;
          ++i;
        }
        // Three backslashes before a quote give one backslash and a literal quote. Two give one
        // backslash and leave the quote for the next pass, which toggles quoted.
        if (i < n && line[i] == '"') {
          argument.append(count / 2, '\\');
          if (count % 2 == 1) {
            argument += '"';
            ++i;
          }
        } else {
          argument.append(count, '\\');
        }
      } else if (line[i] == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          argument += '"';
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        argument += line[i++];
      }
    }
    arguments.push_back(std::move(argument));
  }
}
