// Finding the movie in an executable and writing it to its ".swf" file.
#pragma once

#include <cstddef>
#include <string>

// InputName with its extension (from the last "." not followed by "\" or ":") replaced
// by ".swf", or ".swf" appended when there is none.
std::string SwfNameFor(const std::string& inputName);

// Leaves the movie's offset in State.Location: scans the open input when AutoSearch is
// set, or checks the given Location. Raises on failure.
void LocateMovie();

// Extracts State.InputName into State.OutputName. Never raises; a failure leaves no
// new file behind and any existing output as it was.
void ProcessFile();

// How many bytes the scan reads at a time (tests shrink it to reach block boundaries).
extern std::size_t ScanBlockSize;
