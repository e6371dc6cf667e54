#include "extract.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "UTypes.h"
#include "decoders.h"
#include "decompress.h"
#include "movie.h"
#include "paths.h"
#include "scan.h"
#include "search.h"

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

// The movie of any projector, compressed or not, by the rules of a PE file (search.h; the
// files that come here begin with "MZ"): the one its trailer names, else the first whole
// movie at or after the end of the executable's image, else the first one before it. A
// failed read ends the search, and is told in `result`.
MovieSpan FindAnyMovie(ByteFile& input, ExtractEvents& events, ExtractResult& result) {
  const SearchResult search = FindMovies(input, {SearchMode::First, 0}, events);
  result.InputBytes = search.InputBytes;
  if (search.ReadFailed) {
    result.Why = Reason::SearchUnreadable;
    result.Error = search.Error;
    return {-1, -1};
  }
  if (search.Movies.empty()) {
    result.Why = Reason::NotFound;
    return {-1, -1};
  }
  const FoundMovie& movie = search.Movies.front();
  result.Kind = movie.Kind;
  result.Version = movie.Version;
  return {movie.Offset, movie.Length};
}

void CloseQuietly(ByteFile& file) {
  try {
    if (file.IsOpen()) file.Close();
  } catch (...) {
  }
}

// A movie's output while it is written: a new temporary file in the output's folder,
// which takes the output's place only once it is whole and closed (Commit), and is
// closed and removed otherwise (Discard, which going out of scope does too). An existing
// output is never emptied or deleted, and one that a create could not have opened is
// left alone.
class TemporaryOutput {
public:
  explicit TemporaryOutput(const std::string& output) : output_(output) {}
  ~TemporaryOutput() { Discard(); }
  TemporaryOutput(const TemporaryOutput&) = delete;
  TemporaryOutput& operator=(const TemporaryOutput&) = delete;

  // Refuses an output that a create could not have opened, then makes the temporary file,
  // named for removal on interruption; `failing` says which step raised.
  void Create(Reason& failing) {
    failing = Reason::OutputProtected;
    if (int code = Files().FileCheckReplaceable(output_, replaced_); code != 0)
      throw EInOutError(code);
    failing = Reason::CannotWrite;
    file_.CreateTemp(FolderOf(output_));
    created_ = true;
  }

  ByteFile& File() { return file_; }

  // Gives the file what it keeps of the output it replaces, then puts it in the output's
  // place, which closes it.
  void Commit() {
    file_.KeepAttributes(replaced_);
    file_.CommitTemp(output_);
    created_ = false;
  }

  // An unnamed temporary file goes as it is closed; a named one is deleted.
  void Discard() {
    CloseQuietly(file_);
    if (created_ && !file_.Name().empty()) Files().FileDelete(file_.Name());
    created_ = false;
    Files().SetInterruptCleanup("");
  }

private:
  const std::string& output_;
  ByteFile file_;
  ReplacedFile replaced_;
  bool created_ = false;
};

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
  case Search::First:
  case Search::Every:
  case Search::At:
    break; // searched by ExtractMovies
  }
  return {-1, -1};
}

std::string OutputAt(const std::string& output, std::int64_t offset) {
  const std::string movie = SwfNameFor(output);
  return movie.substr(0, movie.size() - 4) + "." + std::to_string(offset) + ".swf";
}

namespace {

// The movies of any file, as the command line asks for them: the search first (the
// marker, or FindMovies by the file's container), then each movie found described and
// written to its own output.
class MovieWriter {
public:
  MovieWriter(const ExtractOptions& options, ByteFile& input, ExtractEvents& events)
      : options_(options), input_(input), events_(events) {}

