/*
 * Sends a movie's bytes to an open output by one of two routes: a copy in pieces, or a decode that
 * writes a new header and then takes the body from the checker through a sink. Where a hash is
 * wanted, both go through Put, so it covers the bytes written, in their order. The temporary file
 * has its own cycle: check the target, create, then commit or discard.
 */
#include "write.h"

#include <algorithm>
#include <vector>

#include "paths.h"

void TemporaryOutput::CheckReplaceable() {
  // Fills replaced_, which Commit passes on, so this has to run before Commit for the old file's
  // attributes to carry over.
  if (int code = Files().FileCheckReplaceable(output_, replaced_); code != 0)
    throw EInOutError(code, IoSide::Output);
}

void TemporaryOutput::Create() {
  file_.CreateTemp(FolderOf(output_));
  created_ = true;
}

void TemporaryOutput::Commit() {
  // Needs the file still open, so it comes before the commit. created_ stays true until both steps
  // succeed; if either raises, Discard still has the file to remove.
  file_.KeepAttributes(replaced_);
  file_.CommitTemp(output_); // closes it
  created_ = false;
}

// An unnamed temporary file goes as it is closed; a named one is deleted.
void TemporaryOutput::Discard() {
  // The destructor comes through here, where an escaping exception would end the process, so a
  // failing close is swallowed and the delete still runs.
  try {
    if (file_.IsOpen()) file_.Close();
  } catch (...) {
  }
  if (created_ && !file_.Name().empty()) Files().FileDelete(file_.Name());
  created_ = false;
  Files().SetInterruptCleanup("");
}

namespace {

// How much a copy moves at a time, so that a long one can show its progress.
constexpr std::int64_t CopyPiece = std::int64_t{64} << 20;

// Writes to the output, adding what it writes to the hash, if any.
void Put(ByteFile& output, Sha256* hash, const void* data, std::size_t size) {
  output.Write(data, size);
  // Hashed after the write, so a write that raises adds nothing.
  if (hash != nullptr) hash->Update(data, size);
}

// The decoded body, written to the output as it comes.
class OutputSink final : public BodySink {
public:
  OutputSink(ByteFile& output, ExtractEvents& events, Sha256* hash)
      : output_(output), events_(events), hash_(hash) {}
  void Take(const unsigned char* data, std::size_t size) override {
    if (size == 0) return;
    Put(output_, hash_, data, size);
    bytes_ += static_cast<std::int64_t>(size);
  }
  void Reading(std::int64_t offset) override { events_.Reading(offset); }
  std::int64_t Bytes() const { return bytes_; }

private:
  ByteFile& output_;
  ExtractEvents& events_;
  Sha256* hash_;
  std::int64_t bytes_ = 0;
};

// Copies `length` bytes (or to the end, when negative) from `from` through a buffer of
// ours, adding them to `hash`; returns the bytes copied.
std::int64_t CopyHashed(ByteFile& input, std::int64_t from, std::int64_t length,
                        ByteFile& output, Sha256& hash) {
  constexpr std::size_t Buffer = 1 << 20;
  // Kept between calls, since a long copy comes here once for each piece.
  static std::vector<unsigned char> buffer(Buffer);
  std::int64_t copied = 0;
  for (;;) {
    std::size_t want = Buffer;
    if (length >= 0) want = static_cast<std::size_t>(std::min<std::int64_t>(Buffer, length - copied));
    if (want == 0) return copied;
    const std::size_t got = input.ReadSomeAt(from + copied, buffer.data(), want);
    if (got == 0) return copied;
    Put(output, &hash, buffer.data(), got);
    copied += static_cast<std::int64_t>(got);
  }
}

} // namespace

WrittenMovie CopyMovie(ByteFile& input, const FoundMovie& movie, ByteFile& output,
                       ExtractEvents& events, Sha256* hash) {
  // Negative means up to the input's end.
  const std::int64_t length =
      movie.ToEnd ? -1 : movie.Why == Damage::None ? movie.Length : movie.Available;
  WrittenMovie written;
  for (;;) {
    // A movie of 150 MiB goes as 64, 64 and 22 MiB; the next piece is then 0 and ends the loop.
    std::int64_t piece = CopyPiece;
    if (length >= 0) piece = std::min(piece, length - written.Bytes);
    if (piece == 0) return written;
    const std::int64_t moved =
        hash != nullptr ? CopyHashed(input, movie.Offset + written.Bytes, piece, output, *hash)
                        : input.CopyTo(movie.Offset + written.Bytes, output, piece);
    written.Bytes += moved;
    events.Reading(movie.Offset + written.Bytes);
    if (moved < piece) {
      if (length < 0) return written; // the input's end
      throw EInOutError(IoFault::ShortRead, IoSide::Input);
    }
  }
}

WrittenMovie DecompressMovie(ByteSource& window, std::int64_t inputSize, const FoundMovie& movie,
                             bool salvaged, ByteFile& output, ExtractEvents& events,
                             Sha256* hash) {
  unsigned char header[8];
  const unsigned char* view = nullptr;
  if (window.View(movie.Offset, sizeof header, view) < sizeof header)
    throw EInOutError(IoFault::ShortRead, IoSide::Input);
  std::copy(view, view + sizeof header, header);
  const std::uint32_t length = Le32(header + 4);
  // An L below 8 would wrap around in the subtraction, so it counts as an empty body.
  const std::uint64_t body = salvaged ? movie.Decoded : (length < 8 ? 0 : length - 8);
  // An L of 1000 gives a body of 992 and is told as 1000, stored low byte first as E8 03 00 00; a
  // salvaged movie with 500 bytes decoded is told as 508.
  const auto told = static_cast<std::uint32_t>(body + 8);
  const unsigned char head[8] = {'F', 'W', 'S', header[3], static_cast<unsigned char>(told),
                                 static_cast<unsigned char>(told >> 8),
                                 static_cast<unsigned char>(told >> 16),
                                 static_cast<unsigned char>(told >> 24)};
  // Written before anything is decoded and not revisited, so the body length has to be settled by
  // now.
  Put(output, hash, head, sizeof head);

  OutputSink sink(output, events, hash);
  CheckSettings settings;
  settings.End = inputSize;
  settings.OnePass = true;
  settings.Sink = &sink;
  settings.SinkLimit = body;
  // The largest 64-bit count, so that the budget does not cut the decode short.
  ValidationBudget unlimited(~std::uint64_t{0});
  MovieChecker checker;
  WrittenMovie written;
  written.Check = checker.Check(window, movie.Offset, settings, unlimited);
  written.Bytes = static_cast<std::int64_t>(sizeof head) + sink.Bytes();
  return written;
}
