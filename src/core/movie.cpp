#include "movie.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include <zlib.h>

#include "lzma.h"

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
    return p[3] >= 6 ? MovieKind::Cws : MovieKind::None;
  case 'Z':
    return p[3] >= 13 ? MovieKind::Zws : MovieKind::None;
  default:
    return MovieKind::None;
  }
}

namespace {

// The smallest whole movie: the 8-byte header, a 1-byte RECT, rate, count and an End tag.
constexpr std::uint32_t SmallestMovie = 15;

// Bytes from the signature to the end of the frame header, given the RECT's first byte
// (its top five bits give the width of its four fields).
std::uint32_t FrameHeaderEnd(unsigned char rectFirst) {
  const std::uint32_t bits = 5 + 4 * (rectFirst >> 3);
  return 8 + (bits + 7) / 8 + 4;
}

} // namespace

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
  const std::int64_t table = pe + CoffEnd + Le16(coff + 20);
  if (table + sections * SectionEntry > fileSize) return 0;

  std::int64_t end = 0;
  for (std::int64_t i = 0; i < sections; ++i) {
    const unsigned char* entry = nullptr;
    if (file.View(table + i * SectionEntry, SectionEntry, entry) < SectionEntry) return 0;
    const std::int64_t rawSize = Le32(entry + 16);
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
    if ((cmf & 0x0F) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0)
      return MovieKind::None;
    return kind;
  }
  case MovieKind::Zws: {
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
  return 2 * static_cast<std::uint64_t>(std::max<std::int64_t>(fileSize, 0)) + (16u << 20);
}

bool ValidationBudget::Take(std::uint64_t units) {
  if (units > left_) {
    left_ = 0;
    return false;
  }
  left_ -= units;
  return true;
}

namespace {

// Over eight bytes loaded as they lie: the length bits of four short tag headers.
const std::uint64_t EmptyTagMask = [] {
  const unsigned char lengths[8] = {0x3F, 0, 0x3F, 0, 0x3F, 0, 0x3F, 0};
  std::uint64_t mask = 0;
  std::memcpy(&mask, lengths, sizeof mask);
  return mask;
}();

// Walks an FWS movie's tags from the end of its frame header. Only tag headers are read;
// tag bodies are stepped over. Every tag stepped over costs four units, however the walk
// ends: the tags are counted within each view and charged as the view is left, on every
// way out of it. A tag the budget cannot pay for is not walked: the check is out of
// budget, and spends what is left.
CheckState WalkTags(ByteSource& file, std::int64_t at, std::uint64_t length,
                    ValidationBudget& budget) {
  constexpr std::size_t LongTagHeader = 6;
  const unsigned char* data = nullptr;
  if (file.View(at + 8, 1, data) < 1) return CheckState::Invalid;
  std::uint64_t position = FrameHeaderEnd(data[0]);
  if (position > length) return CheckState::Invalid;
  int lastCode = -1;
  for (;;) {
    const std::uint64_t base = position;
    const std::uint64_t end =
        base + file.View(at + static_cast<std::int64_t>(base), LongTagHeader, data);
    const std::uint64_t affordable = budget.Left() / 4;
    std::uint64_t walked = 0;
    // How the walk ends within this view; none when the next header lies beyond it.
    std::optional<CheckState> outcome;
    // The bytes in view that belong to the movie.
    const std::uint64_t stop = std::min(end, length);
    for (;;) {
      // While a whole long header is in view and the budget pays, a tag is stepped over
      // with no more checks than it needs; the steps below take the same ones with every
      // check, where the view, the movie or the budget may end.
      while (position + LongTagHeader <= stop && walked < affordable) {
        const unsigned char* p = data + (position - base);
        const std::uint32_t value = Le16(p);
        std::uint64_t body = value & 0x3F;
        // Runs of empty short tags (a ShowFrame for every frame that changes nothing) are
        // stepped over eight at a time: the low six bits of every other byte are zero.
        if (body == 0 && position + 16 <= stop && affordable - walked >= 8) {
          std::uint64_t words[2];
          std::memcpy(words, p, sizeof words);
          if (((words[0] | words[1]) & EmptyTagMask) == 0) {
            lastCode = static_cast<int>(Le16(p + 14) >> 6);
            position += 16;
            walked += 8;
            continue;
          }
        }
        std::uint64_t next = position + 2;
        if (body == 0x3F) { // a 32-bit length follows
          body = Le32(p + 2);
          next = position + LongTagHeader;
        }
        if (body > length - next) break;
        position = next + body;
        lastCode = static_cast<int>(value >> 6);
        ++walked;
      }
      if (position == length) {
        outcome = lastCode == 0 ? CheckState::Valid : CheckState::Invalid;
        break;
      }
      if (position + 2 > length) {
        outcome = CheckState::Invalid;
        break;
      }
      if (walked == affordable) {
        outcome = CheckState::OutOfBudget;
        break;
      }
      if (position + 2 > end) break;
      const unsigned char* p = data + (position - base);
      const std::uint32_t value = Le16(p);
      std::uint64_t body = value & 0x3F;
      std::uint64_t next = position + 2;
      if (body == 0x3F) { // a 32-bit length follows
        if (position + LongTagHeader > length) {
          outcome = CheckState::Invalid;
          break;
        }
        if (position + LongTagHeader > end) break;
        body = Le32(p + 2);
        next = position + LongTagHeader;
      }
      if (body > length - next) {
        outcome = CheckState::Invalid;
        break;
      }
      position = next + body;
      lastCode = static_cast<int>(value >> 6);
      ++walked;
    }
    budget.Take(walked * 4);
    if (outcome == CheckState::OutOfBudget) budget.Take(budget.Left());
    if (outcome) return *outcome;
    // The view held every byte up to the file's end: a header cut short by it ends the walk.
    if (position == base) return CheckState::Invalid;
  }
}

} // namespace

