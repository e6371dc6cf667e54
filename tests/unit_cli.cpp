// The command line's choices that are hard to reach from outside: which way in the first
// argument opens, offsets, names in JSON, and the wait at the end of a drop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli.h"
#include "folder_run.h"
#include "paths.h"
#include "support/delegating_platform.h"
#include "support/temp_folder.h"

namespace {

TEST(CommandLineDoor, TheFolderRunKeepsItsArguments) {
  for (const char* typed :
       {"", "/?", "/l:5c000", "/L:zz", "/flash5", "/FLASH5", "/F:", "/f:", "/any", "/ANY"})
    EXPECT_TRUE(IsFolderRunArgument(typed)) << typed;
  for (const char* typed : {"/l:", "/L:", "/h", "-?", "-x", "--help", "game.exe", "/anything"})
    EXPECT_FALSE(IsFolderRunArgument(typed)) << typed;
}

TEST(CommandLineDoor, OnlyTheDefinedOptionsOpenIt) {
  for (const char* option : {"-r", "-rn", "-q", "-h", "-o", "-oout", "-rodir", "--json",
                             "--at=0x5c000", "--at", "--dry-run", "--help", "--version", "--report",
                             "--marker", "--flash5", "--recursive", "--output=x", "--quiet"})
    EXPECT_TRUE(IsCommandLineOption(option)) << option;
  for (const char* other :
       {"-x", "-?", "-rx", "-", "--", "--bogus", "--jsonx", "game.exe", "/any", ""})
    EXPECT_FALSE(IsCommandLineOption(other)) << other;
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

TEST(CommandLineNames, ExecutablesByTheirExtension) {
  for (const char* name : {"a.exe", "A.EXE", "saver.Scr", ".exe"})
    EXPECT_TRUE(IsExecutableName(name)) << name;
  for (const char* name : {"a.ex", "exe", "a.exe.txt", "a.swf", "aexe"})
    EXPECT_FALSE(IsExecutableName(name)) << name;
}

TEST(CommandLineNames, JsonKeepsEveryNameApart) {
  const struct {
    std::string name;
    bool wide;
    const char* json;
  } cases[] = {
      {"game.exe", false, R"("game.exe")"},
      {"a\"b\\c\x01", false, R"("a\"b\\c\u0001")"},
      {"caf\xc3\xa9.exe", false, "\"caf\xc3\xa9.exe\""},
      {"\xe6\x97\xa5\xf0\x9f\x8e\xae", false, "\"\xe6\x97\xa5\xf0\x9f\x8e\xae\""},
      {"caf\xe9.exe", false, R"("caf\udce9.exe")"},
      {"\xc3", false, R"("\udcc3")"},
      {"\xc0\xaf", false, R"("\udcc0\udcaf")"},                     // an overlong "/"
      {"\xf4\x90\x80\x80", false, R"("\udcf4\udc90\udc80\udc80")"}, // past U+10FFFF
      {"\xed\xb3\xbf", false, R"("\udced\udcb3\udcbf")"},           // a surrogate is no character
      {"\xed\xb3\xbf", true, R"("\udcff")"}, // but on Windows it is a name's unpaired one
      {"\xed\xa0\x80x", true, R"("\ud800x")"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(JsonName(c.name, c.wide), c.json) << c.name;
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
    // One look when the run starts, one before each file: the first three files come
    // within the first second, the other nine are shown, a quarter of a second apart.
    std::size_t shown = 0;
    for (std::size_t at = platform.Err.find('['); at != std::string::npos;
         at = platform.Err.find('[', at + 1))
      ++shown;
    EXPECT_EQ(shown, 9u) << platform.Err;
    EXPECT_NE(platform.Err.find("[3/12] "), std::string::npos) << platform.Err;
    EXPECT_NE(platform.Err.find(" f21.exe"), std::string::npos) << platform.Err;
    EXPECT_EQ(platform.Err.find("[2/12]"), std::string::npos) << platform.Err;
    // Taken away before every line of the standard output, and at the end.
    const std::string last = platform.Err.substr(platform.Err.rfind('['));
    const std::size_t width = last.find('\r');
    std::string erased(width + 2, ' ');
    erased.front() = erased.back() = '\r';
    EXPECT_EQ(last.substr(width), erased);
    EXPECT_EQ(platform.Out.find('['), std::string::npos);
  }
}

} // namespace
