// The command line's options: one definition, which both the parser of the arguments and
// the door's test (does this argument open the command line?) ask.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outcome.h"
#include "process.h"

// What the run prints: a line for each movie (or file) and the counts; nothing but
// failures (on standard error); one JSON record for each movie (or file) on standard
// output, failures on standard error too; or the records alone, failures only in them.
enum class OutputMode { Lines, Quiet, Json, Records };

inline bool GivesRecords(OutputMode mode) {
  return mode == OutputMode::Json || mode == OutputMode::Records;
}

// What the run was asked to do.
struct Settings {
  std::vector<std::string> Paths;
  bool Recursive = false;
  std::string OutputFolder;
  // Where a movie goes when the folder beside its file cannot be written (a drop on
  // Windows: Documents\swfpull), or "".
  std::string FallbackFolder;
  bool DryRun = false;
  OutputMode Mode = OutputMode::Lines;
  std::string Report;
  bool ReportGiven = false;
  ExtractOptions Extract;
};

// What reading the arguments came to: a run to make, or an end with its exit status
// (help, version: 0; a usage error, told on standard error: 2).
struct Parsed {
  bool Run = false;
  int Status = 0;
};

// Reads the arguments into `settings`.
Parsed ParseArguments(const std::vector<std::string>& arguments, Settings& settings);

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
