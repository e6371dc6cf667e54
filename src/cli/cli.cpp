#include "cli.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "UTypes.h"
#include "extract.h"
#include "files.h"
#include "paths.h"
#include "process.h"
#include "text.h"

#ifndef SWFPULL_VERSION
#define SWFPULL_VERSION "unknown"
#endif

namespace {

#if defined(_WIN32)
constexpr bool WideNames = true;
#else
constexpr bool WideNames = false;
#endif

// The option names the command line defines, long ones without their dashes.
const char* const LongOptions[] = {"recursive", "output", "dry-run", "quiet", "json",   "report",
                                   "marker",    "at",     "flash5",  "help",  "version"};
const std::string ShortOptions = "ronqh";
// The short options that take a value, which may follow the letter at once ("-oDIR").
const std::string ShortWithValue = "o";

// What a failure says, in words: our own cause, or the system's text for its code.
std::string ReasonText(const IoError& error) {
  switch (error.Fault) {
  case IoFault::None:
    return "unknown error";
  case IoFault::ShortRead:
    return "the file ended early";
  case IoFault::ShortWrite:
    return "a write moved fewer bytes than asked";
  case IoFault::NotOpen:
    return "the file is not open";
  case IoFault::System:
    break;
  }
  return Process().ErrorText(error.SystemCode);
}

std::string ReasonText(int systemCode) {
  return ReasonText(IoError{IoFault::System, systemCode});
}

// One executable to process: the path to open (and show), where its movie goes, and why
// it may not go there.
struct Job {
  std::string Input;
  std::string Output;
  std::string Refused; // the input that writes this output already, when one does
  std::string Failure; // why a path named no executable it could give (missing, unlisted)
};

// What the run was asked to do.
struct Settings {
  std::vector<std::string> Paths;
  bool Recursive = false;
  std::string OutputFolder;
  bool DryRun = false;
  bool Quiet = false;
  bool Json = false;
  std::string Report;
  ExtractOptions Extract;
};

// Everything the run says: a line per executable on standard output (or a JSON object),
// failures on standard error, the same lines in the report, and the progress of a long
// run on a terminal.
class Speaker {
public:
  explicit Speaker(const Settings& settings)
      : settings_(settings), progress_(!settings.Quiet && !settings.Json &&
                                       Process().TextIsTerminal(TextStream::Error)) {
    start_ = Process().TickCount();
  }

  bool OpenReport() {
    if (settings_.Report.empty()) return true;
    if (int code = Files().FileCreate(settings_.Report, report_); code != 0) {
      Error(settings_.Report + ": cannot write the report: " + ReasonText(code));
      return false;
    }
    reportOpen_ = true;
    return true;
  }

  void CloseReport() {
    if (reportOpen_ && Files().FileClose(report_) != 0)
      Error(settings_.Report + ": cannot write the report");
    reportOpen_ = false;
  }

  // A line of the run's story: standard output unless quiet or JSON, and the report.
  void Line(const std::string& text) {
    const std::string line = text + SystemLineEnd;
    if (!settings_.Quiet && !settings_.Json) Write(TextStream::Output, line);
    ToReport(line);
  }

  // A failure: standard error and the report.
  void Error(const std::string& text) {
    const std::string line = "swfpull: " + text + SystemLineEnd;
    Write(TextStream::Error, line);
    ToReport(line);
  }

  void Json(const std::string& object) {
    if (settings_.Json) Write(TextStream::Output, object + SystemLineEnd);
  }

  // Shows, at most ten times a second and only once the run has lasted a second, how
  // many executables are done, the one at hand and the bytes read per second.
  void Progress(std::size_t done, std::size_t total, const std::string& name, std::int64_t bytes) {
    if (!progress_) return;
    const std::uint32_t now = Process().TickCount();
    const std::uint32_t elapsed = now - start_;
    if (elapsed < 1000 || (shown_ && now - lastShown_ < 100)) return;
    lastShown_ = now;
    const std::int64_t rate = bytes * 1000 / elapsed;
    std::string text = "[" + std::to_string(done) + "/" + std::to_string(total) + "] " +
                       Rate(rate) + " " + NamePart(name);
    // One line of an 80-column terminal, cut where no UTF-8 character is split.
    if (text.size() > 78) {
      std::size_t cut = 78;
      while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
      text.resize(cut);
    }
    Erase();
    Process().TextWrite(TextStream::Error, text.data(), text.size());
    shown_ = text.size();
  }

