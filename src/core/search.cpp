#include "search.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "scan.h"

namespace {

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

// One file's search: its size when the search began, the window the checks read through,
// the checker and the budget all its checks share, and the block reader of the header
// search, which a search that goes on where the last one stopped keeps reading.
class FileSearch {
public:
  FileSearch(ByteFile& input, std::int64_t size, ExtractEvents& events)
      : input_(input), size_(size), events_(events), window_(input, size),
        budget_(ValidationBudget::ForFileSize(size)) {}

  InputWindow& Window() { return window_; }
  const ValidationBudget& Budget() const { return budget_; }

  // Checks the header at `at` of a file that ends, for this check, at `end`.
  MovieCheck Check(std::int64_t at, std::int64_t end) {
    return checker_.Check(window_, at, end, budget_);
  }

  // The first offset in [from, to) where a whole movie begins. The headers that pass the
  // quick checks are found many offsets at a time in blocks of the input, the last bytes
  // of a block kept for the next so that a header across two blocks is seen whole; each
  // is then checked in full, which the budget pays for. When the budget is spent the
  // search ends as if nothing more were found. Bytes the file has gained since the search
  // began are not looked at. A search that starts inside the bytes the last one held goes
  // on with them, so that a search for every movie reads the file once.
  HeaderFound FirstMovieIn(std::int64_t from, std::int64_t to) {
    if (!reader_ || from < reader_->Base() || from > HeldEnd()) {
      reader_.reset();
      reader_.emplace(input_, from, ScanBlockSize, HeaderBytes - 1);
      loaded_ = false;
    }
    std::int64_t next = from; // first offset not searched yet
    for (;;) {
      if (next >= to || budget_.Spent()) return {};
      if (!loaded_ || next > LastSearchable(to)) {
        if (loaded_ && HeldEnd() >= size_) return {};
        if (!reader_->Next(next)) return {};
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
                            static_cast<std::size_t>(last - base), base, size_);
        if (w == NoHeader) {
          next = last + 1;
          break;
        }
        HeaderFound found;
        found.At = base + static_cast<std::int64_t>(w);
        found.Check = Check(found.At, size_);
        if (found.Check.State == CheckState::Valid) return found;
        if (found.Check.State == CheckState::OutOfBudget) return {};
        next = found.At + 1;
      }
      if (dataEnd >= size_) return {};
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
  ExtractEvents& events_;
  InputWindow window_;
  MovieChecker checker_;
  ValidationBudget budget_;
  std::optional<BlockReader> reader_;
  bool loaded_ = false; // the reader holds a block
};

// The movie the projector's trailer points at, when it begins with a movie's signature
// and version.
HeaderFound TrailerMovie(InputWindow& window, std::int64_t size) {
  const unsigned char* bytes = nullptr;
  if (size < static_cast<std::int64_t>(TrailerSize) ||
      window.View(size - TrailerSize, TrailerSize, bytes) < TrailerSize)
    return {};
  const std::int64_t length = TrailerMovieLength(bytes, size);
  const std::int64_t at = size - static_cast<std::int64_t>(TrailerSize) - length;
  if (length < 0 || window.View(at, 4, bytes) < 4) return {};
  const MovieKind kind = SignatureKind(bytes);
  if (kind == MovieKind::None) return {};
  HeaderFound found;
  found.At = at;
  found.Check = {CheckState::Valid, kind, bytes[3], length};
  return found;
}

// The movie of the ELF projector's header at the image's end, checked within the length
// the header gives.
HeaderFound ElfProjectorMovie(FileSearch& search, std::int64_t imageEnd, std::int64_t size) {
  const ProjectorHeader header = ElfProjectorHeader(search.Window(), imageEnd, size);
  if (header.MovieAt < 0) return {};
  HeaderFound found;
  found.At = header.MovieAt;
  found.Check = search.Check(header.MovieAt, header.MovieAt + header.Length);
  return found.Check.State == CheckState::Valid ? found : HeaderFound{};
}

// The first movie by the container's rules (SearchMode::First).
HeaderFound FirstMovie(FileSearch& search, Container container, std::int64_t size) {
  HeaderFound found;
  std::int64_t imageEnd = 0;
  switch (container) {
  case Container::Pe:
    found = TrailerMovie(search.Window(), size);
    if (found.At < 0) imageEnd = ImageEnd(search.Window(), size);
    break;
  case Container::Elf:
    imageEnd = ElfImageEnd(search.Window(), size);
    found = ElfProjectorMovie(search, imageEnd, size);
    if (found.At < 0) found = TrailerMovie(search.Window(), size);
    break;
  case Container::MachO:
  case Container::Data:
    found = TrailerMovie(search.Window(), size);
    break;
  }
  if (found.At < 0) found = search.FirstMovieIn(imageEnd, size);
  if (found.At < 0 && imageEnd > 0) found = search.FirstMovieIn(0, imageEnd);
  return found;
}

FoundMovie Movie(const HeaderFound& found) {
  return {found.At, found.Check.Length, found.Check.Kind, found.Check.Version};
}

} // namespace

SearchResult FindMovies(ByteFile& input, const SearchRequest& request, ExtractEvents& events) {
  SearchResult result;
  if (request.Mode != SearchMode::At) events.Looking();
  try {
    const std::int64_t size = input.Size();
    result.InputBytes = size;
    FileSearch search(input, size, events);
    const unsigned char* first = nullptr;
    const std::size_t held = search.Window().View(0, ContainerBytes, first);
    result.What = ContainerOf(first, std::min(held, ContainerBytes));

    switch (request.Mode) {
    case SearchMode::First:
      if (const HeaderFound found = FirstMovie(search, result.What, size); found.At >= 0) {
        result.Movies.push_back(Movie(found));
        events.Found(found.At, found.Check.Kind, found.Check.Version);
      }
      break;
    case SearchMode::Every:
      for (std::int64_t from = 0;;) {
        const HeaderFound found = search.FirstMovieIn(from, size);
        if (found.At < 0) break;
        result.Movies.push_back(Movie(found));
        events.Found(found.At, found.Check.Kind, found.Check.Version);
        from = found.At + found.Check.Length;
      }
      break;
    case SearchMode::At:
      if (request.At >= 0 && request.At < size) {
        if (const MovieCheck check = search.Check(request.At, size);
            check.State == CheckState::Valid) {
          result.Movies.push_back({request.At, check.Length, check.Kind, check.Version});
          events.Found(request.At, check.Kind, check.Version);
        }
      }
      break;
    }
    result.BudgetSpent = search.Budget().Spent();
  } catch (const EInOutError& e) {
    result.ReadFailed = true;
    result.Error = e.Error();
  }
  return result;
}
