#include "describe.h"

#include <algorithm>

#include "movie.h"

namespace {

// The code of the FileAttributes tag.
constexpr std::uint32_t FileAttributesTag = 69;

// Reads bit fields most significant bit first, as the movie format packs them.
class BitReader {
public:
  explicit BitReader(const unsigned char* bytes) : bytes_(bytes) {}

  std::uint32_t Unsigned(unsigned bits) {
    std::uint32_t value = 0;
    for (unsigned i = 0; i < bits; ++i, ++position_) {
      const unsigned bit = (bytes_[position_ / 8] >> (7 - position_ % 8)) & 1u;
      value = value << 1 | bit;
    }
    return value;
  }

  // A field of `bits` bits in two's complement (0 bits give 0).
  std::int64_t Signed(unsigned bits) {
    const std::uint32_t value = Unsigned(bits);
    if (bits == 0 || (value >> (bits - 1)) == 0) return value;
    return static_cast<std::int64_t>(value) - (std::int64_t{1} << bits);
  }

private:
  const unsigned char* bytes_;
  std::size_t position_ = 0;
};

// `hundredths` / 100 in decimal, with no trailing zeros and no point when it is whole.
std::string HundredthsText(std::int64_t hundredths) {
  std::string text = hundredths < 0 ? "-" : "";
  const std::uint64_t magnitude =
      hundredths < 0 ? 0 - static_cast<std::uint64_t>(hundredths) : hundredths;
  text += std::to_string(magnitude / 100);
  const unsigned fraction = magnitude % 100;
  if (fraction != 0) {
    text += '.';
    text += static_cast<char>('0' + fraction / 10);
    if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
  }
  return text;
}

} // namespace

std::optional<double> MovieDescription::Width() const {
  if (!WidthTwips) return std::nullopt;
  return static_cast<double>(*WidthTwips) / 20;
}

std::optional<double> MovieDescription::Height() const {
  if (!HeightTwips) return std::nullopt;
  return static_cast<double>(*HeightTwips) / 20;
}

std::optional<double> MovieDescription::FrameRate() const {
  if (!FrameRateFixed) return std::nullopt;
  return static_cast<double>(*FrameRateFixed) / 256;
}

MovieDescription DescribeMovie(const unsigned char* header, const unsigned char* body,
                               std::size_t available) {
  MovieDescription d;
  d.UncompressedBytes = Le32(header + 4);
  const std::size_t inMovie = d.UncompressedBytes < 8 ? 0 : d.UncompressedBytes - 8;
  available = std::min(available, inMovie);
  if (available < 1) return d;

  // The RECT: five bits give n, then Xmin, Xmax, Ymin and Ymax of n bits each, padded to
  // whole bytes.
  const unsigned bits = body[0] >> 3;
  const std::size_t rectBytes = (5 + 4 * bits + 7) / 8;
  if (rectBytes > available) return d;
  BitReader rect(body);
  rect.Unsigned(5);
  const std::int64_t xMin = rect.Signed(bits), xMax = rect.Signed(bits);
  const std::int64_t yMin = rect.Signed(bits), yMax = rect.Signed(bits);
  d.WidthTwips = xMax - xMin;
  d.HeightTwips = yMax - yMin;

  std::size_t at = rectBytes;
  if (at + 2 > available) return d;
  d.FrameRateFixed = static_cast<std::uint16_t>(Le16(body + at));
  at += 2;
  if (at + 2 > available) return d;
  d.FrameCount = static_cast<std::uint16_t>(Le16(body + at));
  at += 2;

  // The first tag: FileAttributes, or the movie has none that counts.
  if (at + 2 > available) return d;
  const std::uint32_t tag = Le16(body + at);
  if ((tag >> 6) != FileAttributesTag) return d;
  std::uint32_t length = tag & 0x3F;
  at += 2;
  if (length == 0x3F) { // a 32-bit length follows
    if (at + 4 > available) return d;
    length = Le32(body + at);
    at += 4;
  }
  if (length >= 1 && at < available) d.ActionScript3 = (body[at] & 0x08) != 0;
  return d;
}

std::string DescriptionText(const MovieDescription& d) {
  std::string text;
  const auto add = [&text](const std::string& part) {
    if (!text.empty()) text += ", ";
    text += part;
  };
  if (d.WidthTwips && d.HeightTwips)
    add(HundredthsText(*d.WidthTwips * 5) + "x" + HundredthsText(*d.HeightTwips * 5));
  if (d.FrameRateFixed) // 8.8 fixed point to hundredths, halves up
    add(HundredthsText((std::int64_t{*d.FrameRateFixed} * 100 + 128) / 256) + " fps");
  if (d.FrameCount)
    add(std::to_string(*d.FrameCount) + (*d.FrameCount == 1 ? " frame" : " frames"));
  if (d.ActionScript3) add(*d.ActionScript3 ? "ActionScript 3" : "ActionScript 1/2");
  return text;
}

namespace {

// How much of a stream a description reads at most: the first decoded bytes need only the
// first few hundred bytes of any stream an encoder writes.
constexpr std::int64_t DescribeInputLimit = 64 * 1024;
constexpr std::size_t ZwsHeader = 17;
constexpr std::size_t ZwsProperties = 12;

// Up to `size` bytes of `file` from `at` into `out`; how many there were.
std::size_t ReadUpTo(ByteSource& file, std::int64_t at, unsigned char* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const unsigned char* data = nullptr;
    const std::size_t held = file.View(at + static_cast<std::int64_t>(got), size - got, data);
    if (held == 0) break;
    const std::size_t take = std::min(held, size - got);
    std::copy(data, data + take, out + got);
    got += take;
  }
  return got;
}

} // namespace

MovieDescription DescribeMovieAt(ByteSource& file, std::int64_t at, MovieKind kind,
                                 BodyDecoder& decoder) {
  unsigned char header[ZwsHeader] = {};
  unsigned char body[DescribedBodyBytes];
  const bool compressed = kind == MovieKind::Cws || kind == MovieKind::Zws;
  const std::size_t headerSize = kind == MovieKind::Zws ? ZwsHeader : 8;
  if (ReadUpTo(file, at, header, headerSize) < headerSize) return MovieDescription{};
  if (!compressed) {
    return DescribeMovie(header, body,
                         ReadUpTo(file, at + 8, body, sizeof body));
  }
  const std::uint32_t length = Le32(header + 4);
  const std::uint64_t expected = length < 8 ? 0 : length - 8;
  if (!decoder.Start(kind == MovieKind::Zws ? header + ZwsProperties : nullptr, expected))
    return DescribeMovie(header, body, 0);
  // Never more than L - 8: LZMA data decoded past its length would give bytes that are
  // not the movie's.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof body, expected));
  std::int64_t position = at + static_cast<std::int64_t>(headerSize);
  std::int64_t inputEnd = position + DescribeInputLimit;
  if (kind == MovieKind::Zws) inputEnd = std::min(inputEnd, position + std::int64_t{Le32(header + 8)});
  std::size_t got = 0;
  while (got < wanted && position < inputEnd) {
    const unsigned char* data = nullptr;
    std::size_t held = file.View(position, 1024, data);
    if (held == 0) break;
    held = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(held),
                                                           inputEnd - position));
    std::size_t consumed = 0, produced = 0;
    const BodyDecoder::Status status =
        decoder.Decode(data, held, consumed, body + got, wanted - got, produced);
    position += static_cast<std::int64_t>(consumed);
    got += produced;
    if (status != BodyDecoder::Status::Going || (consumed == 0 && produced == 0)) break;
  }
  return DescribeMovie(header, body, got);
}