  // Takes the progress line away.
  void Erase() {
    if (shown_ == 0) return;
    const std::string blank = "\r" + std::string(shown_, ' ') + "\r";
    Process().TextWrite(TextStream::Error, blank.data(), blank.size());
    shown_ = 0;
  }

private:
  static std::string Rate(std::int64_t perSecond) {
    const char* units[] = {"B/s", "KB/s", "MB/s", "GB/s"};
    int unit = 0;
    std::int64_t tenths = perSecond * 10;
    while (tenths >= 10000 && unit < 3) {
      tenths /= 1000;
      ++unit;
    }
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + " " + units[unit];
  }

  void Write(TextStream stream, const std::string& text) {
    Erase();
    Process().TextWrite(stream, text.data(), text.size());
  }

  void ToReport(const std::string& line) {
    if (!reportOpen_) return;
    std::size_t offset = 0;
    while (offset < line.size()) {
      std::size_t done = 0;
      if (Files().FileWrite(report_, line.data() + offset, line.size() - offset, done) != 0 ||
          done == 0) {
        reportOpen_ = false; // a report that cannot be written is given up, and said so
        Files().FileClose(report_);
        Error(settings_.Report + ": cannot write the report");
        return;
      }
      offset += done;
    }
  }

  const Settings& settings_;
  bool progress_;
  std::uint32_t start_ = 0;
  std::uint32_t lastShown_ = 0;
  std::size_t shown_ = 0;
  FileHandle report_ = 0;
  bool reportOpen_ = false;
};

// The JSON object of one executable; a null where a field has no value.
std::string JsonRecord(const std::string& path, const char* outcome, const ExtractResult* movie,
                       const std::string& output, const std::string& error) {
  using nlohmann::json;
  std::string text = "{\"path\":" + JsonName(path, WideNames);
  text += ",\"outcome\":" + json(outcome).dump();
  if (movie != nullptr) {
    text += ",\"offset\":" + json(movie->Span.Offset).dump();
    text += ",\"signature\":" +
            json(movie->Kind == MovieKind::None ? "FWS" : MovieSignature(movie->Kind)).dump();
    text += ",\"version\":" + (movie->Version < 0 ? json(nullptr) : json(movie->Version)).dump();
    text += ",\"bytes\":" + json(movie->Bytes).dump();
  } else {
    text += R"(,"offset":null,"signature":null,"version":null,"bytes":null)";
  }
  text += ",\"output\":" + (output.empty() ? std::string("null") : JsonName(output, WideNames));
  text += ",\"error\":" + (error.empty() ? json(nullptr) : json(error))
                              .dump(-1, ' ', false, json::error_handler_t::replace);
  return text + "}";
}

// Finds the executables that the paths name, in a stable order: each path in turn; a
// folder's files in byte order of their names, then (recursively) its subfolders.
class Walk {
public:
  explicit Walk(const Settings& settings) : settings_(settings) {
    own_ = Process().OwnPath();
    ownName_ = AsciiLower(NamePart(own_));
  }

  std::vector<Job> Jobs;

