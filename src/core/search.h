// The search of one file for its movies, by what the file is (container.h): the first
// movie its container's rules give, every movie in it, or the one at a given offset. Each
// header is judged by the one rule (rule.h), and all the checks of one search share one
// ValidationBudget of the file's size. Every movie found goes to a sink as it is found, in
// the order of offsets, so that a file of many movies holds none of them.
#pragma once

#include <cstdint>
#include <functional>

#include "bytefile.h"
#include "container.h"
#include "events.h"
#include "outcome.h"

// How many bytes the searches read at a time (tests shrink it to reach block boundaries).
extern std::size_t ScanBlockSize;

enum class SearchMode {
  // The movie the file names, whole or damaged: a Linux projector's header right at the
  // end of the ELF image (elf), else the projector's trailer (every container). Else the
  // first whole movie: pe and elf at or after the end of the image, then before it;
  // mach-o and data anywhere. Else, when damaged movies are told, the first damaged movie
  // the same way (cut short by the file's end, or zero-filled, and sound as far as it goes).
  First,
  // Every movie, in order of offset, each searched for from the end of the one before (a
  // header inside a movie already found is part of it): the movie the file names, whole or
  // damaged, and every whole movie outside it (and, when damaged movies are told, every
  // damaged one that is sound as far as it goes, searched for again from where it stops
  // being sound).
  Every,
  // The movie whose signature begins at the given offset, of any kind, whole or damaged.
  // Nothing else is looked at.
  At,
};

struct SearchRequest {
  SearchMode Mode = SearchMode::First;
  std::int64_t At = 0;      // with At: the offset of the signature's first byte
  bool TellDamaged = true;  // the damaged movies a search finds are movies too
  // The movie the file names is judged here; otherwise it is given unjudged (its length
  // from its name), for a writer that judges it as it decodes it.
  bool JudgeNamed = true;
};

// Takes each movie as it is found; the search goes on while it returns true.
using MovieSink = std::function<bool(const FoundMovie&)>;

// Searches the open `input`, a file of the kind `container`, as `request` asks. Tells
// `events` Looking() as a search (not an At) starts, Found() for each movie before `sink`
// has it, and Reading() with the offset where each block read for headers ends (a search
// before an image's end starts again from 0). Returns the movies found; a read that fails
// raises EInOutError, after the movies found before it.
std::size_t FindMovies(ByteFile& input, Container container, const SearchRequest& request,
                       ExtractEvents& events, const MovieSink& sink);
