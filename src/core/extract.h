// Finding the movie in one file and writing it to its ".swf" file: the one per-file core
// that both ways into the program (the folder run and the command line) share. It tells
// what it found and what failed; each way in decides what the user hears of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UTypes.h"
#include "bytefile.h"
#include "container.h"
#include "describe.h"
#include "movie.h"

// Where Flash Player 5 projectors keep their movie.
constexpr std::int32_t FixedLocation = 0x5C000;

// How the movie is found in each executable.
enum class Search {
  Marker,   // the first seven zero bytes and "FWS"; the movie runs to the file's end
  Location, // the marker at a given offset; the movie runs to the file's end
  Any,      // any projector's movie, compressed or not, by its trailer or header
  First,    // any file's first movie, by the rules of its container (search.h)
  Every,    // every whole movie of any file, each to a file named by its offset
  At,       // the whole movie, of any kind, whose signature begins at Location
};

// The run's choices for one file.
struct ExtractOptions {
  Search How = Search::Marker;
  std::int64_t Location = 0; // with Location: the offset of the "F" of "FWS"; with At,
                             // of the signature
  bool Write = true;         // false: find the movie and write nothing
  // The folder run's way: the file must begin with "MZ", its output is made before the
  // search, and only the first movie is taken. Otherwise any file is searched, and each
  // movie found is written after the search.
  bool FolderRun = true;
  bool Describe = false;    // read what each movie is (its stage, rate, frames)
  bool Decompress = false;  // write a CWS or ZWS movie uncompressed, as FWS
  bool NoClobber = false;   // leave an existing output as it is
  bool MakeFolders = false; // make the output's folders that do not exist yet
  // True for a path that is one of the run's inputs: an output named only once its movie
  // is found (Every) is not written over one.
  std::function<bool(const std::string&)> IsInput;
};

// Where a movie lies in the input: its offset and its length, or "to the end" (the
// length -1) for the movie the marker or a given location leads to.
struct MovieSpan {
  std::int64_t Offset = 0;
  std::int64_t Length = -1;
};

// What became of one file, or of one movie of it.
enum class Outcome {
  Written,       // the movie is in its file (or, without Write, was found)
  Kept,          // the movie was found, and its output, already there, left as it was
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
  OutputIsInput,    // Failed: the output, named once the movie was found, is an input
  StreamShort,      // Failed: decompressing, the stream gave fewer bytes than its header says
  StreamLong,       // Failed: decompressing, the stream gave more bytes than its header says
  StreamCorrupt,    // Failed: decompressing, the stream did not decode
};

// One movie of a file and what became of it.
struct MovieResult {
  MovieSpan Span;
  MovieKind Kind = MovieKind::None;
  int Version = -1;
  std::int64_t Bytes = 0; // as stored (from the offset to the end, for a span without length)
  std::string Output;     // its file
  Outcome What = Outcome::Written; // Written, Kept or Failed
  Reason Why = Reason::None;
  IoError Error;
  std::optional<MovieDescription> Description;
  MovieKind WrittenAs = MovieKind::None; // what was written (or would be): FWS when
                                         // decompressed, else the movie's own kind
  std::int64_t WrittenBytes = 0;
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
  // Outside the folder run: what the file is (when its first bytes could be read), and
  // every movie found, each with what became of it.
  std::optional<Container> Holds;
  std::vector<MovieResult> Movies;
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

// The output of the movie at `offset` when every movie of a file is written: `output`
// ("game.swf") with the offset in decimal before its extension ("game.1024.swf").
std::string OutputAt(const std::string& output, std::int64_t offset);

// Extracts the movie of `input` into `output` (with Every, each movie into its file named
// by OutputAt). A movie goes to a new temporary file in its output's folder, which
// replaces the output only once it is whole and closed, with what it keeps of the old
// file; an existing output is never emptied or deleted on failure, and one that a create
// could not have opened is left alone. Never raises.
ExtractResult ExtractOne(const ExtractOptions& options, const std::string& input,
                         const std::string& output, ExtractEvents& events);
