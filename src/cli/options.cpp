/*
 * Defines the command line's options once, in MakeApp, and turns the arguments into Settings.
 * ParseArguments first looks for unknown options itself, then lets CLI11 fill the bound variables,
 * and last derives the mode and the kind of search from the ones that do not map directly to a
 * setting. OptionNames and IsShortOption build the same App over throwaway variables, so they
 * cannot drift from what the parser accepts. Text for the user leaves through Print, which
 * converts the line ends.
 */
#include "options.h"

#include <algorithm>
#include <memory>

#include <CLI/CLI.hpp>

#include "files.h"
#include "process.h"
#include "text.h"

#ifndef SWFPULL_VERSION
// Used when the build defines no version of its own.
#define SWFPULL_VERSION "unknown"
#endif

namespace {

const char Description[] =
    "Pulls Flash movies (SWF data) out of projectors of every platform, screensavers and\n"
    "any file that holds a movie. Each PATH is a file, searched whatever its extension\n"
    "and its first bytes, or a folder, whose executables (*.exe and *.scr) are searched.\n"
    "Each movie is written beside its file as name.swf, exactly the movie's bytes, and\n"
    "described: its stage, frame rate, frame count and ActionScript version.\n";

// Help text only, tied to the code by hand: the searches, the exit statuses and the offset of
// /flash5 have to be changed here too when they change.
const char Footer[] =
    "Searches: by default, the first movie by what the file is (a Windows or Linux\n"
    "projector's, by its trailer or header; else the first whole movie), compressed (CWS,\n"
    "ZWS) or not (FWS). --all takes every whole movie, each written as NAME.OFFSET.swf.\n"
    "--at takes the whole movie whose signature begins at OFFSET, as the lines print it.\n"
    "--marker takes the first uncompressed movie behind seven zero bytes, written from its\n"
    "signature to the end of the file.\n"
    "\n"
    "Exit status: 0 when every file gave its movie (written, or kept with --no-clobber);\n"
    "1 when some gave none (no movie, nothing to process) and nothing failed; 2 for a\n"
    "usage error or any failure (a file that cannot be read, an output that cannot be\n"
    "written or is protected, standard output or the report that cannot be written).\n"
    "\n"
    "The folder run: with no argument, or with one of these first, swfpull processes every\n"
    "*.exe of the current folder, logs to the console and to Report.txt, and waits for\n"
    "Enter at the end:\n"
    "  swfpull              scan each executable for an uncompressed movie\n"
    "  swfpull /l:5C000     take the movie at the given hexadecimal offset\n"
    "  swfpull /flash5      take the movie at 0x5C000 (also /F:)\n"
    "  swfpull /any         find any projector's movie, compressed or not\n"
    "  swfpull /?           show the folder run's help\n";

// The values of the options that are not settings of their own.
struct Choices {
  // Filled by the parser and read once it has finished, when ParseArguments folds them into the
  // settings' mode and search.
  bool Marker = false;
  bool Flash5 = false;
  bool All = false;
  bool Quiet = false;
  bool Json = false;
  std::string At;
};

// The one definition of the command line's options.
std::unique_ptr<CLI::App> MakeApp(Settings& settings, Choices& choices) {
  // The options keep references to settings and choices, so both must outlive the App and stay
  // where they are until parsing is over.
  auto app = std::make_unique<CLI::App>(Description, "swfpull");
  // CLI11 turns this on by default on Windows, where an argument with a leading slash would then
  // be read as an option; off, it is a path on every system.
  app->allow_windows_style_options(false);
  app->footer(Footer);
  app->set_help_flag("-h,--help", "Show this help and exit");
  app->set_version_flag("--version", std::string("swfpull ") + SWFPULL_VERSION,
                        "Show the version and exit");
  app->get_formatter()->column_width(20);
  app->add_option("PATH", settings.Paths, "A file, or a folder of executables")
      ->required()
      ->option_text("...");
  app->add_flag("-r,--recursive", settings.Recursive,
                "Process the subfolders of each folder too (following no link to a folder)");
  app->add_option("-o,--output", settings.OutputFolder,
                  "Write the movies into DIR (made if need be), keeping the folders below "
                  "each given folder")
      ->type_name("DIR");
  app->add_flag("-n,--dry-run", settings.DryRun, "Find and report the movies; write nothing");
  // Kept, like the four pointers further down, to name the option in the exclusions at the end.
  CLI::Option* decompress =
      app->add_flag("-d,--decompress", settings.Extract.Decompress,
                    "Write a compressed movie (CWS, ZWS) uncompressed, as FWS");
  app->add_flag("--no-clobber", settings.Extract.NoClobber,
                "Leave an existing output as it is, and report it as kept");
  app->add_flag("--hash", settings.Extract.Hash,
                "Give the SHA-256 of each movie as it is written")
      ->option_text(" ");
  app->add_flag("--salvage", settings.Extract.Salvage,
                "Write damaged movies too: a cut-short one as far as the file goes")
      ->option_text(" ");
  app->add_flag("-q,--quiet", choices.Quiet,
                "Print nothing but failures (on standard error); with --json, only the records")
      ->option_text(" ");
  app->add_flag("--json", choices.Json, "Print one JSON object per movie (or file), and nothing else")
      ->option_text(" ");
  app->add_option("--report", settings.Report, "Write the lines to FILE as well")
      ->type_name("FILE");
  CLI::Option* all = app->add_flag("--all", choices.All,
                                   "Every whole movie of each file, each as NAME.OFFSET.swf");
  CLI::Option* marker =
      app->add_flag("--marker", choices.Marker,
                    "The first uncompressed movie behind seven zero bytes, to the file's end");
  CLI::Option* at = app->add_option("--at", choices.At,
                                    "The movie whose signature begins at OFFSET (decimal, or "
                                    "hexadecimal with 0x)")
                        ->type_name("OFFSET");
  CLI::Option* flash5 =
      app->add_flag("--flash5", choices.Flash5, "The movie at 0x5C000 (--at 0x5C000)");
  // CLI11 applies an exclusion in both directions, so each pair is named once. Of the searches,
  // only --marker rules out --decompress; --all, --at and --flash5 can be combined with it. A text
  // of one space replaces what the help would print after the name; an empty one would count as
  // not set.
  all->excludes(marker)->excludes(at)->excludes(flash5)->option_text(" ");
  marker->excludes(at)->excludes(flash5)->excludes(decompress)->option_text(" ");
  at->excludes(flash5)->option_text("OFFSET");
  flash5->option_text(" "); // the help's lines name no exclusions
  decompress->option_text(" ");
  return app;
}

// The first argument, before the end of the options ("--"), that is no option the
// command line defines, or "" when all are: "-x" for "-rx", "--recursiv" for
// "--recursiv=1". The values of options that take one are passed over.
std::string UnknownOption(CLI::App& app, const std::vector<std::string>& arguments) {
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& a = arguments[i];
    if (a == "--") break;
    if (StartsWith(a, "--")) {
      // Cuts off a value given with "=": "--report=a.txt" is looked up as "--report".
      const std::string name = a.substr(0, a.find('='));
      const CLI::Option* option = app.get_option_no_throw(name);
      if (option == nullptr) return name;
      // A positive maximum marks an option that takes a value. Without "=" that value is the next
      // argument, which is skipped even if it begins with a dash.
      if (option->get_expected_max() > 0 && name.size() == a.size()) ++i;
      continue;
    }
    // Paths pass, and so does a lone "-".
    if (a.size() < 2 || a[0] != '-') continue;
    // Walks a group of short options: in "-rx" the r is known and the x is returned as "-x". In
    // "-odir" the o takes a value, so the rest is not looked at.
    for (std::size_t k = 1; k < a.size(); ++k) {
      const CLI::Option* option = app.get_option_no_throw(std::string("-") + a[k]);
      if (option == nullptr) return std::string("-") + a[k];
      if (option->get_expected_max() > 0) {
        if (k + 1 == a.size()) ++i; // its value is the next argument
        break;
      }
    }
  }
  return "";
}

