/*
 * Gathers log lines in the shared State and passes them to the console and the report file.
 * WriteLog fills the buffers, FlushLog empties them, and the error helpers build on WriteLog. A
 * line reaches the report only if ReportOK was set when it was logged.
 */
#include "UTypes.h"

#include <cstring>

RunState State;

namespace {

const char LineEnd[] = "\r\n";

// Writes every byte to the report; a failure drops these lines and nothing more.
void ReportWrite(const std::string& line) {
  std::size_t offset = 0;
  while (offset < line.size()) {
    // A write may take part of the data; stopping at zero bytes keeps the loop from spinning
    // forever.
    std::size_t done = 0;
    if (Sys().FileWrite(State.ReportFile, line.data() + offset, line.size() - offset, done) != 0 ||
        done == 0)
      return;
    offset += done;
  }
}

} // namespace

void WriteLog(const std::string& message) {
  RunState& s = State;
  s.ConsoleBuffer += message;
  s.ConsoleBuffer += LineEnd;
  if (s.ReportOK) {
    s.ReportBuffer += message;
    s.ReportBuffer += LineEnd;
  }
  // Without a terminal, lines wait here until FlushLog.
  if (s.ConsoleIsTerminal) {
    Sys().ConsoleWrite(s.ConsoleBuffer.data(), s.ConsoleBuffer.size());
    s.ConsoleBuffer.clear();
  }
}

void FlushLog() {
  RunState& s = State;
  if (!s.ConsoleBuffer.empty()) Sys().ConsoleWrite(s.ConsoleBuffer.data(), s.ConsoleBuffer.size());
  s.ConsoleBuffer.clear();
  if (s.ReportOK && !s.ReportBuffer.empty()) ReportWrite(s.ReportBuffer);
  s.ReportBuffer.clear();
}

void LogError(const std::string& message) {
  // WriteLog adds a second line end, leaving a blank line after the error.
  WriteLog("-- Error: " + message + LineEnd);
}

void RaiseError(const std::string& message) {
  LogError(message);
  throw Exception(message);
}

void CreateReport() {
  State.ReportOK = true;
  if (Sys().ReportCreate(State.ReportFile) != 0) State.ReportOK = false;
}

void CloseReport() {
  // Must come before FileClose, since it still writes to the report.
  FlushLog();
  if (!State.ReportOK) return;
  Sys().FileClose(State.ReportFile);
}

std::string Decimal(std::int64_t value) {
  return std::to_string(value);
}

// The caller must supply WindowSize readable bytes.
bool IsMovieMarker(const unsigned char* window) {
  static const unsigned char Marker[WindowSize] = {0, 0, 0, 0, 0, 0, 0, 'F', 'W', 'S'};
  return std::memcmp(window, Marker, WindowSize) == 0;
}
