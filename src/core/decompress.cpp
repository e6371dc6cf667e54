#include "decompress.h"

#include <algorithm>
#include <vector>

std::size_t DecodeWindowSize = 256 * 1024;

namespace {

// The header bytes before a stream's data: CWS has the 8 of every movie; ZWS adds C and
// the five LZMA properties.
constexpr std::size_t CwsHeader = 8;
constexpr std::size_t ZwsHeader = 17;
constexpr std::size_t ZwsProperties = 12;

// How much of a stream a description reads at most, and in what pieces: the first
// decoded bytes need only the first few hundred bytes of any stream an encoder writes.
constexpr std::int64_t DescribeInputLimit = 64 * 1024;
constexpr std::size_t DescribeReadSize = 1024;

// A stream's data, read from a file a window at a time from `from` up to `end` (or to the
// file's end when `end` is negative). Bytes the decoder has not taken yet stay held, and
// the next read comes only when all are taken.
class StreamInput {
public:
  StreamInput(ByteFile& file, std::int64_t from, std::int64_t end, std::size_t window)
      : file_(file), position_(from), end_(end), buffer_(std::max<std::size_t>(window, 1)) {}

  // Reads the next window when nothing is held and the data has not ended.
  void Fill() {
    if (held_ > 0 || ended_) return;
    std::size_t want = buffer_.size();
    if (end_ >= 0)
      want = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(want), end_ - position_));
    const std::size_t got = want == 0 ? 0 : file_.ReadSomeAt(position_, buffer_.data(), want);
    if (got == 0) {
      ended_ = true;
      return;
    }
    position_ += static_cast<std::int64_t>(got);
    next_ = 0;
    held_ = got;
  }

  const unsigned char* Data() const { return buffer_.data() + next_; }
  std::size_t Held() const { return held_; }
  // The file offset up to which the data has been read.
  std::int64_t Position() const { return position_; }
  void Take(std::size_t count) {
    next_ += count;
    held_ -= count;
  }

private:
  ByteFile& file_;
  std::int64_t position_;
  std::int64_t end_;
  std::vector<unsigned char> buffer_;
  std::size_t next_ = 0;
  std::size_t held_ = 0;
  bool ended_ = false;
};

bool Compressed(MovieKind kind) {
  return kind == MovieKind::Cws || kind == MovieKind::Zws;
}

// Reads a compressed movie's header: 8 bytes for CWS, 17 for ZWS.
std::size_t ReadStreamHeader(ByteFile& input, std::int64_t at, MovieKind kind,
                             unsigned char* header) {
  const std::size_t size = kind == MovieKind::Zws ? ZwsHeader : CwsHeader;
  input.ReadAt(at, header, size);
  return size;
}

// Where a compressed movie's data ends: at the movie's end when it is known; else, for
// ZWS, after its C bytes; else (-1) at the file's end.
std::int64_t StreamEnd(std::int64_t at, std::int64_t length, MovieKind kind,
                       const unsigned char* header) {
  if (length >= 0) return at + length;
  if (kind == MovieKind::Zws) return at + static_cast<std::int64_t>(ZwsHeader + Le32(header + 8));
  return -1;
}

std::uint64_t BodyLength(const unsigned char* header) {
  const std::uint32_t length = Le32(header + 4);
  return length < CwsHeader ? 0 : length - CwsHeader;
}

} // namespace

MovieDescription DescribeMovieAt(ByteFile& input, std::int64_t at, MovieKind kind,
                                 BodyDecoder& decoder) {
  unsigned char header[ZwsHeader];
  unsigned char body[DescribedBodyBytes];
  std::size_t got = 0;
  if (!Compressed(kind)) {
    input.ReadAt(at, header, CwsHeader);
    while (got < sizeof body) {
      const std::size_t read = input.ReadSomeAt(at + static_cast<std::int64_t>(CwsHeader + got),
                                                body + got, sizeof body - got);
      if (read == 0) break;
      got += read;
    }
    return DescribeMovie(header, body, got);
  }

  const std::size_t headerSize = ReadStreamHeader(input, at, kind, header);
  const std::uint64_t expected = BodyLength(header);
  if (!decoder.Start(kind == MovieKind::Zws ? header + ZwsProperties : nullptr, expected))
    return DescribeMovie(header, body, 0);
  const std::int64_t from = at + static_cast<std::int64_t>(headerSize);
  std::int64_t end = StreamEnd(at, -1, kind, header);
  end = end < 0 ? from + DescribeInputLimit : std::min(end, from + DescribeInputLimit);
  StreamInput stream(input, from, end, DescribeReadSize);
  // Never more than L - 8: LZMA data decoded past its length would give bytes that are
  // not the movie's.
  const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof body, expected));
  while (got < wanted) {
    stream.Fill();
    std::size_t consumed = 0, produced = 0;
    const BodyDecoder::Status status =
        decoder.Decode(stream.Data(), stream.Held(), consumed, body + got, wanted - got, produced);
    stream.Take(consumed);
    got += produced;
    if (status != BodyDecoder::Status::Going || (consumed == 0 && produced == 0)) break;
  }
  return DescribeMovie(header, body, got);
}