// Text in the system's line ends.
std::string WithLineEnds(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Only a bare \n is converted; text that already held CR LF would get a second CR on a system
    // that ends lines that way.
    if (c == '\n') {
      out += SystemLineEnd;
    } else {
      out += c;
    }
  }
  return out;
}

} // namespace

void Print(TextStream stream, const std::string& text) {
  const std::string converted = WithLineEnds(text);
  Process().TextWrite(stream, converted.data(), converted.size());
}

int UsageError(const std::string& what) {
  Print(TextStream::Error, "swfpull: " + what + "\nTry 'swfpull --help' for more information.\n");
  // Returned so that a caller can report the error and give the exit status in one statement.
  return 2;
}

std::vector<std::string> OptionNames() {
  Settings settings;
  Choices choices;
  const auto app = MakeApp(settings, choices);
  std::vector<std::string> names;
  for (const CLI::Option* option : app->get_options()) {
    // PATH has no dashes to list. CLI11 hands out the other names without theirs, so they are put
    // back below.
    if (option->get_positional()) continue;
    for (const std::string& name : option->get_snames())
      names.push_back("-" + name);
    for (const std::string& name : option->get_lnames())
      names.push_back("--" + name);
  }
  return names;
}

bool IsShortOption(const std::string& argument) {
  // A lone "-" and anything with two dashes are refused here; OpensCommandLine tests for "--"
  // itself.
  if (argument.size() < 2 || argument[0] != '-' || argument[1] == '-') return false;
  Settings settings;
  Choices choices;
  const auto app = MakeApp(settings, choices);
  for (std::size_t i = 1; i < argument.size(); ++i) {
    const CLI::Option* option = app->get_option_no_throw(std::string("-") + argument[i]);
    // A single unknown letter refuses the whole group: "-rn" is accepted, "-rx" is not.
    if (option == nullptr) return false;
    if (option->get_expected_max() > 0) return true; // the rest is its value
  }
  return true;
}

