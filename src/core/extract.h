// Finding the movie in one file and writing it to its ".swf" file: the one per-file core
// that both ways into the program (the folder run and the command line) share. It tells
// what it found and what failed; each way in decides what the user hears of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "UTypes.h"
#include "bytefile.h"
#include "movie.h"

// Where Flash Player 5 projectors keep their movie.
constexpr std::int32_t FixedLocation = 0x5C000;

// How the movie is found in each executable.
enum class Search {
  Marker,   // the first seven zero bytes and "FWS"; the movie runs to the file's end
  Location, // the marker at a given offset; the movie runs to the file's end
  Any,      // any projector's movie, compressed or not, by its trailer or header
};

// The run's choices for one executable.
struct ExtractOptions {
  Search How = Search::Marker;
  std::int64_t Location = 0; // with Search::Location: the offset of the "F" of "FWS"
  bool Write = true;         // false: find the movie and write nothing
};

// Where a movie lies in the input: its offset and its length, or "to the end" (the
// length -1) for the movie the marker or a given location leads to.
struct MovieSpan {
  std::int64_t Offset = 0;
  std::int64_t Length = -1;
};

// What became of one executable.
enum class Outcome {
  Written,       // the movie is in its file (or, without Write, was found)
  NotExecutable, // shorter than two bytes, or not beginning with "MZ"
  NoMovie,       // no movie where the search looked
  Failed,        // the system failed: the input could not be read, the output not written
};

// Why there is no movie, or what failed.
enum class Reason {
  None,
  TooShort,         // NotExecutable: fewer than two bytes
  NotMz,            // NotExecutable: the first two bytes are not "MZ"
  NotFound,         // NoMovie: a search found nothing
  NoMarkerAt,       // NoMovie: the given location does not hold the marker
  Unreadable,       // NoMovie: the given location's window lies outside the file
  CannotRead,       // Failed: the input cannot be opened, or read outside the search
  SearchUnreadable, // Failed: a read failed during the search
  OutputProtected,  // Failed: the output is a file the run may not replace
  CannotWrite,      // Failed: the output cannot be made, written or moved into place
};

struct ExtractResult {
  Outcome What = Outcome::Failed;
  Reason Why = Reason::None;
  IoError Error; // with Failed: what failed (our cause, or the system's code)
  MovieSpan Span;
  MovieKind Kind = MovieKind::None;
  int Version = -1;            // the byte after the signature, when it was read
  std::int64_t Bytes = 0;      // the movie's bytes: written, or with Write off to be written
  std::int64_t InputBytes = 0; // the input's size, where it was asked
};

// What the core tells while it works, for the lines a run shows as the work goes on.
class ExtractEvents {
public:
  virtual ~ExtractEvents() = default;
  // A search starts (the marker scan, "/any"; not a given location).
  virtual void Looking() {}
  // The search found the movie's signature at `offset`; `kind` is None for the marker
  // scan, which knows only that it is "FWS".
  virtual void Found(std::int64_t offset, MovieKind kind, int version) {
    (void)offset, (void)kind, (void)version;
  }
  // The movie is found and is about to be copied.
  virtual void Extracting() {}
  // The movie's `bytes` are in the output, under its name.
  virtual void Written(std::int64_t bytes) { (void)bytes; }
  // The work on the file has read it up to `offset` (for the progress of a long file).
  virtual void Reading(std::int64_t offset) { (void)offset; }
};

// How many bytes the scan reads at a time (tests shrink it to reach block boundaries).
extern std::size_t ScanBlockSize;

// Finds the movie in the open `input` as `options` ask, telling `events` as it goes.
// Fills `result` (Kind, Version) and returns the span, or an offset of -1 with
// result.Why set when there is no movie or a read failed (result.Error then says why).
MovieSpan LocateMovie(const ExtractOptions& options, ByteFile& input, ExtractEvents& events,
                      ExtractResult& result);

// Extracts the movie of the executable `input` into `output`. The movie goes to a new
// temporary file in the output's folder, which replaces `output` only once it is whole
// and closed, with what it keeps of the old file; an existing output is never emptied or
// deleted on failure, and one that a create could not have opened is left alone. Never
// raises.
ExtractResult ExtractOne(const ExtractOptions& options, const std::string& input,
                         const std::string& output, ExtractEvents& events);