struct MovieChecker::Inflater {
  z_stream z{};
  bool ready = false;
  int windowBits = 0;
  std::vector<unsigned char> scratch = std::vector<unsigned char>(64 * 1024);

  ~Inflater() {
    if (ready) inflateEnd(&z);
  }

  bool Reset(int bits) {
    if (!ready) {
      ready = inflateInit2(&z, bits) == Z_OK;
    } else if (inflateReset2(&z, bits) != Z_OK) {
      return false;
    }
    windowBits = bits;
    return ready;
  }

  // One pass over the zlib stream of the CWS movie at `at`, which should give `expected`
  // bytes. The first pass (checked false) starts after the zlib header, which the quick
  // checks read, and ends with the deflate data; the Adler-32 after it is counted in the
  // movie. The second lets zlib read the header and check the Adler-32. On Valid, `end`
  // is the stream's end (movie offset).
  CheckState Pass(ByteSource& file, std::int64_t at, std::uint64_t expected, std::uint64_t room,
                  bool checked, ValidationBudget& budget, std::uint64_t& end) {
    if (!Reset(checked ? 15 : -15)) return CheckState::Invalid;
    std::uint64_t position = checked ? 8 : 10;
    std::uint64_t uncharged = 0; // inflated bytes not charged yet (fewer than sixteen)
    for (;;) {
      const unsigned char* data = nullptr;
      std::size_t left = file.View(at + static_cast<std::int64_t>(position), 1, data);
      if (left == 0) return CheckState::Invalid; // the file ends inside the stream
      left = static_cast<std::size_t>(std::min<std::uint64_t>(left, room - position));
      while (left > 0) {
        if (budget.Spent()) return CheckState::OutOfBudget;
        // A turn never takes more than the budget pays for: a byte in costs one unit, and
        // sixteen bytes out one. One byte more than L - 8 shows a stream that gives too much.
        const std::uint64_t inLimit =
            std::min<std::uint64_t>({left, std::uint64_t{1} << 20, budget.Left()});
        const std::uint64_t paidOut =
            budget.Left() > (~std::uint64_t{0} >> 4) ? ~std::uint64_t{0} : budget.Left() * 16;
        const std::uint64_t outLimit =
            std::min<std::uint64_t>({scratch.size(), expected - z.total_out + 1, paidOut});
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<uInt>(inLimit);
        z.next_out = scratch.data();
        z.avail_out = static_cast<uInt>(outLimit);
        const int result = inflate(&z, Z_NO_FLUSH);
        const std::size_t consumed = static_cast<std::size_t>(inLimit - z.avail_in);
        const std::uint64_t produced = outLimit - z.avail_out;
        data += consumed;
        left -= consumed;
        position += consumed;
        uncharged += produced;
        if (!budget.Take(consumed + uncharged / 16)) return CheckState::OutOfBudget;
        uncharged %= 16;
        if (z.total_out > expected) return CheckState::Invalid;
        if (result == Z_STREAM_END) {
          if (z.total_out != expected) return CheckState::Invalid;
          end = checked ? position : position + 4;
          return end <= room ? CheckState::Valid : CheckState::Invalid;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) return CheckState::Invalid;
        if (consumed == 0 && produced == 0)
          return budget.Spent() ? CheckState::OutOfBudget : CheckState::Invalid;
      }
      if (position >= room) return CheckState::Invalid;
    }
  }
};

