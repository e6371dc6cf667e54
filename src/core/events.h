// What the per-file work tells while it works: for the lines a run shows as the work goes
// on, and for each movie as it lands, so that a run of many movies holds none of them.
#pragma once

#include <cstdint>

#include "movie.h"
#include "outcome.h"

class ExtractEvents {
public:
  virtual ~ExtractEvents() = default;
  // A search starts (the marker scan, and every search by container; not a given offset).
  virtual void Looking() {}
  // The search found a movie's signature at `offset`; `kind` is None for the marker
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
  // A movie of the file is done with: found, described, written or not.
  virtual void Landed(const MovieResult& movie) { (void)movie; }
  // True once nothing more is to be done: the work stops before the file's next movie.
  virtual bool Stopped() const { return false; }
};
