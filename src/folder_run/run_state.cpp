/*
 * Collects log lines for two sinks, the console and the report, and writes them in batches.
 * WriteLog appends, FlushLog drains both buffers, and the error helpers build on WriteLog.
 * ReportOK gates the report side, so CreateReport comes before the first line meant for the report
 * and CloseReport after the last.
 */
#include "run_state.h"

#include "folder_run_calls.h"

const char ReportName[] = "Report.txt";

namespace {

const char LineEnd[] = "\r\n";

// Writes every byte to the report; a failure drops these lines and nothing more.
void ReportWrite(RunState& s, const std::string& line) {
  FileWriteAll(Files(), s.ReportFile, line.data(), line.size());
}

} // namespace

void WriteLog(RunState& s, const std::string& message) {
  s.ConsoleBuffer += message;
  s.ConsoleBuffer += LineEnd;
  if (s.ReportOK) {
    s.ReportBuffer += message;
    s.ReportBuffer += LineEnd;
  }
  // Only the console buffer is drained here; the report's lines still wait for FlushLog.
  if (s.ConsoleIsTerminal) {
    FolderRunCalls().ConsoleWrite(s.ConsoleBuffer.data(), s.ConsoleBuffer.size());
    s.ConsoleBuffer.clear();
  }
}

void FlushLog(RunState& s) {
  if (!s.ConsoleBuffer.empty())
    FolderRunCalls().ConsoleWrite(s.ConsoleBuffer.data(), s.ConsoleBuffer.size());
  s.ConsoleBuffer.clear();
  if (s.ReportOK && !s.ReportBuffer.empty()) ReportWrite(s, s.ReportBuffer);
  // Cleared whether or not the write succeeded, so lines that failed are not tried again.
  s.ReportBuffer.clear();
}

void LogError(RunState& s, const std::string& message) {
  WriteLog(s, "-- Error: " + message + LineEnd);
}

void RaiseError(RunState& s, const std::string& message) {
  LogError(s, message);
  throw Exception(message);
}

void CreateReport(RunState& s) {
  s.ReportOK = true;
  if (FolderRunCalls().ReportCreate(ReportName, s.ReportFile) != 0) s.ReportOK = false;
}

void CloseReport(RunState& s) {
  FlushLog(s);
  if (!s.ReportOK) return;
  Files().FileClose(s.ReportFile);
}

std::string Decimal(std::int64_t value) {
  return std::to_string(value);
}
