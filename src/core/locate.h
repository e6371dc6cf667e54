// Which search for which request: the marker scan, the marker at a given location, or a
// search by what the file is (search.h). Each movie found goes to a sink as it is found.
#pragma once

#include <cstddef>

#include "bytefile.h"
#include "container.h"
#include "events.h"
#include "outcome.h"
#include "search.h"

// What the search came to, besides the movies it gave the sink.
struct Located {
  std::size_t Movies = 0;   // the movies found
  Reason Why = Reason::None; // with none: NotFound, NoMarkerAt or Unreadable
};

// Finds the movies of the open `input`, a file of the kind `container`, as `options` ask,
// telling `events` as it goes and `sink` each movie. A read that fails raises EInOutError
// (a given location's window that lies outside the file is no movie, Unreadable).
Located LocateMovies(const ExtractOptions& options, ByteFile& input, Container container,
                     ExtractEvents& events, const MovieSink& sink);