// Decodes a ZWS movie's LZMA data, charged as the budget says: a unit for every byte the
// decoder takes in, one for every sixteen it gives. The output goes to a scratch window
// and is not kept.
//
// The data goes to the decoder in pieces of LzmaPiece bytes, counted from its first byte,
// and the output in turns of the scratch window, whatever the views of the file or the
// budget left: a piece in which the decoder meets an error counts whole, since the decoder
// cannot tell how far into it the error lay, and with fixed pieces that count is the same
// however the file is read. So every check has one cost, and a check that costs no more
// than the budget runs to its outcome; one that costs more goes past the budget by at most
// a piece and a window before it stops, out of budget.
struct MovieChecker::Unpacker {
  static constexpr std::uint64_t LzmaPiece = 4096;
  std::unique_ptr<BodyDecoder> decoder = MakeLzmaDecoder();
  std::vector<unsigned char> scratch = std::vector<unsigned char>(64 * 1024);

  // The check of the ZWS movie at `at`, whose header is `header`. The quick checks have
  // passed: the 17 + C bytes lie in the file.
  CheckState Check(ByteSource& file, std::int64_t at, const unsigned char* header,
                   ValidationBudget& budget) {
    const std::uint64_t expected = Le32(header + 4) - 8;
    if (!decoder->Start(header + 12, expected)) return CheckState::Invalid;
    const std::uint64_t end = 17 + std::uint64_t{Le32(header + 8)};
    std::uint64_t position = 17;
    std::uint64_t given = 0;
    std::uint64_t uncharged = 0; // decoded bytes not charged yet (fewer than sixteen)
    for (;;) {
      if (budget.Spent()) return CheckState::OutOfBudget;
      const std::uint64_t pieceEnd =
          std::min(end, 17 + ((position - 17) / LzmaPiece + 1) * LzmaPiece);
      const auto wanted = static_cast<std::size_t>(pieceEnd - position);
      const unsigned char* data = nullptr;
      if (file.View(at + static_cast<std::int64_t>(position), wanted, data) < wanted)
        return CheckState::Invalid; // the file ends inside the data
      std::size_t consumed = 0, produced = 0;
      const BodyDecoder::Status status =
          decoder->Decode(data, wanted, consumed, scratch.data(), scratch.size(), produced);
      position += consumed;
      given += produced;
      uncharged += produced;
      const std::uint64_t fed = status == BodyDecoder::Status::Failed ? wanted : consumed;
      if (!budget.Take(fed + uncharged / 16)) return CheckState::OutOfBudget;
      uncharged %= 16;
      if (given == expected) return CheckState::Valid;
      // An end marker before L - 8 bytes, or no LZMA stream.
      if (status != BodyDecoder::Status::Going) return CheckState::Invalid;
      // The data ends before L - 8 bytes (or the decoder can take no more of it).
      if (position >= end || (consumed == 0 && produced == 0)) return CheckState::Invalid;
    }
  }
};

MovieChecker::MovieChecker() : inflater_(std::make_unique<Inflater>()) {}
MovieChecker::~MovieChecker() = default;

MovieCheck MovieChecker::Check(ByteSource& file, std::int64_t at, std::int64_t fileSize,
                               ValidationBudget& budget) {
  MovieCheck check;
  const unsigned char* view = nullptr;
  const std::size_t available = std::min(file.View(at, HeaderBytes, view), HeaderBytes);
  // A copy: the checks' own views move the source's.
  unsigned char header[HeaderBytes] = {};
  std::copy(view, view + available, header);
  check.Kind = QuickHeaderCheck(header, available, at, fileSize);
  if (check.Kind == MovieKind::None) return check;
  check.Version = header[3];
  const std::uint64_t length = Le32(header + 4);
  switch (check.Kind) {
  case MovieKind::Zws:
    if (!unpacker_) unpacker_ = std::make_unique<Unpacker>();
    check.State = unpacker_->Check(file, at, header, budget);
    check.Length = 17 + std::int64_t{Le32(header + 8)};
    break;
  case MovieKind::Fws:
    check.State = WalkTags(file, at, length, budget);
    check.Length = static_cast<std::int64_t>(length);
    break;
  case MovieKind::Cws: {
    const auto room = static_cast<std::uint64_t>(fileSize - at);
    std::uint64_t end = 0;
    check.State = inflater_->Pass(file, at, length - 8, room, false, budget, end);
    if (check.State == CheckState::Valid) {
      // The checksum's pass is bounded by the first one and charged to nothing.
      ValidationBudget unlimited(~std::uint64_t{0});
      std::uint64_t checkedEnd = 0;
      check.State = inflater_->Pass(file, at, length - 8, room, true, unlimited, checkedEnd);
      if (check.State == CheckState::Valid && checkedEnd != end) check.State = CheckState::Invalid;
    }
    check.Length = static_cast<std::int64_t>(end);
    break;
  }
  case MovieKind::None:
    break;
  }
  return check;
}
