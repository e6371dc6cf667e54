// The run: options and the walk over the folder's executables.
#pragma once

#include <cstdint>
#include <string>

#include "extract.h"

constexpr std::int32_t FixedLocation = 0x5C000;

// Reads the first command-line argument into AutoSearch and Location, or shows the
// help / rejects the argument through RaiseError.
void ParseOptions();

// The folder run's progress lines for the work on one executable; a movie found also
// goes into State (Found, Location).
class FolderRunEvents final : public ExtractEvents {
public:
  void Looking() override;
  void Found(std::int64_t offset, MovieKind kind, int version) override;
  void Extracting() override;
  void Written(std::int64_t bytes) override;
};

// The error line, if any, for a search that found no movie; a location that could not be
// read has none.
void LogNoMovie(Reason why);

// Extracts State.InputName into State.OutputName with the run's lines. Never raises; a
// failure leaves no new file behind and any existing output as it was.
void ProcessFile();

// The file-name part of a program path: what follows its last "\", ":" or "/".
std::string FileNamePart(const std::string& path);

// Reads and discards one line of the standard input.
void WaitForEnter();

// The whole run, from the start tick count to the wait for Enter. Returns the exit
// status, which is always 0.
int RunBatch();
