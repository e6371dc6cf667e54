// Where the command line's text goes: standard output (a line per file, or a JSON record),
// standard error (failures), the report (both kinds of line), and the progress line of a
// long run on a terminal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "files.h"
#include "options.h"
#include "run.h"

// The progress of a long run on a terminal's standard error: shown once the run has lasted
// a second, at most ten times a second, as "[done/total] rate name", on one line that is
// taken away before any other text.
class ProgressLine {
public:
  explicit ProgressLine(bool shown);
  void Show(const RunProgress& progress);
  void Erase();

private:
  bool shown_;
  std::uint32_t start_;
  std::uint32_t lastShown_ = 0;
  std::size_t width_ = 0; // of the line on screen, 0 when none is
};

class Output {
public:
  explicit Output(const Settings& settings);

  // Opens the report for writing only: a regular file (emptied) or a new one, the null
  // device or a terminal. Anything else, or a failure, is told on standard error and
  // makes this false.
  bool OpenReport();
  // Closes the report; a failure is told.
  void CloseReport();
  // What the open report is on disk; false when there is none (or no identity: the null
  // device, a terminal).
  bool ReportIdentity(FileIdentity& id) const;

  // A line for people: on standard output (but with -q or --json) and in the report.
  void Line(const std::string& text);
  // A failure: "swfpull: " and `text` on standard error, and in the report.
  void Error(const std::string& text);
  // A file's failure, which its JSON record tells too: as Error, but only in the report
  // with -q --json.
  void Failure(const std::string& text);
  // A JSON record, on standard output with --json.
  void Json(const std::string& record);
  void Progress(const RunProgress& progress) { progress_.Show(progress); }
  void EraseProgress() { progress_.Erase(); }

  // Standard output can take nothing more (its reader has gone, or it failed): the run
  // ends.
  bool Stopped() const { return stopped_; }
  // Standard output or the report failed: the run's exit status is 2.
  bool Failed() const { return failed_; }

private:
  bool Write(TextStream stream, const std::string& text);
  void ToReport(const std::string& line);
  void ReportFailed(const std::string& reason);

  const Settings& settings_;
  ProgressLine progress_;
  FileHandle report_ = 0;
  WrittenKind reportKind_ = WrittenKind::Other;
  bool reportOpen_ = false;
  bool stopped_ = false;
  bool failed_ = false;
};
