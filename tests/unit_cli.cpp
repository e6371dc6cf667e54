// The command line's choices that are hard to reach from outside: which way in the first
// argument opens, offsets, names in JSON, and the wait at the end of a drop.
#include <gtest/gtest.h>

#include <cerrno>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli.h"
#include "folder_run.h"
#include "names.h"
#include "options.h"
#include "paths.h"
#include "support/delegating_platform.h"
#include "support/faulty_platform.h"
#include "support/movies.h"
#include "support/temp_folder.h"

namespace {

TEST(CommandLineDoor, TheFolderRunKeepsItsArguments) {
  for (const char* typed :
       {"", "/?", "/l:5c000", "/L:zz", "/flash5", "/FLASH5", "/F:", "/f:", "/any", "/ANY"})
    EXPECT_TRUE(IsFolderRunArgument(typed)) << typed;
  for (const char* typed : {"/l:", "/L:", "/h", "-?", "-x", "--help", "game.exe", "/anything"})
    EXPECT_FALSE(IsFolderRunArgument(typed)) << typed;
}

// The way in that arguments open, as the program's entry picks it.
bool OpensTheCommandLine(const std::string& folderRunFirst, std::vector<std::string> arguments) {
  return !IsFolderRunArgument(folderRunFirst) && OpensCommandLine(arguments);
}

TEST(CommandLineDoor, EveryDefinedOptionOpensIt) {
  const std::vector<std::string> names = OptionNames();
  EXPECT_GE(names.size(), 15u);
  for (const std::string& name : names) {
    EXPECT_TRUE(OpensTheCommandLine(name, {name, "p.exe"})) << name;
    EXPECT_TRUE(OpensTheCommandLine(name, {"", name, "p.exe"})) << name;
  }
  for (const char* cluster : {"-rn", "-oDIR", "-rodir", "-nq"})
    EXPECT_TRUE(OpensTheCommandLine(cluster, {cluster, "p.exe"})) << cluster;
  // Anything that begins with "--" opens it too, so that an unknown long option is the
  // command line's usage error and the end of the options works as usual.
  for (const char* other : {"--", "--bogus", "--recursiv", "--=x"})
    EXPECT_TRUE(OpensTheCommandLine(other, {other, "p.exe"})) << other;
}

TEST(CommandLineDoor, TheFolderRunKeepsEveryOtherArgument) {
  TempFolder folder;
  for (const char* folderRun : {"", "/?", "/l:5c000", "/flash5", "/F:", "/any", "/ANY"})
    EXPECT_FALSE(OpensTheCommandLine(folderRun, {folderRun, "p.exe"})) << folderRun;
  // Neither way's: the folder run rejects them with its own line.
  for (const char* rejected : {"-?", "-x", "-rx", "-", "/h", "flash5", "/l:", "nothere"})
    EXPECT_FALSE(OpensTheCommandLine(rejected, {rejected})) << rejected;
  // A path that exists opens the command line, whatever it is.
  WriteFileBytes("p.exe", "MZ");
  WriteFileBytes("-x", "MZ");
  EXPECT_TRUE(OpensTheCommandLine("p.exe", {"p.exe"}));
  EXPECT_TRUE(OpensTheCommandLine("-x", {"-x"}));
  EXPECT_TRUE(OpensTheCommandLine(".", {"."}));
}

TEST(CommandLineOffsets, DecimalOrHexadecimalAfter0x) {
  const struct {
    const char* text;
    bool valid;
    std::int64_t value;
  } cases[] = {
      {"376832", true, 376832},
      {"0x5c000", true, 376832},
      {"0X5C000", true, 376832},
      {"0", true, 0},
      {"9223372036854775807", true, INT64_MAX},
      {"0x7fffffffffffffff", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"5c000", false, 0},
      {"0x", false, 0},
      {"", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"0x5g", false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t value = -7;
    EXPECT_EQ(ParseOffset(c.text, value), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST(CommandLineNames, ShownSafelyOnATerminal) {
  const struct {
    std::string name;
    bool wide;
    const char* shown;
  } cases[] = {
      {"game.exe", false, "game.exe"},
      {"caf\xc3\xa9 \xe6\x97\xa5.exe", false, "caf\xc3\xa9 \xe6\x97\xa5.exe"},
      {"it's a \\ name", false, "it's a \\ name"}, // quoted only when it must be
      {"bad\x1b[2J.exe", false, R"('bad\x1b[2J.exe')"},
      {"two\nlines.exe", false, R"('two\nlines.exe')"},
      {"tab\tcr\r.exe", false, R"('tab\tcr\r.exe')"},
      {"del\x7f.exe", false, R"('del\x7f.exe')"},
      {"c1\xc2\x9b.exe", false, R"('c1\xc2\x9b.exe')"},
      {"caf\xe9.exe", false, R"('caf\xe9.exe')"},
      {"q'\\\n", false, R"('q\'\\\n')"},
      {"lone\xed\xa0\x80.exe", false, R"('lone\xed\xa0\x80.exe')"},
      {"lone\xed\xa0\x80.exe", true, R"('lone\ud800.exe')"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ShownName(c.name, c.wide), c.shown) << c.name;
}

TEST(CommandLineNames, JsonNamesAreUnicodeWithTheExactBytesBeside) {
  const struct {
    std::string name;
    bool wide;
    const char* unicode;
    bool lossy;
    const char* bytes;
  } cases[] = {
      {"game.exe", false, "game.exe", false, "Z2FtZS5leGU="},
      {"caf\xc3\xa9", false, "caf\xc3\xa9", false, "Y2Fmw6k="},
      {"caf\xe9", false, "caf\xef\xbf\xbd", true, "Y2Fm6Q=="},
      {"caf\xe8", false, "caf\xef\xbf\xbd", true, "Y2Fm6A=="},       // another name, other bytes
      {"\xc0\xaf", false, "\xef\xbf\xbd\xef\xbf\xbd", true, "wK8="}, // an overlong "/"
      {"a\xed\xb3\xbf", true, "a\xef\xbf\xbd", true, "YQD/3A=="},    // UTF-16LE units
      {"", false, "", false, ""},
  };
  for (const auto& c : cases) {
    bool lossy = !c.lossy;
    EXPECT_EQ(UnicodeName(c.name, c.wide, lossy), c.unicode) << c.name;
    EXPECT_EQ(lossy, c.lossy) << c.name;
    EXPECT_EQ(NameBytes(c.name, c.wide), c.bytes) << c.name;
  }
}

TEST(CommandLineWait, OnlyADropOnItsOwnConsoleWaits) {
  EXPECT_TRUE(WaitsBeforeClosing(true, true));
  EXPECT_FALSE(WaitsBeforeClosing(true, false));  // input redirected
  EXPECT_FALSE(WaitsBeforeClosing(false, true));  // a command prompt's console
  EXPECT_FALSE(WaitsBeforeClosing(false, false)); // a script
}

// A command line on a terminal whose clock moves on a quarter of a second at each look.
class TerminalPlatform : public DelegatingPlatform {
public:
  std::vector<std::string> Args;
  std::string Out, Err;
  std::uint32_t Now = 5000;

  std::vector<std::string> Arguments() override { return Args; }
  int TextWrite(TextStream stream, const char* data, std::size_t size) override {
    (stream == TextStream::Output ? Out : Err).append(data, size);
    return 0;
  }
  bool TextIsTerminal(TextStream) override { return true; }
  bool StdinIsTerminal() override { return false; }
  std::uint32_t TickCount() override { return Now += 250; }
};

TEST(CommandLineProgress, ShownAfterASecondAtMostTenTimesASecondAndErased) {
  TempFolder folder;
  for (const char* name :
       {"f10", "f11", "f12", "f13", "f14", "f15", "f16", "f17", "f18", "f19", "f20", "f21"})
    WriteFileBytes(std::string(name) + ".exe", "MZ no movie here");
  for (const char* option : {"", "--json", "-q"}) {
    TerminalPlatform platform;
    ScopedPlatform scope(platform);
    platform.Args = {"."};
    if (*option) platform.Args.insert(platform.Args.begin(), option);
    EXPECT_EQ(RunCommandLine(), 1);
    if (*option) {
      EXPECT_EQ(platform.Err, "") << option;
      continue;
    }
    // One look when the run starts, then two for each file (before it, and as its one
    // block is read), a quarter of a second apart: the first file passes within the first
    // second, and every look after it is shown.
    std::size_t shown = 0;
    for (std::size_t at = platform.Err.find('['); at != std::string::npos;
         at = platform.Err.find('[', at + 1))
      ++shown;
    EXPECT_EQ(shown, 21u) << platform.Err;
    EXPECT_EQ(platform.Err.find("[0/12]"), std::string::npos) << platform.Err;
    EXPECT_NE(platform.Err.find("[1/12] "), std::string::npos) << platform.Err;
    EXPECT_NE(platform.Err.find(" f21.exe"), std::string::npos) << platform.Err;
    // Taken away before every line of the standard output, and at the end.
    const std::string last = platform.Err.substr(platform.Err.rfind('['));
    const std::size_t width = last.find('\r');
    std::string erased(width + 2, ' ');
    erased.front() = erased.back() = '\r';
    EXPECT_EQ(last.substr(width), erased);
    EXPECT_EQ(platform.Out.find('['), std::string::npos);
  }
}

// A command line whose file operations fail on demand, with its text captured.
class FaultyCommandLine : public FaultyPlatform {
public:
  std::vector<std::string> Args;
  std::string Out, Err;

  std::vector<std::string> Arguments() override { return Args; }
  int TextWrite(TextStream stream, const char* data, std::size_t size) override {
    (stream == TextStream::Output ? Out : Err).append(data, size);
    return 0;
  }
  bool TextIsTerminal(TextStream) override { return false; }
  bool StdinIsTerminal() override { return false; }
};

// A failure anywhere in the work on a file, from its open to the move of its movie into
// place, is the file's failure: told on standard error and in JSON, exit status 2,
// whatever the search, and never taken for a file without a movie.
TEST(CommandLineFailures, EveryStepOfEverySearch) {
  TempFolder folder;
  // "MZ", filler, and an uncompressed movie behind seven zero bytes at 300, so that each
  // search finds it.
  const std::string movie = FwsMovie(8, ShowFrame + EndTag);
  std::string exe = "MZ" + std::string(291, '\x01') + std::string(7, '\0') + movie;
  exe += std::string(40, '\x01');
  const struct {
    const char* step;
    FaultOp op;
    std::size_t nth;
    bool output; // the failure is the output's
  } steps[] = {
      {"open", FaultOp::OpenRead, 1, false},      {"first read", FaultOp::ReadAt, 1, false},
      {"search read", FaultOp::ReadAt, 2, false}, {"copy", FaultOp::Copy, 1, false},
      {"commit", FaultOp::CommitTemp, 1, true},
  };
  const std::vector<std::string> searches[] = {{}, {"--marker"}, {"--at", "300"}};
  // An input swapped for a FIFO or a device after the walk looked at it.
  {
    WriteFileBytes("p.exe", exe);
    FaultyCommandLine platform;
    ScopedPlatform scope(platform);
    platform.Args = {"p.exe"};
    platform.Watch({FaultOp::OpenRead});
    platform.Arm(1, NotRegularFileCode);
    EXPECT_EQ(RunCommandLine(), 2);
    EXPECT_EQ(platform.Err, "swfpull: p.exe: not a regular file" + std::string(SystemLineEnd));
  }
  for (const auto& search : searches) {
    for (const auto& step : steps) {
      WriteFileBytes("p.exe", exe);
      WriteFileBytes("p.swf", "the movie the user had before");
      FaultyCommandLine platform;
      ScopedPlatform scope(platform);
      platform.Args = search;
      platform.Args.insert(platform.Args.end(), {"--json", "p.exe"});
      platform.Watch({step.op});
      platform.Arm(step.nth, EIO);
      const std::string where = std::string(step.step) + " " + (search.empty() ? "" : search[0]);
      EXPECT_EQ(RunCommandLine(), 2) << where;
      EXPECT_TRUE(platform.Fired()) << where;
      const std::string reason =
          std::string(step.output ? "cannot write: " : "cannot read: ") + platform.ErrorText(EIO);
      EXPECT_EQ(platform.Err, "swfpull: " + std::string(step.output ? "p.swf" : "p.exe") + ": " +
                                  reason + SystemLineEnd)
          << where;
      const nlohmann::json record = nlohmann::json::parse(platform.Out);
      EXPECT_EQ(record["path"], "p.exe") << where;
      EXPECT_EQ(record["outcome"], "failed") << where;
      EXPECT_EQ(record["error"], reason) << where;
      EXPECT_EQ(record["written_as"], nullptr) << where;
      EXPECT_EQ(platform.Out.back(), '\n') << where;
      EXPECT_EQ(platform.Out.find('\n'), platform.Out.size() - 1) << where;
      EXPECT_EQ(ReadFileBytes("p.swf"), "the movie the user had before") << where;
      EXPECT_TRUE(platform.OpenHandles().empty()) << where;
    }
  }
}

// The progress of one long file goes on while it is read, not only between files.
TEST(CommandLineProgress, ALongFileShowsItsProgressAsItIsRead) {
  TempFolder folder;
  WriteFileBytes("big.exe", "MZ" + std::string(8 << 20, '\x01'));
  TerminalPlatform platform;
  ScopedPlatform scope(platform);
  platform.Args = {"big.exe"};
  EXPECT_EQ(RunCommandLine(), 1);
  std::size_t shown = 0;
  for (std::size_t at = platform.Err.find("[0/1] "); at != std::string::npos;
       at = platform.Err.find("[0/1] ", at + 1))
    ++shown;
  EXPECT_GE(shown, 3u) << platform.Err;
  EXPECT_NE(platform.Err.find(" big.exe"), std::string::npos) << platform.Err;
}

// Every file operation of a decompressing extraction fails in turn, once and from then on:
// the movie is written whole, or the user's old movie stays and nothing partial is left.
TEST(CommandLineFailures, TheDecompressingCopyLeavesNothingPartial) {
  TempFolder folder;
  const std::string fws = FwsMovie(10, Tag(12, std::string(5000, 'm')) + EndTag);
  const std::string exe = "MZ" + std::string(300, '\x01') + CwsMovie(fws, 10);
  const std::string old = "the movie the user had before";
  for (bool persistent : {false, true}) {
    std::size_t faults = 0, written = 0;
    for (std::size_t n = 1;; ++n) {
      WriteFileBytes("p.exe", exe);
      WriteFileBytes("p.swf", old);
      FaultyCommandLine platform;
      ScopedPlatform scope(platform);
      platform.Args = {"-d", "p.exe"};
      std::set<FaultOp> ops = FaultyPlatform::FileOps();
      if (persistent) ops.erase(FaultOp::Delete); // a deletion that keeps failing leaves it
      platform.Watch(ops);
      platform.Arm(n, EIO, persistent);
      const int status = RunCommandLine();
      if (!platform.Fired()) break;
      ++faults;
      const std::string where = "fault " + std::to_string(n) + (persistent ? " on" : " once");
      const std::string movie = ReadFileBytes("p.swf");
      if (status == 0) {
        ++written;
        EXPECT_EQ(movie, fws) << where;
      } else {
        EXPECT_EQ(status, 2) << where;
        EXPECT_EQ(movie, old) << where;
        EXPECT_NE(platform.Err.find("swfpull: "), std::string::npos) << where;
      }
      EXPECT_EQ(ListFolder(), "p.exe p.swf") << where;
      EXPECT_TRUE(platform.OpenHandles().empty()) << where;
    }
    EXPECT_GT(faults, 5u);
    EXPECT_LT(written, faults); // most faults fail the movie; a failed close of the input does not
  }
}

} // namespace
