#include "extract.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "UTypes.h"
#include "movie.h"
#include "paths.h"
#include "scan.h"

std::size_t ScanBlockSize = 256 * 1024;

namespace {

// A read that failed in the search: no movie is reported, and the failure with it.
std::int64_t SearchFailed(const EInOutError& e, ExtractResult& result) {
  result.Why = Reason::SearchUnreadable;
  result.Error = e.Error();
  return -1;
}

// Tests the windows at offsets 0, 1, 2 ... while the window's start is below the file's
// size minus 10, and stops at the first that holds the marker. A window is tested once
// the file has shown a byte after it, so no size is needed but where the file may end;
// the ten bytes from the first untested window on are kept for the next block. A failing
// read ends the scan, and is told in `result`. Returns the offset of "FWS", or -1.
std::int64_t ScanForMovie(ByteFile& input, ExtractEvents& events, ExtractResult& result) {
  events.Looking();
  std::int64_t found = -1;
  try {
    BlockReader reader(input, 0, ScanBlockSize, WindowSize);
    std::int64_t next = 0; // first window not tested yet
    while (reader.Next(next)) {
      const std::size_t held = reader.Held();
      const std::int64_t base = reader.Base();
      events.Reading(base + static_cast<std::int64_t>(held));
      if (held <= WindowSize) continue;
      // The windows that end before the last byte held.
      const std::size_t w =
          FindMarker(reader.Data(), held - 1, static_cast<std::size_t>(next - base));
      if (w != NoMarker) {
        found = base + static_cast<std::int64_t>(w) + 7;
        result.Version = reader.Data()[w + WindowSize]; // held: the window ends before it
        break;
      }
      next = base + static_cast<std::int64_t>(held - WindowSize);
    }
  } catch (const EInOutError& e) {
    return SearchFailed(e, result);
  }
  if (found < 0) {
    result.Why = Reason::NotFound;
    return -1;
  }
  events.Found(found, MovieKind::None, result.Version);
  return found;
}

// Checks for the marker at the given location: its ten-byte window starts seven bytes
// before it, the subtraction wrapping in 32 bits as the location itself does. The byte
// after the window, the movie's version, comes with the same read where the file has it.
// A window that starts before the file or ends past it is Unreadable; a read that fails
// raises.
bool CheckGivenLocation(ByteFile& input, std::int64_t location, ExtractResult& result) {
  const auto windowStart = static_cast<std::int32_t>(static_cast<std::uint32_t>(location) - 7u);
  unsigned char window[WindowSize + 1];
  std::size_t held = 0;
  while (held < WindowSize) {
    const std::size_t got = windowStart < 0
                                ? 0
                                : input.ReadSomeAt(windowStart + static_cast<std::int64_t>(held),
                                                   window + held, sizeof window - held);
    if (got == 0) {
      result.Why = Reason::Unreadable;
      return false;
    }
    held += got;
  }
  if (!IsMovieMarker(window)) {
    result.Why = Reason::NoMarkerAt;
    return false;
  }
  if (held > WindowSize) result.Version = window[WindowSize];
  return true;
}

// Reads the input through a window of one block for the movie checks: a view the window
// holds is served from it, any other refills it from the offset asked for. A read that
// fails, or finds the file shorter than it was, raises.
class InputWindow final : public ByteSource {
public:
  InputWindow(ByteFile& file, std::int64_t size) : file_(file), size_(size) {}

  std::size_t View(std::int64_t offset, std::size_t wanted, const unsigned char*& data) override {
    if (offset < 0 || offset >= size_) return 0;
    const std::int64_t need =
        std::min<std::int64_t>(static_cast<std::int64_t>(wanted), size_ - offset);
    if (offset < start_ || offset + need > start_ + static_cast<std::int64_t>(held_)) {
      const auto count = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size()), size_ - offset));
      held_ = 0;
      file_.ReadAt(offset, buffer_.data(), count);
      start_ = offset;
      held_ = count;
    }
    data = buffer_.data() + (offset - start_);
    return static_cast<std::size_t>(start_ + static_cast<std::int64_t>(held_) - offset);
  }

private:
  ByteFile& file_;
  std::int64_t size_;
  std::vector<unsigned char> buffer_ =
      std::vector<unsigned char>(std::max<std::size_t>(ScanBlockSize, 64));
  std::int64_t start_ = 0;
  std::size_t held_ = 0;
};

