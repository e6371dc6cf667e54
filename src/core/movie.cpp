/*
 * Cheap tests on raw bytes tell whether a movie could start at a place, what length a trailer
 * claims, where an executable's sections end, and how much checking a file may cost.
 * QuickHeaderCheck builds on SignatureKind and FrameHeaderEnd and gives up at the first rule
 * broken. Sizes read from the file are widened to 64 bits before they are added, so a huge claim
 * cannot wrap round and pass for a small one.
 */
#include "movie.h"

#include <algorithm>
#include <cstring>

const char* MovieSignature(MovieKind kind) {
  switch (kind) {
  case MovieKind::Fws:
    return "FWS";
  case MovieKind::Cws:
    return "CWS";
  case MovieKind::Zws:
    return "ZWS";
  case MovieKind::None:
    break;
  }
  return "";
}

MovieKind SignatureKind(const unsigned char* p) {
  if (p[1] != 'W' || p[2] != 'S') return MovieKind::None;
  switch (p[0]) {
  case 'F':
    return p[3] >= 1 ? MovieKind::Fws : MovieKind::None;
  case 'C':
    return p[3] >= 1 ? MovieKind::Cws : MovieKind::None;
  case 'Z':
    return p[3] >= 1 ? MovieKind::Zws : MovieKind::None;
  default:
    return MovieKind::None;
  }
}

std::uint32_t FrameHeaderEnd(unsigned char rectFirst) {
  // The RECT is padded to whole bytes before rate and count. A first byte of 0x78 means fields of
  // 15 bits: 5 + 60 = 65 bits take 9 bytes, and the result is 8 + 9 + 4 = 21.
  const std::uint32_t bits = 5 + 4 * (rectFirst >> 3);
  return 8 + (bits + 7) / 8 + 4;
}

std::int64_t TrailerMovieLength(const unsigned char* lastEight, std::int64_t fileSize) {
  static const unsigned char Magic[4] = {0x56, 0x34, 0x12, 0xFA};
  if (!std::equal(Magic, Magic + 4, lastEight)) return -1;
  const std::int64_t length = Le32(lastEight + 4);
  if (length < SmallestMovie || length > fileSize - static_cast<std::int64_t>(TrailerSize))
    return -1;
  return length;
}

std::int64_t ImageEnd(ByteSource& file, std::int64_t fileSize) {
  constexpr std::int64_t DosHeader = 0x40, CoffEnd = 24, SectionEntry = 40;
  if (fileSize < DosHeader) return 0;
  const unsigned char* dos = nullptr;
  if (file.View(0, DosHeader, dos) < DosHeader) return 0;
  const std::int64_t pe = Le32(dos + 0x3C);
  if (pe + CoffEnd > fileSize) return 0;
  const unsigned char* coff = nullptr;
  if (file.View(pe, CoffEnd, coff) < CoffEnd) return 0;
  if (coff[0] != 'P' || coff[1] != 'E' || coff[2] != 0 || coff[3] != 0) return 0;
  const std::int64_t sections = Le16(coff + 6);
  // The table follows the optional header, whose size is read here: with pe at 0x80 and a size of
  // 0xE0, it starts at 0x178.
  const std::int64_t table = pe + CoffEnd + Le16(coff + 20);
  if (table + sections * SectionEntry > fileSize) return 0;

  std::int64_t end = 0;
  for (std::int64_t i = 0; i < sections; ++i) {
    const unsigned char* entry = nullptr;
    if (file.View(table + i * SectionEntry, SectionEntry, entry) < SectionEntry) return 0;
    const std::int64_t rawSize = Le32(entry + 16);
    // A section without raw data is passed over, so its pointer cannot push the end outward.
    if (rawSize != 0) end = std::max(end, std::int64_t{Le32(entry + 20)} + rawSize);
  }
  return std::min(end, fileSize);
}

MovieKind QuickHeaderCheck(const unsigned char* h, std::size_t available, std::int64_t at,
                           std::int64_t fileSize) {
  if (available < SmallestMovie) return MovieKind::None;
  const MovieKind kind = SignatureKind(h);
  const std::int64_t length = Le32(h + 4);
  if (kind == MovieKind::None || length < SmallestMovie) return MovieKind::None;
  const std::int64_t room = fileSize - at;
  switch (kind) {
  case MovieKind::Fws:
    if (length > room || FrameHeaderEnd(h[8]) > length) return MovieKind::None;
    return kind;
  case MovieKind::Cws: {
    // CMF: deflate with a window of at most 32 KiB; FLG: a multiple of 31 with CMF, and
    // no preset dictionary, which a movie could not name.
    const unsigned cmf = h[8], flg = h[9];
    // The bytes 0x78 0x9C pass: 0x789C is 30876, which is 31 x 996.
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
      return MovieKind::None;
    return kind;
  }
  case MovieKind::Zws: {
    // The test at the top assures only 15 bytes, and h[17] is read below.
    if (available < HeaderBytes) return MovieKind::None;
    const std::int64_t compressed = Le32(h + 8);
    if (compressed < 5 || 17 + compressed > room || h[12] >= 225 || h[17] != 0)
      return MovieKind::None;
    return kind;
  }
  case MovieKind::None:
    break;
  }
  return MovieKind::None;
}

std::uint64_t ValidationBudget::ForFileSize(std::int64_t fileSize) {
  // A negative size counts as 0, which leaves the fixed 16 MiB.
  return 2 * static_cast<std::uint64_t>(std::max<std::int64_t>(fileSize, 0)) + (16u << 20);
}

bool ValidationBudget::Take(std::uint64_t units) {
  // Asking for exactly what is left succeeds, yet Spent is true afterwards: from 10, Take(10)
  // gives true and Take(11) false, and both leave 0.
  if (units > left_) {
    left_ = 0;
    return false;
  }
  left_ -= units;
  return true;
}