  void Path(const std::string& path) {
    PathInfo info;
    if (int code = Files().PathQuery(path, info); code != 0) return Fail(path, ReasonText(code));
    switch (info.Type) {
    case PathInfo::Kind::Missing:
      return Fail(path, "no such file or folder");
    case PathInfo::Kind::Folder:
      return Folder(path, "");
    case PathInfo::Kind::File:
    case PathInfo::Kind::Other:
      return Add(path, "", NamePart(path));
    }
  }

private:
  void Folder(const std::string& folder, const std::string& below) {
    std::vector<FolderEntry> entries;
    if (int code = Files().FolderList(folder, entries); code != 0)
      return Fail(folder, "cannot list: " + ReasonText(code));
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.Name < b.Name; });
    for (const FolderEntry& entry : entries) {
      if (entry.Info.Hidden || entry.Info.System) continue;
      if (entry.Info.Type != PathInfo::Kind::File || !IsExecutableName(entry.Name)) continue;
      const std::string path = JoinPath(folder, entry.Name);
      if (AsciiLower(entry.Name) == ownName_ && Files().SameFile(path, own_)) continue;
      Add(path, below, entry.Name);
    }
    if (!settings_.Recursive) return;
    for (const FolderEntry& entry : entries) {
      if (entry.Info.Hidden || entry.Info.System || entry.Info.Link) continue;
      if (entry.Info.Type == PathInfo::Kind::Folder)
        Folder(JoinPath(folder, entry.Name), JoinPath(below, entry.Name));
    }
  }

  // The executable `path`, named `name`, found `below` a given folder.
  void Add(const std::string& path, const std::string& below, const std::string& name) {
    Job job;
    job.Input = path;
    const std::string movie = SwfNameFor(name);
    job.Output = settings_.OutputFolder.empty()
                     ? path.substr(0, path.size() - name.size()) + movie
                     : JoinPath(JoinPath(settings_.OutputFolder, below), movie);
    std::string key = WideNames ? AsciiLower(job.Output) : job.Output;
    if (StartsWith(key, "./")) key.erase(0, 2);
    const auto [first, added] = writers_.emplace(key, job.Input);
    if (!added) job.Refused = first->second;
    Jobs.push_back(std::move(job));
  }

  // A path that fails is told in its turn, with the executables.
  void Fail(const std::string& path, const std::string& reason) {
    Job job;
    job.Input = path;
    job.Failure = reason;
    Jobs.push_back(std::move(job));
  }

  const Settings& settings_;
  std::string own_;
  std::string ownName_;
  std::map<std::string, std::string> writers_; // output -> the input that writes it
};

// What the run prints about one movie: its kind, version, size and offset.
std::string MovieText(const ExtractResult& result) {
  std::string text = result.Kind == MovieKind::None ? "FWS" : MovieSignature(result.Kind);
  text += " movie";
  if (result.Version >= 0) text += ", version " + std::to_string(result.Version);
  return text + ", " + std::to_string(result.Bytes) + " bytes at " +
         std::to_string(result.Span.Offset);
}

// Makes the folders an output goes into, below the output folder.
int MakeFolders(const std::string& root, const std::string& output) {
  const std::string folder = FolderOf(output);
  for (std::size_t at = root.size(); at <= folder.size(); ++at) {
    if (at < folder.size() && std::string(PathSeparators).find(folder[at]) == std::string::npos)
      continue;
    const std::string part = folder.substr(0, at);
    if (part.empty()) continue;
    if (int code = Files().FolderMake(part); code != 0) return code;
  }
  return 0;
}

// The counts of the run's last line.
struct Tally {
  std::size_t Movies = 0;
  std::size_t Without = 0;
  std::size_t Failures = 0;
};

