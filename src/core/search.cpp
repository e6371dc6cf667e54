#include "search.h"

#include <algorithm>
#include <optional>

#include "rule.h"
#include "scan.h"
#include "source.h"

std::size_t ScanBlockSize = 256 * 1024;

namespace {

// A header and what the rule made of it.
struct HeaderFound {
  std::int64_t At = 0;
  MovieCheck Check;
};

// One file's search: its size when the search began, the window the checks read through,
// the checker and the budget all its checks share, and the block reader of the header
// search, which a search that goes on where the last one stopped keeps reading.
class FileSearch {
public:
  FileSearch(ByteFile& input, std::int64_t size, bool tellDamaged, ExtractEvents& events)
      : input_(input), size_(size), tellDamaged_(tellDamaged), events_(events),
        window_(input, size, ScanBlockSize), budget_(ValidationBudget::ForFileSize(size)) {}

  FileWindow& Window() { return window_; }
  std::int64_t Size() const { return size_; }

  // Judges the header at `at` of a movie whose bytes may reach `end`.
  MovieCheck Check(std::int64_t at, std::int64_t end, bool alone) {
    CheckSettings settings;
    settings.End = end;
    settings.OnePass = alone;
    return checker_.Check(window_, at, settings, budget_);
  }

  // True when `check` is a movie this search takes: a whole one, or (when damaged movies
  // are told) a damaged one that is sound as far as it goes.
  bool Takes(const MovieCheck& check) const {
    return check.State == CheckState::Whole ||
           (tellDamaged_ && check.State == CheckState::Damaged && check.Sound);
  }

  // The first movie in [from, to) that Takes(): the headers that pass the quick checks are
  // found many offsets at a time in blocks of the input, the last bytes of a block kept
  // for the next so that a header across two blocks is seen whole; each is then judged in
  // full, which the budget pays for. When the budget is spent the search ends as if
  // nothing more were found. Bytes the file has gained since the search began are not
  // looked at. A search that starts inside the bytes the last one held goes on with them,
  // so that a search for every movie reads the file once. A movie cut short by the file's
  // end can be any length, so a search that tells damaged movies lets every length pass
  // the quick checks.
  std::optional<HeaderFound> FirstMovieIn(std::int64_t from, std::int64_t to) {
    if (!reader_ || from < reader_->Base() || from > HeldEnd()) {
      reader_.reset();
      reader_.emplace(input_, from, ScanBlockSize, HeaderBytes - 1);
      loaded_ = false;
    }
    const std::int64_t claimLimit = tellDamaged_ ? NoSizeLimit : size_;
    std::int64_t next = from; // first offset not searched yet
    for (;;) {
      if (next >= to || budget_.Spent()) return std::nullopt;
      if (!loaded_ || next > LastSearchable(to)) {
        if (loaded_ && HeldEnd() >= size_) return std::nullopt;
        if (!reader_->Next(next)) return std::nullopt;
        loaded_ = true;
        events_.Reading(reader_->Base() + static_cast<std::int64_t>(reader_->Held()));
      }
      const std::int64_t base = reader_->Base();
      const std::int64_t dataEnd = HeldEnd();
      const std::int64_t last = LastSearchable(to);
      while (next <= last) {
        const std::size_t w =
            FindMovieHeader(reader_->Data(), static_cast<std::size_t>(dataEnd - base),
                            static_cast<std::size_t>(next - base),
                            static_cast<std::size_t>(last - base), base, claimLimit);
        if (w == NoHeader) {
          next = last + 1;
          break;
        }
        HeaderFound found;
        found.At = base + static_cast<std::int64_t>(w);
        found.Check = Check(found.At, size_, false);
        if (Takes(found.Check)) return found;
        if (found.Check.State == CheckState::OutOfBudget) return std::nullopt;
        next = found.At + 1;
      }
      if (dataEnd >= size_) return std::nullopt;
    }
  }

private:
  // The end of the bytes the reader holds, no further than the search's size.
  std::int64_t HeldEnd() const {
    return std::min(reader_->Base() + static_cast<std::int64_t>(reader_->Held()), size_);
  }
  // The last offset of the held bytes that can be searched before `to`: one whose header
  // is held whole, or all there is of it.
  std::int64_t LastSearchable(std::int64_t to) const {
    const std::int64_t dataEnd = HeldEnd();
    return std::min(to - 1, dataEnd == size_ ? dataEnd - 1
                                             : dataEnd - static_cast<std::int64_t>(HeaderBytes));
  }