DecompressedCopy CopyDecompressed(ByteFile& input, std::int64_t at, std::int64_t length,
                                  MovieKind kind, BodyDecoder& decoder, ByteFile& output,
                                  bool* writeFailed, ExtractEvents* events) {
  DecompressedCopy copy;
  // Writes to the output, telling the caller that a failure was the output's.
  const auto write = [&](const unsigned char* data, std::size_t size) {
    try {
      output.Write(data, size);
    } catch (...) {
      if (writeFailed != nullptr) *writeFailed = true;
      throw;
    }
  };
  if (!Compressed(kind)) {
    bool readFailed = false;
    try {
      copy.Bytes = input.CopyTo(at, output, length, readFailed);
    } catch (...) {
      if (writeFailed != nullptr) *writeFailed = !readFailed;
      throw;
    }
    if (length >= 0 && copy.Bytes != length) throw EInOutError(IoFault::ShortRead);
    copy.State = StreamState::Whole;
    return copy;
  }

  unsigned char header[ZwsHeader];
  const std::size_t headerSize = ReadStreamHeader(input, at, kind, header);
  if (Le32(header + 4) < CwsHeader) return copy;
  const std::uint64_t expected = BodyLength(header);
  if (!decoder.Start(kind == MovieKind::Zws ? header + ZwsProperties : nullptr, expected))
    return copy;

  unsigned char head[CwsHeader] = {'F',       'W',       'S',       header[3],
                                   header[4], header[5], header[6], header[7]};
  write(head, sizeof head);
  copy.Bytes = sizeof head;

  // A CWS stream gets room for one byte more than it should give, which shows a stream
  // that gives too much, and must then say it has ended: zlib checks the Adler-32 there.
  // A ZWS stream is decoded to exactly L - 8 bytes and no further.
  const bool mustEnd = kind == MovieKind::Cws;
  StreamInput stream(input, at + static_cast<std::int64_t>(headerSize),
                     StreamEnd(at, length, kind, header), DecodeWindowSize);
  std::vector<unsigned char> out(std::max<std::size_t>(DecodeWindowSize, 1));
  std::uint64_t total = 0;
  for (;;) {
    if (!mustEnd && total == expected) {
      copy.State = StreamState::Whole;
      return copy;
    }
    stream.Fill();
    const std::uint64_t left = expected - total + (mustEnd ? 1 : 0);
    const auto room = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), left));
    std::size_t consumed = 0, produced = 0;
    const BodyDecoder::Status status =
        decoder.Decode(stream.Data(), stream.Held(), consumed, out.data(), room, produced);
    stream.Take(consumed);
    if (produced > expected - total) {
      copy.State = StreamState::Long;
      return copy;
    }
    if (events != nullptr) events->Reading(stream.Position());
    if (produced > 0) {
      write(out.data(), produced);
      total += produced;
      copy.Bytes += static_cast<std::int64_t>(produced);
    }
    switch (status) {
    case BodyDecoder::Status::Failed:
      copy.State = StreamState::Corrupt;
      return copy;
    case BodyDecoder::Status::Ended:
      copy.State = total == expected ? StreamState::Whole : StreamState::Short;
      return copy;
    case BodyDecoder::Status::Going:
      break;
    }
    if (consumed == 0 && produced == 0) {
      // Nothing moved: the data has run out, or the decoder refuses what it was given.
      copy.State = stream.Held() == 0 ? StreamState::Short : StreamState::Corrupt;
      return copy;
    }
  }
}