// Processes one executable; returns the bytes of it that were read, where known.
std::int64_t ProcessJob(const Settings& settings, const Job& job, Speaker& speaker, Tally& tally) {
  // A failure: `line` on standard error, `reason` and `output` in its JSON object.
  const auto failed = [&](const std::string& line, const std::string& reason,
                          const std::string& output) {
    speaker.Error(line);
    speaker.Json(JsonRecord(job.Input, "failed", nullptr, output, reason));
    ++tally.Failures;
  };
  if (!job.Failure.empty()) {
    failed(job.Input + ": " + job.Failure, job.Failure, "");
    return 0;
  }
  if (!job.Refused.empty()) {
    const std::string reason = job.Output + " is written by " + job.Refused + " in this run";
    failed(job.Input + ": not written: " + reason, reason, job.Output);
    return 0;
  }
  if (!settings.DryRun && !settings.OutputFolder.empty()) {
    if (int code = MakeFolders(settings.OutputFolder, job.Output); code != 0) {
      const std::string reason = "cannot write: " + ReasonText(code);
      failed(job.Output + ": " + reason, reason, job.Output);
      return 0;
    }
  }
  ExtractEvents quiet;
  const ExtractResult result = ExtractOne(settings.Extract, job.Input, job.Output, quiet);
  switch (result.What) {
  case Outcome::Written:
    ++tally.Movies;
    if (settings.DryRun) {
      speaker.Line(job.Input + ": " + MovieText(result) + " -> " + job.Output +
                   " (dry run, not written)");
      speaker.Json(JsonRecord(job.Input, "found", &result, job.Output, ""));
    } else {
      speaker.Line(job.Input + ": " + MovieText(result) + " -> " + job.Output);
      speaker.Json(JsonRecord(job.Input, "written", &result, job.Output, ""));
    }
    break;
  case Outcome::NotExecutable:
    ++tally.Without;
    speaker.Line(job.Input + ": not a Windows executable");
    speaker.Json(JsonRecord(job.Input, "not-executable", nullptr, "", ""));
    break;
  case Outcome::NoMovie:
    ++tally.Without;
    speaker.Line(job.Input + ": no movie found");
    speaker.Json(JsonRecord(job.Input, "no-movie", nullptr, "", ""));
    break;
  case Outcome::Failed:
    if (result.Why == Reason::OutputProtected || result.Why == Reason::CannotWrite) {
      const std::string reason =
          (result.Why == Reason::OutputProtected ? "protected, not replaced: " : "cannot write: ") +
          ReasonText(result.Error);
      failed(job.Output + ": " + reason, reason, job.Output);
    } else {
      const std::string reason = "cannot read: " + ReasonText(result.Error);
      failed(job.Input + ": " + reason, reason, "");
    }
    break;
  }
  return result.InputBytes;
}

const char Description[] =
    "Pulls Flash movies (SWF data) out of Windows executables: projectors, screensavers\n"
    "and any file that holds a movie. Each PATH is a file, processed whatever its\n"
    "extension, or a folder, whose executables (*.exe and *.scr) are processed. Each\n"
    "movie is written beside its executable as name.swf, exactly the movie's bytes.\n";

const char Footer[] =
    "Searches: by default, the movie of any projector, compressed (CWS, ZWS) or not (FWS),\n"
    "found by the projector's trailer or by a whole movie's header. --marker takes the\n"
    "first uncompressed movie behind seven zero bytes, --at and --flash5 the one at an\n"
    "offset; these three write the bytes from the movie to the end of the file.\n"
    "\n"
    "Exit status: 0 when every executable gave its movie; 1 when some gave none (no\n"
    "movie, not an executable, nothing to process) and nothing failed; 2 for a usage\n"
    "error or any failure (a file that cannot be read, an output that cannot be written\n"
    "or is protected).\n"
    "\n"
    "The folder run: with no argument, or with one of these first, swfpull processes every\n"
    "*.exe of the current folder, logs to the console and to Report.txt, and waits for\n"
    "Enter at the end:\n"
    "  swfpull              scan each executable for an uncompressed movie\n"
    "  swfpull /l:5C000     take the movie at the given hexadecimal offset\n"
    "  swfpull /flash5      take the movie at 0x5C000 (also /F:)\n"
    "  swfpull /any         find any projector's movie, compressed or not\n"
    "  swfpull /?           show the folder run's help\n";