Parsed ParseArguments(const std::vector<std::string>& arguments, Settings& settings) {
  // Ends without a run; the status becomes the program's exit status.
  const auto end = [](int status) { return Parsed{false, status}; };
  Choices choices;
  const auto app = MakeApp(settings, choices);
  if (const std::string unknown = UnknownOption(*app, arguments); !unknown.empty())
    return end(UsageError("unknown option " + unknown));
  // CLI11 takes the arguments of a vector from its back, so the first one has to stand last.
  std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
  try {
    // Help and version requests arrive as exceptions derived from ParseError, so they must be
    // caught before it or they would end as usage errors.
    app->parse(reversed);
  } catch (const CLI::CallForHelp&) {
    Print(TextStream::Output, app->help());
    return end(0);
  } catch (const CLI::CallForVersion&) {
    Print(TextStream::Output, std::string("swfpull ") + SWFPULL_VERSION + "\n");
    return end(0);
  } catch (const CLI::ParseError& e) {
    return end(UsageError(e.what()));
  }
  // The count tells an option given with an empty value from one not given, which the string alone
  // cannot.
  settings.ReportGiven = app->count("--report") > 0;
  if (settings.ReportGiven && settings.Report.empty())
    return end(UsageError("--report: the file's name is empty"));
  if (app->count("--output") > 0 && settings.OutputFolder.empty())
    return end(UsageError("--output: the folder's name is empty"));
  // Set only after a successful parse; RunCommandLine also reads the mode after a failed one and
  // then finds the default.
  settings.Mode = choices.Json && choices.Quiet ? OutputMode::Records
                  : choices.Json                 ? OutputMode::Json
                  : choices.Quiet                ? OutputMode::Quiet
                                                 : OutputMode::Lines;
  ExtractOptions& extract = settings.Extract;
  extract.Write = !settings.DryRun;
  extract.Describe = true;
  extract.MakeFolders = !settings.OutputFolder.empty();
  // The exclusions in MakeApp leave at most one search chosen, so the order of these tests does
  // not matter.
  extract.How = choices.All ? Search::Every : choices.Marker ? Search::Marker : Search::First;
  if (choices.Flash5) {
    extract.How = Search::At;
    extract.Location = FixedLocation;
  }
  // Tested by count, so that an empty --at reaches ParseOffset and is refused there.
  if (app->count("--at") > 0) {
    if (!ParseOffset(choices.At, extract.Location))
      return end(UsageError("--at: " + choices.At +
                            " is not an offset (decimal, or hexadecimal after 0x)"));
    extract.How = Search::At;
  }
  return Parsed{true, 0};
}

bool ParseOffset(const std::string& text, std::int64_t& value) {
  // Lowercased for the test only, so "0X" works as well.
  const bool hex = StartsWith(AsciiLower(text), "0x");
  const std::string digits = hex ? text.substr(2) : text;
  // Refuses an empty text and a bare "0x".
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
    // Tests before multiplying, so that nothing wraps. In decimal, 922337203685477580 may be
    // followed by 7, which gives INT64_MAX; with 8 the bound drops to 922337203685477579 and the
    // text is refused.
    if (result > (static_cast<std::uint64_t>(INT64_MAX) - digit) / base) return false;
    // "0x5C000" goes 5, 92, 1472, 23552, 376832.
    result = result * base + digit;
  }
  // Written only on success; a refused text leaves the caller's value alone.
  value = static_cast<std::int64_t>(result);
  return true;
}
