// Tags made from a program of bytes, for the movie fuzzers: chains that hold (and break
// late) are common, where random bytes seldom chain at all.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "support/movies.h"

// Each op byte adds an End tag, a ShowFrame, a run of ShowFrames, a tag of any code (short
// or long form, its body from the program, or with `large` 60,000 to 76,320 zero bytes
// while the tags are below 64 KiB, so that a compressed body fills its decoder's
// 64 KiB window), a run of zero bytes, bytes as they stand, or a ShowFrame or End tag with a
// body.
inline std::string TagsOf(const std::uint8_t* p, std::size_t n, bool large = false) {
  std::string tags;
  std::size_t i = 0;
  const auto next = [&] { return i < n ? p[i++] : std::uint8_t{0}; };
  const auto take = [&](std::size_t count) {
    count = std::min(count, n - i);
    std::string bytes(reinterpret_cast<const char*>(p) + i, count);
    i += count;
    return bytes;
  };
  while (i < n) {
    const std::uint8_t op = next();
    switch (op % 8) {
    case 0:
      tags += EndTag;
      break;
    case 1:
      tags += ShowFrame;
      break;
    case 2:
      for (int k = 1 + next() % 40; k > 0; --k)
        tags += ShowFrame;
      break;
    case 3:
    case 4:
      if (large && op >= 0x80 && tags.size() < (std::size_t{1} << 16)) {
        const int code = next() % 64;
        tags += Tag(code, std::string(60000 + next() * std::size_t{64}, '\0'), op % 8 == 4);
      } else {
        const int code = (op >> 3) * 32 % 1024 + next() % 32; // now and then above 93
        tags += Tag(code, take(next() % 100), op % 8 == 4);
      }
      break;
    case 5:
      tags += std::string(next(), '\0');
      break;
    case 6:
      tags += take(next() % 16);
      break;
    default: // a ShowFrame or End tag with a body
      tags += Tag((op >> 3) & 1, take(next() % 64 + (op >> 4)));
      break;
    }
  }
  return tags;
}

// An FWS movie from a program: its RECT's first byte, then the tags of the rest.
inline std::string FwsOfProgram(int version, const std::uint8_t* p, std::size_t n,
                                bool large = false) {
  if (n == 0) return FwsMovie(version, "");
  return FwsMovie(version, TagsOf(p + 1, n - 1, large), p[0]);
}
