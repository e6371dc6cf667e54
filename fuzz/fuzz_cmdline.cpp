// The first argument cut from any command line, in a single-byte code page and in one
// where some bytes lead a two-byte character, against a walk written as a small state
// machine that collects every argument.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "cmdline.h"

namespace {

bool IsLead(unsigned char b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// A double-byte code page: a lead byte and the byte after it (unless the line ends)
// make one character.
std::size_t DoubleByte(const char* p) {
  return IsLead(static_cast<unsigned char>(p[0])) && p[1] != '\0' ? 2 : 1;
}

std::string ReferenceFirst(const std::string& line, CharLength next) {
  enum class Where { Between, Inside } where = Where::Between;
  std::vector<std::string> arguments;
  std::string current;
  bool quoted = false;
  std::size_t i = 0;
  while (i < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[i]);
    const bool separator = c >= 1 && c <= 32;
    if (where == Where::Between) {
      if (separator) {
        ++i;
        continue;
      }
      if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
        i += 2; // an empty pair between arguments is no argument
        continue;
      }
      where = Where::Inside;
      current.clear();
      quoted = false;
    }
    if (c == '"') {
      quoted = !quoted;
      ++i;
    } else if (separator && !quoted) {
      arguments.push_back(current);
      where = Where::Between;
    } else {
      const std::size_t length = next(line.c_str() + i);
      current.append(line, i, length);
      i += length;
    }
  }
  if (where == Where::Inside) arguments.push_back(current);
  return arguments.size() >= 2 ? arguments[1] : std::string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the code page; the line ends at the first zero byte.
  const CharLength next = (data[0] & 1) != 0 ? DoubleByte : SingleByteChar;
  std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
  line.resize(std::string(line.c_str()).size());
  const std::string got = FirstCommandLineArgument(line.c_str(), next);
  const std::string want = ReferenceFirst(line, next);
  if (got != want) {
    std::fprintf(stderr, "mismatch: got %zu bytes, want %zu bytes\n", got.size(), want.size());
    std::abort();
  }
  return 0;
}
