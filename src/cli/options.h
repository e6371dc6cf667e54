// The command line's options: one definition, which both the parser of the arguments and
// the door's test (does this argument open the command line?) ask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "extract.h"
#include "process.h"

// What the run was asked to do.
struct Settings {
  std::vector<std::string> Paths;
  bool Recursive = false;
  std::string OutputFolder;
  bool DryRun = false;
  bool Quiet = false;
  bool Json = false;
  std::string Report;
  bool ReportGiven = false;
  ExtractOptions Extract;
};

// Reads the arguments into `settings`. Returns the exit status when the run ends here
// (help, version: 0; a usage error, told on standard error: 2), or -1 when it goes on.
int ParseArguments(const std::vector<std::string>& arguments, Settings& settings);

// Every name of the command line's options ("-r", "--recursive", ...).
std::vector<std::string> OptionNames();

// True when `argument` is one of the command line's short options, alone or with others
// or its value after it ("-r", "-rn", "-oDIR").
bool IsShortOption(const std::string& argument);

// An offset as --at takes it: decimal digits, or "0x" and hexadecimal digits; false for
// anything else or a value past 2^63 - 1.
bool ParseOffset(const std::string& text, std::int64_t& value);

// Prints a usage error: "swfpull: " and `what` on standard error, and where to look for
// help. Returns 2, the exit status of a usage error.
int UsageError(const std::string& what);

// Text in the system's line ends, written to `stream` (a failure is the caller's to find
// on its next line).
void Print(TextStream stream, const std::string& text);
