#include "cli.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "files.h"
#include "naming.h"
#include "names.h"
#include "options.h"
#include "output.h"
#include "paths.h"
#include "plan.h"
#include "printers.h"
#include "process.h"
#include "run.h"
#include "text.h"
#include "walk.h"

namespace {

// Why the report may not be what stands at `report`, or "": a link (dangling or not) that
// leads to a name like an executable's or a movie's, which a run may write; a file that
// is a movie (another name of one, which emptying the report would empty).
std::string ReportIsNoReport(const std::string& report) {
  PathInfo info;
  if (Files().PathQuery(report, info) != 0) return "";
  if (info.Link && !info.Target.empty()) {
    const std::string target = NamePart(info.Target);
    if (IsExecutableName(target) || IsMovieName(target))
      return " leads to " + Shown(info.Target) + ", named as an executable or a movie, not a report";
  }
  if (info.Type != PathInfo::Kind::File) return "";
  FileHandle handle = 0;
  if (Files().FileOpenRead(report, handle) != 0) return "";
  unsigned char head[4];
  std::size_t got = 0;
  const int code = Files().FileReadAt(handle, 0, head, sizeof head, got);
  Files().FileClose(handle);
  if (code == 0 && got == sizeof head && SignatureKind(head) != MovieKind::None)
    return " is a movie, not a report";
  return "";
}

// The run the arguments asked for; returns its exit status.
int Run(const Settings& settings) {
  if (!settings.OutputFolder.empty()) {
    PathInfo info;
    if (Files().PathQuery(settings.OutputFolder, info) == 0 &&
        info.Type != PathInfo::Kind::Missing && info.Type != PathInfo::Kind::Folder) {
      Print(TextStream::Error, "swfpull: " + Shown(settings.OutputFolder) + ": not a folder\n");
      return 2;
    }
  }
  // A report named like the files the program reads and writes is the shell's doing
  // ("--report *.exe" gives the first executable as the report's name), and would be
  // emptied: it is refused whatever it is.
  const std::string reportName = NamePart(settings.Report);
  if (IsExecutableName(reportName) || IsMovieName(reportName))
    return UsageError("--report: " + Shown(settings.Report) +
                      " is named as an executable or a movie, not a report");
  PlanOptions planning;
  planning.Report = settings.Report;
  planning.OwnPath = Process().OwnPath();
  planning.OutputsByOffset = settings.Extract.How == Search::Every;
  Plan plan(WalkPaths(settings), planning);
  switch (plan.Report()) {
  case ReportClash::Input:
    return UsageError("--report: " + Shown(settings.Report) + " is one of the inputs");
  case ReportClash::Output:
    return UsageError("--report: " + Shown(settings.Report) + " is where a movie is written");
  case ReportClash::None:
    break;
  }
  if (settings.ReportGiven) {
    if (const std::string refused = ReportIsNoReport(settings.Report); !refused.empty())
      return UsageError("--report: " + Shown(settings.Report) + refused);
  }

  Output output(settings);
  if (!output.OpenReport()) return 2;
  // No movie is put where the report is.
  if (FileIdentity report; output.ReportIdentity(report)) plan.Guard().SetReport(report);
  RunOptions options;
  options.Extract = settings.Extract;
  options.Extract.Guard = &plan.Guard();
  const std::unique_ptr<RunPrinter> printer = MakePrinter(output, plan.Jobs(), settings);
  const Tally tally = RunJobs(plan.Jobs(), options, *printer);
  output.CloseReport();
  if (tally.Failures > 0 || output.Failed()) return 2;
  const bool anyMovie = tally.Movies + tally.Kept + tally.MovieFiles > 0;
  return tally.Without > 0 || tally.Empty > 0 || tally.Damaged > 0 || !anyMovie ? 1 : 0;
}

} // namespace

bool OpensCommandLine(const std::vector<std::string>& arguments) {
  const auto first = std::find_if(arguments.begin(), arguments.end(),
                                  [](const std::string& a) { return !a.empty(); });
  if (first == arguments.end()) return false;
  if (StartsWith(*first, "--") || IsShortOption(*first)) return true;
  PathInfo info;
  return Files().PathQuery(*first, info) == 0 &&
         (info.Type != PathInfo::Kind::Missing || info.Link || info.LinkLoop);
}

bool WaitsBeforeClosing(bool consoleOfItsOwn, bool stdinIsConsole) {
  return consoleOfItsOwn && stdinIsConsole;
}

int RunCommandLine() {
  Settings settings;
  const Parsed parsed = ParseArguments(Process().Arguments(), settings);
  // Started by Windows on a console of its own (a drop, "Send to", a double-click with
  // arguments), the run takes whole folders, subfolders and all, and waits at the end.
  const bool ownConsole = WaitsBeforeClosing(Process().ConsoleOfItsOwn(), Process().StdinIsTerminal());
  if (ownConsole) {
    settings.Recursive = true;
    // A movie whose folder cannot be written (a CD) goes under Documents instead: the
    // user who dropped the files has no way to name a folder.
    const std::string documents = Process().DocumentsFolder();
    if (settings.OutputFolder.empty() && !documents.empty())
      settings.FallbackFolder = JoinPath(documents, "swfpull");
  }
  const int status = parsed.Run ? Run(settings) : parsed.Status;
  if (ownConsole) {
    Print(settings.Mode == OutputMode::Lines ? TextStream::Output : TextStream::Error,
          "Press Enter to close\n");
    WaitForEnter();
  }
  return status;
}
