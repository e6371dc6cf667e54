// The run's shared state, the log, errors, and the movie marker.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

// The general failure, raised by RaiseError with its bare message.
class Exception {
public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  virtual ~Exception() = default;
  const std::string& Message() const { return message_; }

private:
  std::string message_;
};

// A failed file operation. Code is the system's, or 100 (short read),
// 101 (short write), 103 (file not open).
class EInOutError : public Exception {
public:
  explicit EInOutError(int code) : Exception("I/O error"), code_(code) {}
  int Code() const { return code_; }

private:
  int code_;
};

constexpr int ErrorShortRead = 100;
constexpr int ErrorShortWrite = 101;
constexpr int ErrorNotOpen = 103;

constexpr std::size_t WindowSize = 10;

// The program-wide state of the folder run.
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

extern RunState State;

// Logs the message and CR LF for the console and, while the report is open, for the
// report. The lines wait until FlushLog, except on a console that is a terminal, which
// gets each line at once. Never raises.
void WriteLog(const std::string& message);
// Writes the waiting lines, one write for each sink. The run calls it before it opens an
// executable, before a scan and a copy, and before it closes the report, so that every
// line is out before the work it announces and before the next file. A failing sink
// drops the lines it was given, and nothing more.
void FlushLog();

// Logs "-- Error: " + message + CR LF: the error line, and an empty line after it.
void LogError(const std::string& message);
// Logs the error line as LogError does and raises Exception.
[[noreturn]] void RaiseError(const std::string& message);

// Creates "Report.txt": ReportOK becomes true, or false when that failed.
void CreateReport();
// Writes the waiting lines and closes the report if it is open; a failure is ignored.
void CloseReport();

// Decimal rendering with a leading "-" for negative values.
std::string Decimal(std::int64_t value);

// True when the ten bytes at `window` are seven zero bytes and "FWS".
bool IsMovieMarker(const unsigned char* window);