// Text in the system's line ends.
std::string WithLineEnds(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += SystemLineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

void Print(TextStream stream, const std::string& text) {
  const std::string converted = WithLineEnds(text);
  Process().TextWrite(stream, converted.data(), converted.size());
}

// Reads the arguments into `settings`; returns the exit status when the run ends here
// (help, version, a usage error), or -1 when it goes on.
int ParseArguments(std::vector<std::string> arguments, Settings& settings) {
  CLI::App app(Description, "swfpull");
  app.allow_windows_style_options(false);
  app.footer(Footer);
  app.set_help_flag("-h,--help", "Show this help and exit");
  app.set_version_flag("--version", std::string("swfpull ") + SWFPULL_VERSION,
                       "Show the version and exit");
  app.get_formatter()->column_width(20);
  app.add_option("PATH", settings.Paths, "An executable, or a folder of them")
      ->required()
      ->option_text("...");
  app.add_flag("-r,--recursive", settings.Recursive,
               "Process the subfolders of each folder too (following no link to a folder)");
  app.add_option("-o,--output", settings.OutputFolder,
                 "Write the movies into DIR, keeping the folders below each given folder")
      ->type_name("DIR");
  app.add_flag("-n,--dry-run", settings.DryRun, "Find and report the movies; write nothing");
  CLI::Option* quiet =
      app.add_flag("-q,--quiet", settings.Quiet, "Print nothing but failures (on standard error)");
  CLI::Option* json = app.add_flag("--json", settings.Json,
                                   "Print one JSON object per executable, and nothing else");
  quiet->excludes(json)->option_text(" ");
  json->option_text(" ");
  app.add_option("--report", settings.Report, "Write the lines to FILE as well")->type_name("FILE");
  bool marker = false, flash5 = false;
  std::string at;
  CLI::Option* markerOption =
      app.add_flag("--marker", marker, "Find the first uncompressed movie behind seven zero bytes");
  CLI::Option* atOption =
      app.add_option("--at", at,
                     "Take the uncompressed movie at OFFSET (decimal, or hexadecimal with 0x)")
          ->type_name("OFFSET");
  CLI::Option* flash5Option =
      app.add_flag("--flash5", flash5, "Take the uncompressed movie at 0x5C000");
  markerOption->excludes(atOption)->excludes(flash5Option)->option_text(" ");
  atOption->excludes(flash5Option)->option_text("OFFSET");
  flash5Option->option_text(" "); // the help's lines name no exclusions

  std::reverse(arguments.begin(), arguments.end());
  try {
    app.parse(arguments);
  } catch (const CLI::CallForHelp&) {
    Print(TextStream::Output, app.help());
    return 0;
  } catch (const CLI::CallForVersion&) {
    Print(TextStream::Output, std::string("swfpull ") + SWFPULL_VERSION + "\n");
    return 0;
  } catch (const CLI::ParseError& e) {
    Print(TextStream::Error,
          std::string("swfpull: ") + e.what() + "\nTry 'swfpull --help' for more information.\n");
    return 2;
  }
  settings.Extract.Write = !settings.DryRun;
  settings.Extract.How = Search::Any;
  if (marker) settings.Extract.How = Search::Marker;
  if (flash5) {
    settings.Extract.How = Search::Location;
    settings.Extract.Location = FixedLocation;
  }
  if (!atOption->empty()) {
    if (!ParseOffset(at, settings.Extract.Location)) {
      Print(TextStream::Error,
            "swfpull: --at: " + at +
                " is not an offset (decimal, or hexadecimal after 0x)\nTry 'swfpull --help' "
                "for more information.\n");
      return 2;
    }
    settings.Extract.How = Search::Location;
  }
  return -1;
}

} // namespace

bool IsCommandLineOption(const std::string& argument) {
  if (StartsWith(argument, "--")) {
    const std::string name = argument.substr(2, argument.find('=') - 2);
    return std::find(std::begin(LongOptions), std::end(LongOptions), name) != std::end(LongOptions);
  }
  if (argument.size() < 2 || argument[0] != '-') return false;
  for (std::size_t i = 1; i < argument.size(); ++i) {
    if (ShortOptions.find(argument[i]) == std::string::npos) return false;
    if (ShortWithValue.find(argument[i]) != std::string::npos) return true; // the rest is its value
  }
  return true;
}

