#include "cli.h"

#include <algorithm>
#include <vector>

#include "files.h"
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
  const std::string reportTail = AsciiLower(NamePart(settings.Report));
  if (IsExecutableName(reportTail) ||
      (reportTail.size() >= 4 && reportTail.compare(reportTail.size() - 4, 4, ".swf") == 0))
    return UsageError("--report: " + Shown(settings.Report) +
                      " is named as an executable or a movie, not a report");
  PlanOptions planning;
  planning.Report = settings.Report;
  planning.OwnPath = Process().OwnPath();
  planning.OutputsByOffset = settings.Extract.How == Search::Every;
  const Plan plan(WalkPaths(settings), planning);
  switch (plan.Report()) {
  case ReportClash::Input:
    return UsageError("--report: " + Shown(settings.Report) + " is one of the inputs");
  case ReportClash::Output:
    return UsageError("--report: " + Shown(settings.Report) + " is where a movie is written");
  case ReportClash::None:
    break;
  }

  Output output(settings);
  if (!output.OpenReport()) return 2;
  RunOptions options;
  options.Extract = settings.Extract;
  if (planning.OutputsByOffset)
    options.Extract.IsInput = [&plan](const std::string& path) { return plan.IsInput(path); };
  TextPrinter text(output, plan.Jobs(), settings);
  JsonPrinter json(output, plan.Jobs(), settings);
  RunPrinter& printer = settings.Json ? static_cast<RunPrinter&>(json) : text;
  const Tally tally = RunJobs(plan.Jobs(), options, printer);
  output.CloseReport();
  if (tally.Failures > 0 || output.Failed()) return 2;
  return tally.Without > 0 || tally.Empty > 0 || tally.Movies == 0 ? 1 : 0;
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
  int status = ParseArguments(Process().Arguments(), settings);
  if (status < 0) status = Run(settings);
  if (WaitsBeforeClosing(Process().ConsoleOfItsOwn(), Process().StdinIsTerminal())) {
    Print(settings.Quiet || settings.Json ? TextStream::Error : TextStream::Output,
          "Press Enter to close\n");
    WaitForEnter();
  }
  return status;
}