  ByteFile& input_;
  std::int64_t size_;
  bool tellDamaged_;
  ExtractEvents& events_;
  FileWindow window_;
  MovieChecker checker_;
  ValidationBudget budget_;
  std::optional<BlockReader> reader_;
  bool loaded_ = false; // the reader holds a block
};

// The movie a file names at `at`, `length` bytes long: judged alone within that length,
// or, when the writer is to judge it, taken as its name gives it. None without a movie's
// signature and version there.
std::optional<FoundMovie> NamedMovie(FileSearch& search, std::int64_t at, std::int64_t length,
                                     bool judge) {
  const unsigned char* bytes = nullptr;
  if (search.Window().View(at, 4, bytes) < 4 || SignatureKind(bytes) == MovieKind::None)
    return std::nullopt;
  FoundMovie movie;
  movie.Offset = at;
  movie.Named = true;
  movie.Length = length;
  movie.Kind = SignatureKind(bytes);
  movie.Version = bytes[3];
  if (!judge) return movie;
  const MovieCheck check = search.Check(at, at + length, true);
  if (check.State == CheckState::Damaged) {
    movie.Why = check.Why;
    movie.Length = check.Why == Damage::CutShort ? check.Length : length;
    movie.Available = length; // written as its name gives it
    movie.Decoded = check.Decoded;
  }
  return movie;
}

// The movie the projector's trailer names.
std::optional<FoundMovie> TrailerMovie(FileSearch& search, bool judge) {
  const std::int64_t size = search.Size();
  const unsigned char* bytes = nullptr;
  if (size < static_cast<std::int64_t>(TrailerSize) ||
      search.Window().View(size - TrailerSize, TrailerSize, bytes) < TrailerSize)
    return std::nullopt;
  const std::int64_t length = TrailerMovieLength(bytes, size);
  if (length < 0) return std::nullopt;
  return NamedMovie(search, size - static_cast<std::int64_t>(TrailerSize) - length, length, judge);
}

// The movie a Linux projector's header names, right at the end of the ELF image.
std::optional<FoundMovie> ElfProjectorMovie(FileSearch& search, std::int64_t imageEnd,
                                            bool judge) {
  const ProjectorHeader header = ElfProjectorHeader(search.Window(), imageEnd, search.Size());
  if (header.MovieAt < 0) return std::nullopt;
  return NamedMovie(search, header.MovieAt, header.Length, judge);
}

// Where the executable's image ends (0 for no image), and the movie the file names.
std::optional<FoundMovie> Named(FileSearch& search, Container container, bool judge,
                                std::int64_t& imageEnd) {
  imageEnd = 0;
  std::optional<FoundMovie> named;
  switch (container) {
  case Container::Pe:
    named = TrailerMovie(search, judge);
    if (!named) imageEnd = ImageEnd(search.Window(), search.Size());
    break;
  case Container::Elf:
    imageEnd = ElfImageEnd(search.Window(), search.Size());
    named = ElfProjectorMovie(search, imageEnd, judge);
    if (!named) named = TrailerMovie(search, judge);
    break;
  case Container::MachO:
  case Container::Data:
    named = TrailerMovie(search, judge);
    break;
  }
  return named;
}

FoundMovie Movie(const HeaderFound& found) {
  FoundMovie movie;
  movie.Offset = found.At;
  movie.Kind = found.Check.Kind;
  movie.Version = found.Check.Version;
  movie.Length = found.Check.Length;
  if (found.Check.State == CheckState::Damaged) {
    movie.Why = found.Check.Why;
    movie.Available = found.Check.Available;
    movie.Decoded = found.Check.Decoded;
  }
  return movie;
}

// Where a search goes on after a movie it found: after a whole one, or where a damaged one
// stops being sound.
std::int64_t After(const HeaderFound& found) {
  return found.Check.State == CheckState::Whole ? found.At + found.Check.Length
                                                : std::max(found.Check.SoundEnd, found.At + 1);
}

// The movie the file names, or else the first whole movie after the executable's image,
// then before it, or else the first damaged one seen.
void FindFirst(FileSearch& search, Container container, const SearchRequest& request,
               std::int64_t size, const MovieSink& tell) {
  std::int64_t imageEnd = 0;
  if (const auto named = Named(search, container, request.JudgeNamed, imageEnd)) {
    tell(*named);
    return;
  }
  std::optional<HeaderFound> damaged;
  // The first whole movie from `from`; the first damaged one is kept for later.
  const auto firstWhole = [&](std::int64_t from, std::int64_t to) -> std::optional<HeaderFound> {
    for (;;) {
      const auto found = search.FirstMovieIn(from, to);
      if (!found || found->Check.State == CheckState::Whole) return found;
      if (!damaged) damaged = found;
      from = found->At + 1;
    }
  };
  auto found = firstWhole(imageEnd, size);
  if (!found && imageEnd > 0) found = firstWhole(0, imageEnd);
  if (!found) found = damaged;
  if (found) tell(Movie(*found));
}

// Every movie in the order of offsets: the one the file names, and those outside it.
void FindEvery(FileSearch& search, Container container, const SearchRequest& request,
               std::int64_t size, const MovieSink& tell) {
  std::int64_t imageEnd = 0;
  std::optional<FoundMovie> named = Named(search, container, request.JudgeNamed, imageEnd);
  for (std::int64_t from = 0;;) {
    const std::int64_t to = named ? named->Offset : size;
    std::optional<HeaderFound> found = search.FirstMovieIn(from, to);
    if (found) {
      // A movie that would hold the named one is not outside it.
      if (named && found->At + found->Check.Length > named->Offset &&
          found->Check.State == CheckState::Whole) {
        from = found->At + 1;
        continue;
      }
      if (!tell(Movie(*found))) return;
      from = After(*found);
      continue;
    }
    if (!named) return;
    if (!tell(*named)) return;
    from = named->Offset + (named->Why == Damage::None ? named->Length : named->Available);
    named.reset();
  }
}

} // namespace

std::size_t FindMovies(ByteFile& input, Container container, const SearchRequest& request,
                       ExtractEvents& events, const MovieSink& sink) {
  if (request.Mode != SearchMode::At) events.Looking();
  const std::int64_t size = input.Size();
  FileSearch search(input, size, request.TellDamaged, events);
  std::size_t told = 0;
  // Each movie found is told, then handed to the sink, which says whether to go on.
  const MovieSink tell = [&](const FoundMovie& movie) {
    events.Found(movie.Offset, movie.Kind, movie.Version);
    ++told;
    return sink(movie);
  };
  switch (request.Mode) {
  case SearchMode::First:
    FindFirst(search, container, request, size, tell);
    break;
  case SearchMode::Every:
    FindEvery(search, container, request, size, tell);
    break;
  case SearchMode::At:
    // The movie at the offset asked for, whole or damaged.
    if (request.At >= 0 && request.At < size) {
      const MovieCheck check = search.Check(request.At, size, true);
      if (check.State == CheckState::Whole || check.State == CheckState::Damaged)
        tell(Movie({request.At, check}));
    }
    break;
  }
  return told;
}
