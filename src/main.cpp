#include "main.h"

#include "UTypes.h"
#include "extract.h"

namespace {

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string LowerCase(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// "/l:" followed by hexadecimal digits, read pair by pair from the back; the value wraps
// in 32 bits, so digits before the last eight add nothing but must still be digits.
std::int32_t ParseHexLocation(const std::string& typed, std::string digits) {
  if (digits.size() % 2 != 0) digits.insert(digits.begin(), '0');
  std::uint32_t location = 0;
  std::uint32_t multiplier = 1;
  for (std::size_t i = digits.size(); i >= 2; i -= 2) {
    const int high = HexDigitValue(digits[i - 2]);
    const int low = HexDigitValue(digits[i - 1]);
    if (high < 0 || low < 0) RaiseError(typed + " is invalid HEX value!");
    location += static_cast<std::uint32_t>(high * 16 + low) * multiplier;
    multiplier *= 256;
  }
  return static_cast<std::int32_t>(location);
}

} // namespace

void ParseOptions() {
  RunState& s = State;
  const std::string typed = Sys().FirstArgument();
  if (typed == "/?") {
    WriteLog("Parameters: /L:XXXXXX: Location of SWF data. XXXXXX should be HEX!");
    WriteLog("         or /F:        Default EXE Flash Player 5 data location (05C000)");
    WriteLog("");
    RaiseError("none. Help displayed");
  }
  const std::string option = LowerCase(typed);
  s.AutoSearch = option.empty();
  s.AnyMovie = false;
  s.Location = 0;
  if (option.size() > 3 && option.compare(0, 3, "/l:") == 0) {
    s.Location = ParseHexLocation(typed, option.substr(3));
    return;
  }
  // "/f:" is the form the help shows for the fixed location.
  if (option == "/flash5" || option == "/f:") {
    s.Location = FixedLocation;
    return;
  }
  if (option == "/any") {
    s.AnyMovie = true;
    return;
  }
  if (!option.empty()) RaiseError("invalid parameters!");
}

std::string FileNamePart(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\:/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void WaitForEnter() {
  constexpr int LineFeed = 10, CarriageReturn = 13, CtrlZ = 26;
  int c = Sys().StdinReadByte();
  for (;;) {
    if (c < 0 || c == CtrlZ || c == LineFeed) return;
    if (c == CarriageReturn) {
      c = Sys().StdinReadByte();
      if (c == LineFeed) return;
      continue; // the byte after a lone CR is read as usual (its end ends the wait too)
    }
    c = Sys().StdinReadByte();
  }
}

void FolderRunEvents::Looking() {
  WriteLog(">> Looking for SWF data...");
  FlushLog();
}

void FolderRunEvents::Found(std::int64_t offset, MovieKind kind, int version) {
  State.Found = true;
  State.Location = offset;
  WriteLog(">> SWF data found at " + Decimal(offset));
  if (kind != MovieKind::None)
    WriteLog(">> Movie: " + std::string(MovieSignature(kind)) + ", version " + Decimal(version));
}

void FolderRunEvents::Extracting() {
  WriteLog(">> Extracting SWF data...");
  FlushLog();
}

void FolderRunEvents::Written(std::int64_t bytes) {
  WriteLog("-- " + Sys().LogName(State.OutputName) + " created (" + Decimal(bytes) + " bytes)\r\n");
}

void LogNoMovie(Reason why) {
  if (why == Reason::NotFound) LogError("SWF data not found!");
  if (why == Reason::NoMarkerAt)
    LogError("there is no SWF data at " + Decimal(State.Location) + "[dec]!");
}

// The executable State.InputName gives State.OutputName in the current folder. What the
// user hears of a failure: an error line where the run has one for it, else nothing.
void ProcessFile() {
  RunState& s = State;
  FlushLog(); // the lines of the last file, and this one's name
  s.OutputName = SwfNameFor(s.InputName);
  s.Found = false;
  ExtractOptions options;
  options.How = s.AnyMovie ? Search::Any : s.AutoSearch ? Search::Marker : Search::Location;
  options.Location = s.Location;
  FolderRunEvents events;
  const ExtractResult result = ExtractOne(options, s.InputName, s.OutputName, events);
  switch (result.What) {
  case Outcome::Written:
    break; // its line came as the movie took its name
  case Outcome::NotExecutable:
    if (result.Why != Reason::TooShort) LogError("non EXE format!");
    break;
  case Outcome::NoMovie:
    LogNoMovie(result.Why);
    break;
  case Outcome::Failed:
    break; // a file that cannot be read or written passes without a line
  }
}

namespace {

void WalkFolder() {
  RunState& s = State;
  std::string name;
  bool more = Sys().FolderFirst(name);
  while (more) {
    s.InputName = name;
    if (s.InputName != s.SelfName) {
      WriteLog("-- File to process: " + Sys().LogName(s.InputName));
      ProcessFile();
    }
    more = Sys().FolderNext(name);
  }
  Sys().FolderClose();
}

} // namespace

int RunBatch() {
  RunState& s = State;
  s.StartTicks = Sys().TickCount();
  s.ConsoleIsTerminal = Sys().ConsoleIsTerminal();
  try {
    CreateReport();
    WriteLog("\r\nFlash extractor by Dravin");
    if (!s.ReportOK) WriteLog(">> Could not rewrite report file!");
    WriteLog("");
    ParseOptions();
    s.SelfName = FileNamePart(Sys().OwnPath());
    WalkFolder();
  } catch (...) {
    // The help or a rejected argument ends the run's work; it was logged already.
  }
  const std::uint32_t elapsed = Sys().TickCount() - s.StartTicks;
  WriteLog("\r\n-- Done (" + Decimal(elapsed) + " ticks)");
  CloseReport(); // writes the waiting lines first
  WaitForEnter();
  return 0;
}
