#include "folder_run.h"

#include "folder_run_calls.h"
#include "naming.h"
#include "paths.h"
#include "process.h"
#include "text.h"

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// "/l:" followed by hexadecimal digits, read pair by pair from the back; the value wraps
// in 32 bits, so digits before the last eight add nothing but must still be digits.
std::int32_t ParseHexLocation(RunState& s, const std::string& typed, std::string digits) {
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
  std::uint32_t location = 0;
  std::uint32_t multiplier = 1;
  for (std::size_t i = digits.size(); i >= 2; i -= 2) {
    const int high = HexDigitValue(digits[i - 2]);
    const int low = HexDigitValue(digits[i - 1]);
    if (high < 0 || low < 0) RaiseError(s, typed + " is invalid HEX value!");
    location += static_cast<std::uint32_t>(high * 16 + low) * multiplier;
    multiplier *= 256;
  }
  return static_cast<std::int32_t>(location);
}

} // namespace

bool IsFolderRunArgument(const std::string& typed) {
  const std::string option = AsciiLower(typed);
  return typed.empty() || typed == "/?" || (option.size() > 3 && StartsWith(option, "/l:")) ||
         option == "/flash5" || option == "/f:" || option == "/any";
}

void ParseOptions(RunState& s) {
  const std::string typed = FolderRunCalls().FirstArgument();
  if (typed == "/?") {
    WriteLog(s, "Parameters: /L:XXXXXX: Location of SWF data. XXXXXX should be HEX!");
    WriteLog(s, "         or /F:        Default EXE Flash Player 5 data location (05C000)");
    WriteLog(s, "");
    RaiseError(s, "none. Help displayed");
  }
  const std::string option = AsciiLower(typed);
  s.AutoSearch = option.empty();
  s.AnyMovie = false;
  s.Location = 0;
  if (option.size() > 3 && option.compare(0, 3, "/l:") == 0) {
    s.Location = ParseHexLocation(s, typed, option.substr(3));
    return;
  }
  // "/f:" is the form the help shows for the fixed location.
  if (option == "/flash5" || option == "/f:") {
    s.Location = FixedLocation;
    return;
  }
  if (option == "/any") {
    s.AnyMovie = true;
    return;
  }
  if (!option.empty()) RaiseError(s, "invalid parameters!");
}

void FolderRunPrinter::Start(const Job& job) {
  state_.InputName = job.InputPath();
  state_.OutputName = job.OutputPath();
  state_.Found = false;
  WriteLog(state_, "-- File to process: " + FolderRunCalls().LogName(state_.InputName));
  FlushLog(state_); // the lines of the last file, and this one's name
}

void FolderRunPrinter::Looking() {
  WriteLog(state_, ">> Looking for SWF data...");
  FlushLog(state_);
}

void FolderRunPrinter::Found(std::int64_t offset, MovieKind kind, int version) {
  state_.Found = true;
  state_.Location = offset;
  WriteLog(state_, ">> SWF data found at " + Decimal(offset));
  if (kind != MovieKind::None)
    WriteLog(state_,
             ">> Movie: " + std::string(MovieSignature(kind)) + ", version " + Decimal(version));
}

void FolderRunPrinter::Extracting() {
  WriteLog(state_, ">> Extracting SWF data...");
  FlushLog(state_);
}

void FolderRunPrinter::Written(std::int64_t bytes) {
  WriteLog(state_, "-- " + FolderRunCalls().LogName(state_.OutputName) + " created (" +
                       Decimal(bytes) + " bytes)\r\n");
}

void FolderRunPrinter::Result(const Job&, const FileResult& result) {
  LogOutcome(state_, result, how_);
}

ExtractOptions FolderRunSearch(const RunState& s) {
  ExtractOptions options;
  options.How = s.AnyMovie ? Search::First : s.AutoSearch ? Search::Marker : Search::Location;
  options.Location = s.Location;
  options.MustBeginWithMz = true;
  options.OutputBeforeSearch = true;
  options.TellDamaged = false;
  return options;
}

void LogOutcome(RunState& s, const FileResult& result, Search how) {
  switch (result.Why) {
  case Reason::NotMz:
    LogError(s, "non EXE format!");
    break;
  case Reason::NotFound:
    LogError(s, "SWF data not found!");
    break;
  case Reason::NoMarkerAt:
    LogError(s, "there is no SWF data at " + Decimal(s.Location) + "[dec]!");
    break;
  case Reason::SearchUnreadable:
    // A read that fails ends a search, which then found nothing; a given location that
    // cannot be read has no line.
    if (how != Search::Location) LogError(s, "SWF data not found!");
    break;
  default:
    break; // a movie written had its lines; a file that cannot be read or written has none
  }
}

std::vector<std::string> ListExecutables() {
  std::vector<std::string> names;
  FolderRunServices& calls = FolderRunCalls();
  std::string name;
  for (bool more = calls.FolderFirst("*.exe", name); more; more = calls.FolderNext(name))
    names.push_back(name);
  calls.FolderClose();
  return names;
}

bool ReportIsAnExecutable(const std::vector<std::string>& executables) {
  // The names of the current folder, with no output: only the report is checked.
  const auto folder = std::make_shared<JobFolder>();
  JobList jobs;
  for (const std::string& name : executables)
    jobs.emplace_back(folder, name);
  PlanOptions options;
  options.Report = ReportName;
  options.ReportOnly = true;
  return Plan(std::move(jobs), options).Report() != ReportClash::None;
}

void ProcessEntries(RunState& s, const std::vector<std::string>& names) {
  // The names of the current folder, each movie beside its file.
  const auto folder = std::make_shared<JobFolder>();
  JobList jobs;
  for (const std::string& name : names)
    jobs.emplace_back(folder, name);
  RunOptions options;
  options.Extract = FolderRunSearch(s);
  FolderRunPrinter printer(s, options.Extract.How);
  RunJobs(jobs, options, printer);
}

int RunBatch() {
  RunState s;
  s.StartTicks = Process().TickCount();
  s.ConsoleIsTerminal = FolderRunCalls().ConsoleIsTerminal();
  // The folder is listed before the report is made, so that a report that is one of the
  // executables (a link to one, or another name of one) is never emptied: the run then
  // has no report, as when it cannot be created.
  const std::vector<std::string> listed = ListExecutables();
  try {
    if (ReportIsAnExecutable(listed)) {
      s.ReportOK = false;
    } else {
      CreateReport(s);
    }
    WriteLog(s, "\r\nFlash extractor by Dravin");
    if (!s.ReportOK) WriteLog(s, ">> Could not rewrite report file!");
    WriteLog(s, "");
    ParseOptions(s);
    s.SelfName = NamePart(Process().OwnPath());
    std::vector<std::string> names;
    for (const std::string& name : listed)
      if (name != s.SelfName) names.push_back(name);
    ProcessEntries(s, names);
  } catch (...) {
    // The help or a rejected argument ends the run's work; it was logged already.
  }
  const std::uint32_t elapsed = Process().TickCount() - s.StartTicks;
  WriteLog(s, "\r\n-- Done (" + Decimal(elapsed) + " ticks)");
  CloseReport(s); // writes the waiting lines first
  WaitForEnter();
  return 0;
}
