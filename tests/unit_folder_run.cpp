// The folder run: its command line, its options, the wait for Enter and the run's closing
// line.
#include <gtest/gtest.h>

#include "cmdline.h"
#include "folder_run.h"
#include "support/command_lines.h"
#include "support/script_platform.h"
#include "support/temp_folder.h"

namespace {

// Tables of inputs and expected results are run row by row. The command-line functions are called
// directly on strings. Option parsing, the wait for Enter and a whole run instead work through a
// ScriptPlatform put in place by a ScopedPlatform, so a test sets its argument, input or ticks
// before the call and afterwards checks the console text or the count of bytes read.
struct SplitCase {
  const char* line;
  const char* first;
};

TEST(CommandLine, FirstArgumentIsCutByTheWindowsRules) {
  // Quotes are dropped and only keep the blanks between them, so /l:"5c 000"x gives /l:5c 000x. A
  // backslash does not escape a quote here: a\"b c" gives a\b c. Empty arguments are passed over
  // for the next one, and text stuck to the closing quote of the program's name belongs to that
  // name.
  const SplitCase cases[] = {
      {"swfpull.exe", ""},
      {"swfpull.exe   ", ""},
      {"swfpull.exe /flash5", "/flash5"},
      {"swfpull.exe /flash5 /l:1", "/flash5"},
      {"swfpull.exe \t\x01/l:5c000", "/l:5c000"},
      {"swfpull.exe \"\"", ""},
      {"swfpull.exe \"\" /flash5", "/flash5"},
      {"swfpull.exe \"\"\"\" \"\" /flash5", "/flash5"},
      {"swfpull.exe \"/flash5\"", "/flash5"},
      {"swfpull.exe /l:\"5c000\"", "/l:5c000"},
      {"swfpull.exe /l:\"5c 000\"x y", "/l:5c 000x"},
      {"swfpull.exe \"open to the end", "open to the end"},
      {"swfpull.exe a\\\"b c\"", "a\\b c"},
      {"\"C:\\Program Files\\swfpull.exe\" /?", "/?"},
      {"\"C:\\Program Files\\swfpull.exe\"/?", ""},
      {"  \"\"swfpull.exe x", "x"},
      {"swfpull.exe \x7f\xff", "\x7f\xff"},
      {"", ""},
  };
  for (const SplitCase& c : cases) {
    EXPECT_EQ(FirstCommandLineArgument(c.line), c.first) << "line: " << c.line;
  }
}

// A code page where 0x81 leads a two-byte character: its second byte is never a quote
// or a separator, whatever its value.
std::size_t LeadByte81(const char* p) {
  // A lead byte at the very end counts as one byte, so that a step of two never jumps over the
  // terminating zero.
  return (p[0] == '\x81' && p[1] != '\0') ? 2 : 1;
}

TEST(CommandLine, DoubleByteCharactersStayWhole) {
  EXPECT_EQ(FirstCommandLineArgument("p \x81\" x", LeadByte81), "\x81\"");
  // The first space is the second half of the character and stays; the next one ends the argument.
  EXPECT_EQ(FirstCommandLineArgument("p \x81  x", LeadByte81), "\x81 ");
  EXPECT_EQ(FirstCommandLineArgument("p \x81", LeadByte81), "\x81");
}

TEST(CommandLine, ArgumentsAreSplitByTheRulesOfWindowsPrograms) {
  for (const CommandLineCase& c : CommandLineCases())
    EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << "line: " << c.line;
}

struct OptionCase {
  const char* argument;
  bool autoSearch;
  std::int64_t location;
  const char* console; // what ParseOptions logs; empty when it returns normally
};

const char HelpLines[] =
    "Parameters: /L:XXXXXX: Location of SWF data. XXXXXX should be HEX!\r\n"
    "         or /F:        Default EXE Flash Player 5 data location (05C000)\r\n"
    "\r\n"
    "-- Error: none. Help displayed\r\n\r\n";

TEST(Options, EachFormGivesItsLocationOrItsError) {
  // Hex digits are folded into 32 signed bits: 5c000 is 5 * 65536 + 12 * 4096 = 376832, ffffffff
  // becomes -1, and 123456789 loses its top digit. In rows that expect an error, the autoSearch
  // and location columns are not compared.
  const OptionCase cases[] = {
      {"", true, 0, ""},
      {"/l:5c000", false, 376832, ""},
      {"/L:5C000", false, 376832, ""},
      {"/l:05C000", false, 376832, ""},
      {"/l:1", false, 1, ""},
      {"/l:100", false, 256, ""},
      {"/l:ffffffff", false, -1, ""},
      {"/l:80000000", false, -2147483647 - 1, ""},
      {"/l:123456789", false, 0x23456789, ""},
      {"/l:00000000ffffffff", false, -1, ""},
      {"/flash5", false, 376832, ""},
      {"/FLASH5", false, 376832, ""},
      {"/Flash5", false, 376832, ""},
      {"/F:", false, 376832, ""},
      {"/f:", false, 376832, ""},
      {"/l:", false, 0, "-- Error: invalid parameters!\r\n\r\n"},
      {"/L:", false, 0, "-- Error: invalid parameters!\r\n\r\n"},
      {"/f:1", false, 0, "-- Error: invalid parameters!\r\n\r\n"},
      {"/flash", false, 0, "-- Error: invalid parameters!\r\n\r\n"},
      {"-?", false, 0, "-- Error: invalid parameters!\r\n\r\n"},
      {"/h", false, 0, "-- Error: invalid parameters!\r\n\r\n"},
      {"/l:5g000", false, 0, "-- Error: /l:5g000 is invalid HEX value!\r\n\r\n"},
      {"/L:0x5C000", false, 0, "-- Error: /L:0x5C000 is invalid HEX value!\r\n\r\n"},
      {"/l:g123456789", false, 0, "-- Error: /l:g123456789 is invalid HEX value!\r\n\r\n"},
      {"/l:5c 00", false, 0, "-- Error: /l:5c 00 is invalid HEX value!\r\n\r\n"},
      {"/?", false, 0, HelpLines},
  };
  for (const OptionCase& c : cases) {
    ScriptPlatform platform;
    ScopedPlatform scope(platform);
    platform.Argument = c.argument;
    RunState state;
    const bool returned = [&state] {
      try {
        ParseOptions(state);
        return true;
      } catch (const Exception&) {
        return false;
      }
    }();
    // Flushed on both paths, since a message logged before the throw may still wait in the state.
    FlushLog(state);
    EXPECT_EQ(platform.Console, c.console) << "argument: " << c.argument;
    EXPECT_EQ(returned, c.console[0] == '\0') << "argument: " << c.argument;
    if (returned) {
      EXPECT_EQ(state.AutoSearch, c.autoSearch) << "argument: " << c.argument;
      EXPECT_EQ(state.Location, c.location) << "argument: " << c.argument;
    }
  }
}

TEST(Options, RaisedExceptionCarriesTheBareMessage) {
  ScriptPlatform platform;
  ScopedPlatform scope(platform);
  platform.Argument = "/x";
  RunState state;
  try {
    ParseOptions(state);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    // The log puts "-- Error: " before this text and line ends after it; the exception carries
    // neither.
    EXPECT_EQ(e.Message(), "invalid parameters!");
  }
}

// The length is given apart because an input may hold zero bytes, where a C string would end.
struct WaitCase {
  const char* input;
  std::size_t length;
  std::size_t consumed;
};

TEST(WaitForEnter, ConsumesExactlyOneLine) {
  // A line feed or a 0x1A byte ends the line and is consumed with it; a carriage return alone does
  // not, so a\rb\n takes 4 bytes. With neither, the input is read to its end.
  const WaitCase cases[] = {
      {"", 0, 0},
      {"\n", 1, 1},
      {"abc\nrest\n", 9, 4},
      {"\r\nrest", 6, 2},
      {"\r", 1, 1},
      {"a\rb\nrest", 8, 4},
      {"\r\r\nrest", 7, 3},
      {"ab\x1a"
       "rest\n",
       8, 3},
      {"\r\x1arest", 7, 2},
      {"no line end", 11, 11},
      {"\0\0\n", 3, 3},
  };
  for (const WaitCase& c : cases) {
    ScriptPlatform platform;
    ScopedPlatform scope(platform);
    platform.Input.assign(c.input, c.length);
    WaitForEnter();
    EXPECT_EQ(platform.InputRead, c.consumed) << "input of " << c.length << " bytes";
  }
}

TEST(Run, ElapsedTicksWrapAcrossTwoToTheThirtyTwo) {
  TempFolder folder;
  ScriptPlatform platform;
  ScopedPlatform scope(platform);
  // The two readings straddle the wrap: 0x0F - 0xFFFFFFF0 modulo 2^32 is 15 + 16 = 31.
  platform.Ticks = {0xFFFFFFF0u, 0x0000000Fu};
  EXPECT_EQ(RunBatch(), 0);
  const std::string expected = "\r\nFlash extractor by Dravin\r\n\r\n\r\n-- Done (31 ticks)\r\n";
  EXPECT_EQ(platform.Console, expected);
  EXPECT_EQ(ReadFileBytes("Report.txt"), expected);
}

} // namespace
