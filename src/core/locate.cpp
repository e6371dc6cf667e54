#include "locate.h"

#include <optional>

#include "scan.h"

namespace {

// Tests the windows at offsets 0, 1, 2 ... while the window's start is below the file's
// size minus 10, and stops at the first that holds the marker. A window is tested once
// the file has shown a byte after it, so no size is needed but where the file may end;
// the ten bytes from the first untested window on are kept for the next block.
std::optional<FoundMovie> ScanForMarker(ByteFile& input, ExtractEvents& events) {
  events.Looking();
  BlockReader reader(input, 0, ScanBlockSize, WindowSize);
  std::int64_t next = 0; // first window not tested yet
  while (reader.Next(next)) {
    const std::size_t held = reader.Held();
    const std::int64_t base = reader.Base();
    events.Reading(base + static_cast<std::int64_t>(held));
    if (held <= WindowSize) continue;
    // The windows that end before the last byte held.
    const std::size_t w = FindMarker(reader.Data(), held - 1, static_cast<std::size_t>(next - base));
    if (w != NoMarker) {
      FoundMovie movie;
      movie.Offset = base + static_cast<std::int64_t>(w) + 7;
      movie.Version = reader.Data()[w + WindowSize]; // held: the window ends before it
      movie.ToEnd = true;
      return movie;
    }
    next = base + static_cast<std::int64_t>(held - WindowSize);
  }
  return std::nullopt;
}

// Checks for the marker at the given location: its ten-byte window starts seven bytes
// before it, the subtraction wrapping in 32 bits as the location itself does. The byte
// after the window, the movie's version, comes with the same read where the file has it.
std::optional<FoundMovie> MarkerAt(ByteFile& input, std::int64_t location, Reason& why) {
  const auto windowStart = static_cast<std::int32_t>(static_cast<std::uint32_t>(location) - 7u);
  unsigned char window[WindowSize + 1];
  std::size_t held = 0;
  while (held < WindowSize) {
    const std::size_t got = windowStart < 0
                                ? 0
                                : input.ReadSomeAt(windowStart + static_cast<std::int64_t>(held),
                                                   window + held, sizeof window - held);
    if (got == 0) {
      why = Reason::Unreadable;
      return std::nullopt;
    }
    held += got;
  }
  if (!IsMovieMarker(window)) {
    why = Reason::NoMarkerAt;
    return std::nullopt;
  }
  FoundMovie movie;
  movie.Offset = location;
  movie.ToEnd = true;
  if (held > WindowSize) movie.Version = window[WindowSize];
  return movie;
}

} // namespace

Located LocateMovies(const ExtractOptions& options, ByteFile& input, Container container,
                     ExtractEvents& events, const MovieSink& sink) {
  Located located;
  std::optional<FoundMovie> marked;
  switch (options.How) {
  case Search::Marker:
    marked = ScanForMarker(input, events);
    if (!marked) located.Why = Reason::NotFound;
    break;
  case Search::Location:
    marked = MarkerAt(input, options.Location, located.Why);
    break;
  case Search::First:
  case Search::Every:
  case Search::At: {
    SearchRequest request;
    request.Mode = options.How == Search::Every ? SearchMode::Every
                   : options.How == Search::At  ? SearchMode::At
                                                : SearchMode::First;
    request.At = options.Location;
    request.TellDamaged = options.TellDamaged;
    // A movie written out decompressed is judged as it is decoded, once.
    request.JudgeNamed = !(options.Decompress && options.Write);
    located.Movies = FindMovies(input, container, request, events, sink);
    if (located.Movies == 0) located.Why = Reason::NotFound;
    return located;
  }
  }
  if (marked) {
    // A given location is no search: it has no line of its own.
    if (options.How == Search::Marker) events.Found(marked->Offset, MovieKind::None, marked->Version);
    located.Movies = 1;
    sink(*marked);
  }
  return located;
}
