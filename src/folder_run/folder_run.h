// The folder run: every "*.exe" of the current folder, found as the first argument asks,
// each line to the console and to Report.txt, and a wait for Enter at the end.
#pragma once

#include <cstdint>
#include <string>

#include "extract.h"
#include "run_state.h"

// True when `typed`, the first argument as the folder run cuts it, is one of the folder
// run's own: none, "/?", "/l:" and digits, "/flash5", "/f:" or "/any" (any letter case).
bool IsFolderRunArgument(const std::string& typed);

// Reads the first command-line argument into AutoSearch, AnyMovie and Location, or shows
// the help / rejects the argument through RaiseError.
void ParseOptions(RunState& state);

// The folder run's progress lines for the work on one executable; a movie found also
// goes into the record (Found, Location).
class FolderRunEvents final : public ExtractEvents {
public:
  explicit FolderRunEvents(RunState& state) : state_(state) {}
  void Looking() override;
  void Found(std::int64_t offset, MovieKind kind, int version) override;
  void Extracting() override;
  void Written(std::int64_t bytes) override;

private:
  RunState& state_;
};

// The folder run's search for its arguments.
ExtractOptions FolderRunSearch(const RunState& state);

// The error line, if any, that the folder run has for what became of an executable. A
// file that cannot be read or written passes without one; a read that fails in a scan
// ends it, and the scan found nothing.
void LogOutcome(RunState& state, const ExtractResult& result, Search how);

// Extracts the record's InputName into OutputName with the run's lines. Never raises; a
// failure leaves no new file behind and any existing output as it was.
void ProcessFile(RunState& state);

// The file-name part of a program path: what follows its last "\", ":" or "/".
std::string FileNamePart(const std::string& path);

// The whole run, from the start tick count to the wait for Enter. Returns the exit
// status, which is always 0.
int RunBatch();
