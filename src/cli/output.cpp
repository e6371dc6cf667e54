/*
 * Sends each piece of text to the streams the output mode allows, and to the report while one is
 * open. Line, Error, Failure and Json add the line end, then go through Write, ToReport or both.
 * Write takes the progress line off the terminal first, so the two never mix. A failed write to
 * standard output sets stopped_, after which nothing more goes there, while a failed report is
 * closed and the run goes on.
 */
#include "output.h"

#include "names.h"
#include "paths.h"
#include "process.h"

namespace {

// Bytes a second, in the unit that keeps the figure below a thousand.
std::string Rate(std::int64_t perSecond) {
  // Worked in tenths, so one decimal survives integer division: 1500000 becomes 15000000 tenths,
  // then 15000, then 15 at the third unit, giving "1.5 MB/s".
  const char* units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
  int unit = 0;
  std::int64_t tenths = perSecond * 10;
  while (tenths >= 10000 && unit < 3) {
    tenths /= 1000;
    ++unit;
  }
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
}

} // namespace

ProgressLine::ProgressLine(bool shown) : shown_(shown), start_(Process().TickCount()) {}

void ProgressLine::Show(const RunProgress& progress) {
  if (!shown_) return;
  const std::uint32_t now = Process().TickCount();
  // Unsigned subtraction stays right when the tick count wraps past its 32 bits.
  const std::uint32_t elapsed = now - start_;
  // The first second's wait also keeps the division below from meeting zero. The 100 ms limit
  // holds only while a line is on screen, so one erased for other text may come back at once.
  if (elapsed < 1000 || (width_ > 0 && now - lastShown_ < 100)) return;
  lastShown_ = now;
  const std::int64_t rate = progress.Bytes * 1000 / elapsed;
  std::string text = "[" + std::to_string(progress.Done) + "/" + std::to_string(progress.Total) +
                     "] " + Rate(rate);
  if (progress.Current != nullptr) text += " " + Shown(NamePart(progress.Current->InputPath()));
  // One line of an 80-column terminal, cut where no UTF-8 character is split.
  if (text.size() > 78) {
    std::size_t cut = 78;
    // Steps back over continuation bytes: with a three-byte character at 77 to 79, the cut moves
    // from 78 to 77 and drops it whole.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
      --cut;
    text.resize(cut);
  }
  // Must come before the new text, since it blanks the old width and leaves the cursor at the
  // line's start.
  Erase();
  Process().TextWrite(TextStream::Error, text.data(), text.size());
  width_ = text.size();
}

void ProgressLine::Erase() {
  if (width_ == 0) return;
  const std::string blank = "\r" + std::string(width_, ' ') + "\r";
  Process().TextWrite(TextStream::Error, blank.data(), blank.size());
  width_ = 0;
}

Output::Output(const Settings& settings)
    : settings_(settings),
      progress_(settings.Mode == OutputMode::Lines && Process().TextIsTerminal(TextStream::Error)) {}

bool Output::OpenReport() {
  if (!settings_.ReportGiven) return true;
  WrittenKind& kind = reportKind_;
  int code = Files().FileOpenWrite(settings_.Report, report_, kind);
  std::string reason;
  if (code != 0) {
    reason = Process().ErrorText(code);
  } else if (kind == WrittenKind::Other) {
    // No system code exists for this case, so the words are our own.
    reason = "not a regular file";
  } else if (kind == WrittenKind::Regular && (code = Files().FileTruncate(report_)) != 0) {
    Files().FileClose(report_);
    reason = Process().ErrorText(code);
  }
  if (!reason.empty()) {
    Error(Shown(settings_.Report) + ": cannot write the report: " + reason);
    failed_ = true;
    return false;
  }
  reportOpen_ = true;
  return true;
}

bool Output::ReportIdentity(FileIdentity& id) const {
  return reportOpen_ && reportKind_ == WrittenKind::Regular &&
         Files().FileIdentify(report_, id) == 0 && id.Known;
}

void Output::CloseReport() {
  if (!reportOpen_) return;
  // Cleared first, so that the failure told below does not try to write to the closed report.
  reportOpen_ = false;
  if (int code = Files().FileClose(report_); code != 0) ReportFailed(Process().ErrorText(code));
}

void Output::Line(const std::string& text) {
  const std::string line = text + SystemLineEnd;
  if (settings_.Mode == OutputMode::Lines) Write(TextStream::Output, line);
  ToReport(line);
}

void Output::Error(const std::string& text) {
  const std::string line = "swfpull: " + text + SystemLineEnd;
  Write(TextStream::Error, line);
  ToReport(line);
}

void Output::Failure(const std::string& text) {
  if (settings_.Mode != OutputMode::Records) return Error(text);
  ToReport("swfpull: " + text + SystemLineEnd);
}

void Output::Json(const std::string& record) {
  if (GivesRecords(settings_.Mode)) Write(TextStream::Output, record + SystemLineEnd);
}

// Standard output that fails ends the run: at once and without a word when its reader
// has gone (a closed pipe), with the reason otherwise (a full disk). Standard error that
// fails has nowhere left to say so.
bool Output::Write(TextStream stream, const std::string& text) {
  if (stream == TextStream::Output && stopped_) return false;
  progress_.Erase();
  const int code = Process().TextWrite(stream, text.data(), text.size());
  if (code == 0 || stream == TextStream::Error) return code == 0;
  // Set before Error is called; that call writes to standard error, whose failures return above,
  // so it cannot come back here.
  stopped_ = true;
  failed_ = true;
  if (!Process().IsBrokenPipe(code))
    Error("standard output: cannot write: " + Process().ErrorText(code));
  return false;
}

void Output::ToReport(const std::string& line) {
  if (!reportOpen_) return;
  const WriteAllResult written = FileWriteAll(Files(), report_, line.data(), line.size());
  // reportOpen_ must be false before ReportFailed, whose Error calls ToReport again.
  if (!written.Done()) {
    // A report that cannot be written is given up, and said so.
    reportOpen_ = false;
    Files().FileClose(report_);
    ReportFailed(written.Code != 0 ? Process().ErrorText(written.Code) : "a write moved no byte");
  }
}

void Output::ReportFailed(const std::string& reason) {
  failed_ = true;
  Error(Shown(settings_.Report) + ": cannot write the report: " + reason);
}
