// The folder run's record of its run, its log and its errors. The record is an object
// the folder run owns and passes; nothing outside this way in reaches it.
#pragma once

#include <cstdint>
#include <string>

#include "UTypes.h"
#include "files.h"

// The record of one folder run.
struct RunState {
  FileHandle ReportFile = 0;
  bool ReportOK = false;
  // Lines logged and not written yet, for the console and for the report (FlushLog), and
  // whether the console is a terminal, which gets every line as it is logged.
  std::string ConsoleBuffer;
  std::string ReportBuffer;
  bool ConsoleIsTerminal = false;

  // The movie's byte offset: the option's signed 32-bit value, or where the scan found it.
  std::int64_t Location = 0;
  bool AutoSearch = false;
  // "/any": the movie of any projector, compressed or not, found by its trailer or header.
  bool AnyMovie = false;
  bool Found = false;

  std::uint32_t StartTicks = 0;

  std::string SelfName;
  std::string InputName;
  std::string OutputName;
};

// Logs the message and CR LF for the console and, while the report is open, for the
// report. The lines wait until FlushLog, except on a console that is a terminal, which
// gets each line at once. Never raises.
void WriteLog(RunState& state, const std::string& message);
// Writes the waiting lines, one write for each sink. The run calls it before it opens an
// executable, before a scan and a copy, and before it closes the report, so that every
// line is out before the work it announces and before the next file. A failing sink
// drops the lines it was given, and nothing more.
void FlushLog(RunState& state);

// Logs "-- Error: " + message + CR LF: the error line, and an empty line after it.
void LogError(RunState& state, const std::string& message);
// Logs the error line as LogError does and raises Exception with the bare message.
[[noreturn]] void RaiseError(RunState& state, const std::string& message);

// The report's name: "Report.txt" in the current folder.
extern const char ReportName[];
// Creates the report: ReportOK becomes true, or false when that failed.
void CreateReport(RunState& state);
// Writes the waiting lines and closes the report if it is open; a failure is ignored.
void CloseReport(RunState& state);

// Decimal rendering with a leading "-" for negative values.
std::string Decimal(std::int64_t value);