  // Writes `movie` to movie.Output, or leaves a reason why not.
  void Write(MovieResult& movie) {
    if (options_.IsInput && options_.IsInput(movie.Output)) {
      movie.What = Outcome::Failed;
      movie.Why = Reason::OutputIsInput;
      return;
    }
    TemporaryOutput output(movie.Output);
    Reason failing = Reason::CannotWrite;
    try {
      PathInfo there;
      if (options_.NoClobber && Files().PathQuery(movie.Output, there) == 0 &&
          (there.Type != PathInfo::Kind::Missing || there.Link)) {
        movie.What = Outcome::Kept;
        return;
      }
      if (options_.MakeFolders) {
        if (int code = MakeFolderPath(FolderOf(movie.Output)); code != 0) throw EInOutError(code);
      }
      output.Create(failing);
      events_.Extracting();
      if (movie.WrittenAs != movie.Kind) {
        const std::unique_ptr<BodyDecoder> decoder = MakeDecoder(movie.Kind);
        bool writeFailed = false;
        DecompressedCopy copy;
        try {
          copy = CopyDecompressed(input_, movie.Span.Offset, movie.Span.Length, movie.Kind,
                                  *decoder, output.File(), &writeFailed, &events_);
        } catch (const EInOutError&) {
          failing = writeFailed ? Reason::CannotWrite : Reason::CannotRead;
          throw;
        }
        if (copy.State != StreamState::Whole) {
          movie.What = Outcome::Failed;
          movie.Why = copy.State == StreamState::Short  ? Reason::StreamShort
                      : copy.State == StreamState::Long ? Reason::StreamLong
                                                        : Reason::StreamCorrupt;
          return;
        }
        movie.WrittenBytes = copy.Bytes;
      } else {
        movie.WrittenBytes = CopyMovie(input_, movie.Span, output.File(), events_, failing);
      }
      failing = Reason::CannotWrite;
      output.Commit();
      events_.Written(movie.WrittenBytes);
      movie.What = Outcome::Written;
    } catch (const EInOutError& e) {
      movie.What = Outcome::Failed;
      movie.Why = failing;
      movie.Error = e.Error();
    } catch (...) {
      movie.What = Outcome::Failed;
      movie.Why = failing;
    }
  }

private:
  const ExtractOptions& options_;
  ByteFile& input_;
  ExtractEvents& events_;
};

ExtractResult ExtractMovies(const ExtractOptions& options, const std::string& inputName,
                            const std::string& outputName, ExtractEvents& events) {
  ExtractResult result;
  ByteFile input;
  Reason failing = Reason::CannotRead;
  try {
    input.Bind(inputName);
    input.OpenRead();
    unsigned char head[ContainerBytes];
    std::size_t held = 0;
    while (held < sizeof head) {
      const std::size_t got =
          input.ReadSomeAt(static_cast<std::int64_t>(held), head + held, sizeof head - held);
      if (got == 0) break;
      held += got;
    }
    result.Holds = ContainerOf(head, held);

    failing = Reason::SearchUnreadable;
    if (options.How == Search::Marker) {
      const MovieSpan span = LocateMovie(options, input, events, result);
      if (span.Offset >= 0) {
        MovieResult movie;
        movie.Span = span;
        movie.Kind = MovieKind::Fws;
        movie.Version = result.Version;
        result.Movies.push_back(movie);
      } else if (result.Why == Reason::SearchUnreadable) {
        result.What = Outcome::Failed;
        return result;
      }
    } else {
      SearchRequest request;
      request.Mode = options.How == Search::Every ? SearchMode::Every
                     : options.How == Search::At  ? SearchMode::At
                                                  : SearchMode::First;
      request.At = options.Location;
      const SearchResult search = FindMovies(input, request, events);
      result.InputBytes = search.InputBytes;
      if (search.ReadFailed) {
        result.What = Outcome::Failed;
        result.Why = Reason::SearchUnreadable;
        result.Error = search.Error;
        return result;
      }
      for (const FoundMovie& found : search.Movies) {
        MovieResult movie;
        movie.Span = {found.Offset, found.Length};
        movie.Kind = found.Kind;
        movie.Version = found.Version;
        result.Movies.push_back(movie);
      }
    }
    if (result.Movies.empty()) {
      result.What = Outcome::NoMovie;
      result.Why = Reason::NotFound;
      return result;
    }

    failing = Reason::CannotRead;
    MovieWriter writer(options, input, events);
    for (MovieResult& movie : result.Movies) {
      movie.Output =
          options.How == Search::Every ? OutputAt(outputName, movie.Span.Offset) : outputName;
      movie.Bytes = movie.Span.Length >= 0 ? movie.Span.Length : input.Size() - movie.Span.Offset;
      if (options.Describe) {
        const std::unique_ptr<BodyDecoder> decoder = MakeDecoder(movie.Kind);
        movie.Description = DescribeMovieAt(input, movie.Span.Offset, movie.Kind, *decoder);
      }
      const bool decompress =
          options.Decompress && (movie.Kind == MovieKind::Cws || movie.Kind == MovieKind::Zws);
      movie.WrittenAs = decompress ? MovieKind::Fws : movie.Kind;
      movie.WrittenBytes =
          decompress && movie.Description ? movie.Description->UncompressedBytes : movie.Bytes;
      if (options.Write) writer.Write(movie);
    }
    result.What = Outcome::Written;
    for (const MovieResult& movie : result.Movies) {
      if (movie.What == Outcome::Failed) result.What = Outcome::Failed;
    }
    // The first movie stands for the file where one movie is asked about.
    const MovieResult& first = result.Movies.front();
    result.Span = first.Span;
    result.Kind = first.Kind;
    result.Version = first.Version;
    result.Bytes = first.Bytes;
  } catch (const EInOutError& e) {
    result.What = Outcome::Failed;
    result.Why = failing;
    result.Error = e.Error();
    result.Movies.clear();
  } catch (...) {
    result.What = Outcome::Failed;
    result.Why = failing;
    result.Movies.clear();
  }
  CloseQuietly(input); // the movies are written: a failure to close what was read is no matter
  return result;
}

} // namespace

ExtractResult ExtractOne(const ExtractOptions& options, const std::string& inputName,
                         const std::string& outputName, ExtractEvents& events) {
  if (!options.FolderRun) return ExtractMovies(options, inputName, outputName, events);
  ByteFile input;
  TemporaryOutput output(outputName);
  ExtractResult result;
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

    if (options.Write) output.Create(failing);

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
      result.Bytes = CopyMovie(input, movie, output.File(), events, failing);
      failing = Reason::CannotWrite;
      output.Commit();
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
  output.Discard();
  return result;
}
