// Finding the movie in an executable and writing it to its ".swf" file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// InputName with its extension (from the last "." not followed by "\" or ":") replaced
// by ".swf", or ".swf" appended when there is none.
std::string SwfNameFor(const std::string& inputName);

// Where a movie lies in the input: its offset and its length, or "to the end" (the
// length -1) for the movie the marker or a given location leads to.
struct MovieSpan {
  std::int64_t Offset = 0;
  std::int64_t Length = -1;
};

// Finds the movie in the open input and leaves its offset in State.Location: scans for
// the marker when AutoSearch is set, finds the movie of any projector when AnyMovie is,
// or checks the given Location. Raises on failure.
MovieSpan LocateMovie();

// Extracts State.InputName into State.OutputName. Never raises; a failure leaves no
// new file behind and any existing output as it was.
void ProcessFile();

// How many bytes the scan reads at a time (tests shrink it to reach block boundaries).
extern std::size_t ScanBlockSize;