// What a search for movie headers found: where, and the check's outcome.
struct HeaderFound {
  std::int64_t At = -1;
  MovieCheck Check;
};

// The first offset in [from, to) where a whole movie begins. The headers that pass the
// quick checks are found many offsets at a time in blocks of the input, the last bytes of
// a block kept for the next so that a header across two blocks is seen whole; each is
// then checked in full, which the budget pays for. When the budget is spent the search
// ends as if nothing more were found. `size` is the input's size when the search began:
// bytes the file has gained since are not looked at.
HeaderFound FirstMovieIn(ByteFile& input, InputWindow& window, MovieChecker& checker,
                         std::int64_t from, std::int64_t to, std::int64_t size,
                         ValidationBudget& budget, ExtractEvents& events) {
  BlockReader reader(input, from, ScanBlockSize, HeaderBytes - 1);
  std::int64_t next = from; // first offset not searched yet
  while (next < to && !budget.Spent() && reader.Next(next)) {
    const std::int64_t base = reader.Base();
    events.Reading(base + static_cast<std::int64_t>(reader.Held()));
    const std::int64_t dataEnd = std::min(base + static_cast<std::int64_t>(reader.Held()), size);
    // An offset is searched once its header is held whole, or all there is of it.
    const std::int64_t last = std::min(
        to - 1, dataEnd == size ? dataEnd - 1 : dataEnd - static_cast<std::int64_t>(HeaderBytes));
    while (next <= last) {
      const std::size_t w = FindMovieHeader(reader.Data(), static_cast<std::size_t>(dataEnd - base),
                                            static_cast<std::size_t>(next - base),
                                            static_cast<std::size_t>(last - base), base, size);
      if (w == NoHeader) {
        next = last + 1;
        break;
      }
      HeaderFound found;
      found.At = base + static_cast<std::int64_t>(w);
      found.Check = checker.Check(window, found.At, size, budget);
      if (found.Check.State == CheckState::Valid) return found;
      if (found.Check.State == CheckState::OutOfBudget) return {};
      next = found.At + 1;
    }
    if (dataEnd >= size) break;
  }
  return {};
}

// The movie of any projector, compressed or not: the one its trailer names, else the
// first whole movie at or after the end of the executable's image, else the first one
// before it. A failed read ends the search, and is told in `result`.
MovieSpan FindAnyMovie(ByteFile& input, ExtractEvents& events, ExtractResult& result) {
  events.Looking();
  HeaderFound found;
  try {
    const std::int64_t size = input.Size();
    result.InputBytes = size;
    InputWindow window(input, size);
    const unsigned char* bytes = nullptr;
    if (size >= static_cast<std::int64_t>(TrailerSize) &&
        window.View(size - TrailerSize, TrailerSize, bytes) >= TrailerSize) {
      const std::int64_t length = TrailerMovieLength(bytes, size);
      const std::int64_t at = size - static_cast<std::int64_t>(TrailerSize) - length;
      if (length >= 0 && window.View(at, 4, bytes) >= 4) {
        if (const MovieKind kind = SignatureKind(bytes); kind != MovieKind::None) {
          found.At = at;
          found.Check = {CheckState::Valid, kind, bytes[3], length};
        }
      }
    }
    if (found.At < 0) {
      const std::int64_t imageEnd = ImageEnd(window, size);
      ValidationBudget budget(ValidationBudget::ForFileSize(size));
      MovieChecker checker;
      found = FirstMovieIn(input, window, checker, imageEnd, size, size, budget, events);
      if (found.At < 0)
        found = FirstMovieIn(input, window, checker, 0, imageEnd, size, budget, events);
    }
  } catch (const EInOutError& e) {
    SearchFailed(e, result);
    return {-1, -1};
  }
  if (found.At < 0) {
    result.Why = Reason::NotFound;
    return {-1, -1};
  }
  result.Kind = found.Check.Kind;
  result.Version = found.Check.Version;
  events.Found(found.At, found.Check.Kind, found.Check.Version);
  return {found.At, found.Check.Length};
}

void CloseQuietly(ByteFile& file) {
  try {
    if (file.IsOpen()) file.Close();
  } catch (...) {
  }
}

// How much the copy moves at a time, so that a long one can show its progress.
constexpr std::int64_t CopyPiece = std::int64_t{64} << 20;

