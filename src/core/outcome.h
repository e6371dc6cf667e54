// The per-file work's vocabulary: what a run asks of each file (the search, what is
// written, the policies that set the folder run apart), what a search finds, and what
// became of each movie and of the file. Both ways in read these; neither reaches below.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "UTypes.h"
#include "container.h"
#include "describe.h"
#include "movie.h"
#include "rule.h"

class OutputGuard;

// Where Flash Player 5 projectors keep their movie.
constexpr std::int32_t FixedLocation = 0x5C000;

// How the movies of a file are found.
enum class Search {
  Marker,   // the first seven zero bytes and "FWS"; the movie runs to the file's end
  Location, // the marker at a given offset; the movie runs to the file's end
  First,    // the first movie by the rules of the file's container (search.h)
  Every,    // every movie of the file, each to a file named by its offset
  At,       // the movie, of any kind, whose signature begins at Location
};

// What a run asks of each file.
struct ExtractOptions {
  Search How = Search::Marker;
  std::int64_t Location = 0; // with Location: the offset of the "F" of "FWS"; with At,
                             // of the signature
  bool Write = true;         // false: find the movies and write nothing (a dry run)
  bool Describe = false;     // read what each movie is (its stage, rate, frames)
  bool Decompress = false;   // write a CWS or ZWS movie uncompressed, as FWS
  bool NoClobber = false;    // leave an existing movie's file as it is
  bool MakeFolders = false;  // make the output's folders that do not exist yet
  bool Salvage = false;      // write the damaged movies the file does not name, too
  bool Hash = false;         // the SHA-256 of each movie as it is written
  // The folder run's policies. A file that does not begin with "MZ" is no executable; the
  // output is made before the search (a file without a movie then loses the new output
  // again); and a search takes only whole movies and the one the file names.
  bool MustBeginWithMz = false;
  bool OutputBeforeSearch = false;
  bool TellDamaged = true;
  // What the movies' outputs may not be (the inputs, the report, another job's output),
  // asked before each is put in place; none when null.
  OutputGuard* Guard = nullptr;
};

// A movie a search found: where its signature begins, what it is, and what the rule made
// of it (a movie a file names by its trailer or its ELF header may be damaged and is still
// its movie; the marker's movie is taken as it stands, to the file's end).
struct FoundMovie {
  std::int64_t Offset = 0;
  MovieKind Kind = MovieKind::None; // None: the marker's "FWS", whose kind is all it checks
  int Version = -1;                 // the byte after the signature, when the file has it
  // Its bytes as stored: the whole movie's; for one that runs to the file's end, the
  // file's bytes from it on (once the work on the file has the file's size); for a damaged
  // one, what its header (or its name) says.
  std::int64_t Length = 0;
  bool ToEnd = false; // the marker's movie: what is written runs to the file's end
  bool Named = false; // the file names it: its trailer, or its ELF projector header
  Damage Why = Damage::None;
  std::int64_t Available = 0; // damaged: its bytes that the file holds
  std::uint64_t Decoded = 0;  // damaged: its body's bytes that decode before the damage
};

// What became of a movie, or of a file that told none.
enum class Outcome {
  Written,       // the movie is in its file (in a dry run: would be)
  NotWritten,    // a damaged movie, found and told, not written (no --salvage)
  Kept,          // its output, a movie's file already there, left as it was
  MovieFile,     // the file is this movie, from its first byte to its last: nothing to write
  Failed,        // the system failed, or the run refused its output
  NotExecutable, // the file: shorter than two bytes, or not beginning with "MZ"
  NoMovie,       // the file: no movie where the search looked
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
  NotRegular,       // Failed: the input is no longer a regular file
  SearchUnreadable, // Failed: a read failed during the search
  OutputProtected,  // Failed: the output is a file the run may not replace
  NotAMovieFile,    // Failed: --no-clobber, and what stands at the output is no file
  CannotWrite,      // Failed: the output cannot be made, written or moved into place
  FolderReadOnly,   // Failed: the output's folder cannot be written
  OutputIsInput,    // Failed: the output is this job's own input
  OutputIsAnInput,  // Failed: the output is another input of the run
  OutputIsReport,   // Failed: the output is the run's report
  OutputIsRivals,   // Failed: another job of the run wrote this output
  StreamShort,      // Failed: decompressing, the stream gave fewer bytes than its header says
  StreamLong,       // Failed: decompressing, the stream gave more bytes than its header says
  StreamCorrupt,    // Failed: decompressing, the stream did not decode
  StreamChanged,    // Failed: decompressing, the stream no longer decodes as it was checked
};

// One movie of a file and what became of it.
struct MovieResult {
  FoundMovie Movie;
  std::optional<Container> Holds; // what the file is
  std::string Output;             // its file
  bool MovedAside = false;        // written to the fallback: its own folder is read-only
  Outcome What = Outcome::Written;
  Reason Why = Reason::None;
  IoError Error;
  std::size_t RivalJob = 0; // OutputIsAnInput, OutputIsRivals: the job it belongs to
  std::optional<MovieDescription> Description;
  MovieKind WrittenAs = MovieKind::None; // what was written (or would be): FWS when
                                         // decompressed, else the movie's own kind
  std::int64_t WrittenBytes = 0;
  std::string Sha256; // with Hash: of the bytes written, in hexadecimal
};

// What became of a file: the movies it told (each on its own, as it landed), or why none.
struct FileResult {
  Outcome What = Outcome::Failed; // Written once a movie was told; else why not
  Reason Why = Reason::None;
  IoError Error;                  // with Failed: what failed
  std::optional<Container> Holds; // what the file is, when its first bytes could be read
  std::int64_t InputBytes = 0;    // the file's size, where it was asked
  std::size_t Movies = 0;         // the movies told
};
