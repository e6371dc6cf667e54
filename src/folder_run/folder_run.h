// The folder run: every "*.exe" of the current folder, found as the first argument asks,
// each line to the console and to Report.txt, and a wait for Enter at the end.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outcome.h"
#include "run.h"
#include "run_state.h"

// True when `typed`, the first argument as the folder run cuts it, is one of the folder
// run's own: none, "/?", "/l:" and digits, "/flash5", "/f:" or "/any" (any letter case).
bool IsFolderRunArgument(const std::string& typed);

// Reads the first command-line argument into AutoSearch, AnyMovie and Location, or shows
// the help / rejects the argument through RaiseError.
void ParseOptions(RunState& state);

// The folder run's lines for the work on each executable: its name, the progress lines,
// and the error line the run has for what became of it. A movie found also goes into the
// record (Found, Location).
class FolderRunPrinter final : public RunPrinter {
public:
  FolderRunPrinter(RunState& state, Search how) : state_(state), how_(how) {}
  void Start(const Job& job) override;
  void Looking() override;
  void Found(std::int64_t offset, MovieKind kind, int version) override;
  void Extracting() override;
  void Written(std::int64_t bytes) override;
  void Result(const Job& job, const FileResult& result) override;

private:
  RunState& state_;
  Search how_;
};

// The folder run's search for its arguments, with its policies: a file must begin with
// "MZ", its output is made before the search, and only whole movies and the one a
// projector names are taken.
ExtractOptions FolderRunSearch(const RunState& state);

// The error line, if any, that the folder run has for what became of an executable. A
// file that cannot be read or written passes without one; a read that fails in a scan
// ends it, and the scan found nothing.
void LogOutcome(RunState& state, const FileResult& result, Search how);

// The current folder's executables, as the folder search lists them.
std::vector<std::string> ListExecutables();

// True when the report would be one of `executables` (a link to one, or another name of
// one): creating it would empty the executable before it is read.
bool ReportIsAnExecutable(const std::vector<std::string>& executables);

// Extracts each of `names` (executables of the current folder) into its ".swf" file with
// the run's lines. Never raises; a failure leaves no new file behind and any existing
// output as it was.
void ProcessEntries(RunState& state, const std::vector<std::string>& names);

// The whole run, from the start tick count to the wait for Enter. Returns the exit
// status, which is always 0.
int RunBatch();