// Copies the movie into the output (to the input's end, for a span without a length) and
// returns its bytes: the temporary file was created empty and is this run's alone, so
// they are the bytes copied into it. A failure leaves in `failing` whose it was: the
// input's read, or the output's write. The input that ends before a length is a short read.
std::int64_t CopyMovie(ByteFile& input, const MovieSpan& movie, ByteFile& output,
                       ExtractEvents& events, Reason& failing) {
  std::int64_t copied = 0;
  for (;;) {
    std::int64_t piece = CopyPiece;
    if (movie.Length >= 0) piece = std::min(piece, movie.Length - copied);
    if (piece == 0) return copied;
    bool readFailed = false;
    std::int64_t moved = 0;
    try {
      moved = input.CopyTo(movie.Offset + copied, output, piece, readFailed);
    } catch (const EInOutError&) {
      failing = readFailed ? Reason::CannotRead : Reason::CannotWrite;
      throw;
    }
    copied += moved;
    events.Reading(movie.Offset + copied);
    if (moved < piece) {
      if (movie.Length < 0) return copied; // the input's end
      failing = Reason::CannotRead;
      throw EInOutError(IoFault::ShortRead);
    }
  }
}

ExtractResult Failure(Reason why, IoError error) {
  ExtractResult result;
  result.What = Outcome::Failed;
  result.Why = why;
  result.Error = error;
  return result;
}

} // namespace

MovieSpan LocateMovie(const ExtractOptions& options, ByteFile& input, ExtractEvents& events,
                      ExtractResult& result) {
  switch (options.How) {
  case Search::Any:
    return FindAnyMovie(input, events, result);
  case Search::Marker:
    return {ScanForMovie(input, events, result), -1};
  case Search::Location:
    if (!CheckGivenLocation(input, options.Location, result)) return {-1, -1};
    return {options.Location, -1};
  }
  return {-1, -1};
}

ExtractResult ExtractOne(const ExtractOptions& options, const std::string& inputName,
                         const std::string& outputName, ExtractEvents& events) {
  ByteFile input, output;
  ExtractResult result;
  ReplacedFile replaced;
  bool created = false;
  // Each step names what its failure means; the first failing one decides.
  Reason failing = Reason::CannotRead;
  const auto steps = [&] {
    input.Bind(inputName);
    input.OpenRead();
    unsigned char prefix[2];
    failing = Reason::TooShort;
    input.ReadAt(0, prefix, 2);
    if (prefix[0] != 'M' || prefix[1] != 'Z') {
      result.What = Outcome::NotExecutable;
      result.Why = Reason::NotMz;
      return;
    }

    if (options.Write) {
      failing = Reason::OutputProtected;
      if (int code = Files().FileCheckReplaceable(outputName, replaced); code != 0)
        throw EInOutError(code);
      failing = Reason::CannotWrite;
      output.CreateTemp(FolderOf(outputName)); // named for removal on interruption
      created = true;
    }

    failing = Reason::SearchUnreadable;
    const MovieSpan movie = LocateMovie(options, input, events, result);
    if (movie.Offset < 0) {
      result.What = result.Why == Reason::SearchUnreadable ? Outcome::Failed : Outcome::NoMovie;
      return;
    }
    result.Span = movie;
    failing = Reason::CannotRead;
    if (!options.Write) {
      result.Bytes = movie.Length >= 0 ? movie.Length : input.Size() - movie.Offset;
    } else {
      events.Extracting();
      result.Bytes = CopyMovie(input, movie, output, events, failing);
      failing = Reason::CannotWrite;
      output.KeepAttributes(replaced);
      output.Close();
      if (int code = Files().FileReplace(output.Name(), outputName); code != 0)
        throw EInOutError(code);
      created = false;
      events.Written(result.Bytes);
    }
    if (movie.Length < 0) result.InputBytes = movie.Offset + result.Bytes;
    result.What = Outcome::Written;
  };

  try {
    steps();
  } catch (const EInOutError& e) {
    if (failing == Reason::TooShort && e.Fault() == IoFault::ShortRead) {
      result.What = Outcome::NotExecutable;
      result.Why = Reason::TooShort;
    } else {
      result = Failure(failing == Reason::TooShort ? Reason::CannotRead : failing, e.Error());
    }
  } catch (...) {
    result = Failure(failing == Reason::TooShort ? Reason::CannotRead : failing, IoError{});
  }
  CloseQuietly(input);
  CloseQuietly(output);
  if (created) Files().FileDelete(output.Name());
  Files().SetInterruptCleanup("");
  return result;
}
