// One file's work, from start to end, the same for both ways into the program: the input
// opened, its movies located (each as the search gives it), and each named, described,
// written and told before the next is searched for. The folder run's differences are the
// policies of its options. It tells what it found and what failed; each way in decides
// what the user hears of it.
#pragma once

#include <cstddef>
#include <string>

#include "events.h"
#include "outcome.h"

// One file to work on.
struct FileTarget {
  std::string Input;
  std::string Output;   // its movie's (with Every, the name each movie's is made from)
  std::string Fallback; // where its movie goes instead when its output's folder cannot be
                        // written (a drop on Windows: under Documents), or ""
  std::size_t Job = 0;  // its place among the run's jobs, for the guard
};

// Extracts the movies of `target`'s input into its output (with Every, each movie into
// its file named by its offset), telling `events` each movie as it lands. A movie goes to
// a new temporary file in its output's folder, which replaces the output only once it is
// whole and closed, with what it keeps of the old file; an existing output is never
// emptied or deleted on failure, and one that a create could not have opened is left
// alone. Never raises.
FileResult ExtractOne(const ExtractOptions& options, const FileTarget& target,
                      ExtractEvents& events);