bool OpensCommandLine() {
  const std::vector<std::string> arguments = Process().Arguments();
  const auto first = std::find_if(arguments.begin(), arguments.end(),
                                  [](const std::string& a) { return !a.empty(); });
  if (first == arguments.end()) return false;
  if (IsCommandLineOption(*first)) return true;
  PathInfo info;
  return Files().PathQuery(*first, info) == 0 &&
         (info.Type == PathInfo::Kind::File || info.Type == PathInfo::Kind::Folder);
}

bool ParseOffset(const std::string& text, std::int64_t& value) {
  const bool hex = StartsWith(AsciiLower(text), "0x");
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty()) return false;
  const unsigned base = hex ? 16 : 10;
  std::uint64_t result = 0;
  for (char c : digits) {
    unsigned digit;
    if (c >= '0' && c <= '9') {
      digit = static_cast<unsigned>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<unsigned>(c - 'a' + 10);
    } else if (hex && c >= 'A' && c <= 'F') {
      digit = static_cast<unsigned>(c - 'A' + 10);
    } else {
      return false;
    }
    if (result > (static_cast<std::uint64_t>(INT64_MAX) - digit) / base) return false;
    result = result * base + digit;
  }
  value = static_cast<std::int64_t>(result);
  return true;
}

std::string JsonName(const std::string& name, bool wide) {
  static const char Hex[] = "0123456789abcdef";
  std::string out = "\"";
  const auto escape = [&](unsigned value) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4)
      out += Hex[(value >> shift) & 0xF];
  };
  const auto* p = reinterpret_cast<const unsigned char*>(name.data());
  const std::size_t n = name.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = p[i];
    if (c < 0x80) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
      } else if (c < 0x20) {
        escape(c);
      } else {
        out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The length of a UTF-8 character, the least code point of that length, and its bits.
    std::size_t length = 0;
    unsigned point = 0, least = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2, point = c & 0x1F, least = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3, point = c & 0x0F, least = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4, point = c & 0x07, least = 0x10000;
    }
    bool whole = length > 0 && i + length <= n;
    for (std::size_t k = 1; whole && k < length; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) whole = false;
      point = point << 6 | (p[i + k] & 0x3F);
    }
    const bool surrogate = point >= 0xD800 && point <= 0xDFFF;
    if (whole && point >= least && point <= 0x10FFFF && !surrogate) {
      out.append(name, i, length);
      i += length;
    } else if (whole && surrogate && wide) {
      escape(point);
      i += length;
    } else {
      escape(0xDC00 | c); // a byte that is no part of a character
      ++i;
    }
  }
  return out + "\"";
}

bool WaitsBeforeClosing(bool consoleOfItsOwn, bool stdinIsConsole) {
  return consoleOfItsOwn && stdinIsConsole;
}

int RunCommandLine() {
  Settings settings;
  int status = ParseArguments(Process().Arguments(), settings);
  if (status < 0) {
    Speaker speaker(settings);
    if (!speaker.OpenReport()) {
      status = 2;
    } else {
      Walk walk(settings);
      for (const std::string& path : settings.Paths)
        walk.Path(path);
      Tally tally;
      std::int64_t bytes = 0;
      for (std::size_t i = 0; i < walk.Jobs.size(); ++i) {
        speaker.Progress(i, walk.Jobs.size(), walk.Jobs[i].Input, bytes);
        bytes += ProcessJob(settings, walk.Jobs[i], speaker, tally);
      }
      speaker.Erase();
      speaker.Line(std::to_string(tally.Movies) + (tally.Movies == 1 ? " movie " : " movies ") +
                   (settings.DryRun ? "found, " : "written, ") + std::to_string(tally.Without) +
                   " without a movie, " + std::to_string(tally.Failures) + " failed");
      speaker.CloseReport();
      status = tally.Failures > 0 ? 2 : tally.Without > 0 || tally.Movies == 0 ? 1 : 0;
    }
  }
  if (WaitsBeforeClosing(Process().ConsoleOfItsOwn(), Process().StdinIsTerminal())) {
    Print(settings.Quiet || settings.Json ? TextStream::Error : TextStream::Output,
          "Press Enter to close\n");
    WaitForEnter();
  }
  return status;
}
