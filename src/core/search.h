// The search of one file for its movies, by what the file is (container.h): the first
// movie its container's rules give, every whole movie in it, or the one at a given offset.
// It tells what it found and what failed; it prints nothing and decides nothing of what
// the user hears.
#pragma once

#include <cstdint>
#include <vector>

#include "UTypes.h"
#include "bytefile.h"
#include "container.h"
#include "extract.h"
#include "movie.h"

enum class SearchMode {
  // The first rule of the file's container that gives a movie:
  //  - pe: the trailer's movie; else the first whole movie at or after the end of the PE
  //    image, then the first before it;
  //  - elf: the movie behind a Linux projector's header right at the end of the ELF
  //    image, when it is whole; else the trailer's movie; else the first whole movie at or
  //    after the end of the image, then the first before it;
  //  - mach-o and data: the trailer's movie; else the first whole movie in the file.
  // The trailer's movie is the one its length points at, when it begins with a movie's
  // signature and version (it is not checked further).
  First,
  // Every whole movie of the file, in order of offset, each searched for from the end of
  // the one before: a header inside a movie already found is part of it.
  Every,
  // The movie whose signature begins at the given offset, of any kind, when it is whole.
  // Nothing else is looked at.
  At,
};

struct SearchRequest {
  SearchMode Mode = SearchMode::First;
  std::int64_t At = 0; // with SearchMode::At: the offset of the signature's first byte
};

// A movie the search found: where its signature begins, its bytes as stored (the whole
// movie, header included: for CWS to its zlib stream's end, for ZWS 17 + C), its kind and
// the version byte after the signature.
struct FoundMovie {
  std::int64_t Offset = 0;
  std::int64_t Length = 0;
  MovieKind Kind = MovieKind::None;
  int Version = 0;
};

struct SearchResult {
  Container What = Container::Data; // from the file's first bytes
  std::int64_t InputBytes = 0;      // the file's size when the search began
  std::vector<FoundMovie> Movies;   // in order of offset
  // The checks spent the file's validation budget, and the search ended there as if
  // nothing more were found.
  bool BudgetSpent = false;
  // A read failed (or found the file shorter than it was): the search ended there.
  // Movies holds what was found before; a failed read is never "no movie".
  bool ReadFailed = false;
  IoError Error;
};

// Searches the open `input` as `request` asks. Every header is checked as MovieChecker
// checks it, and all the checks of one search share one ValidationBudget of the file's
// size (the ELF projector's movie, the search after the image and the one before it,
// every movie of SearchMode::Every). Tells `events` Looking() as a search (not an At)
// starts, Found() for each movie, and Reading() with the offset where each block read
// for headers ends (a search before an image's end starts again from 0). Never raises
// for a failed read: it is told in the result.
SearchResult FindMovies(ByteFile& input, const SearchRequest& request, ExtractEvents& events);
