// The run: options and the walk over the folder's executables.
#pragma once

#include <cstdint>
#include <string>

constexpr std::int32_t FixedLocation = 0x5C000;

// Reads the first command-line argument into AutoSearch and Location, or shows the
// help / rejects the argument through RaiseError.
void ParseOptions();

// The file-name part of a program path: what follows its last "\", ":" or "/".
std::string FileNamePart(const std::string& path);

// Reads and discards one line of the standard input.
void WaitForEnter();

// The whole run, from the start tick count to the wait for Enter. Returns the exit
// status, which is always 0.
int RunBatch();
