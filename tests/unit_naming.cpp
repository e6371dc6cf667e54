// Every output's name, from the one room that makes them.
#include <gtest/gtest.h>

#include "files.h"
#include "naming.h"

namespace {

// Only the last extension is replaced, and a dot counts only after the last slash or backslash, on
// every platform: the one in "a.b\c" belongs to a folder, so .swf is added.
TEST(Naming, TheMovieOfAFileIsNamedByItsName) {
  const struct {
    const char* name;
    const char* movie;
  } cases[] = {
      {"movie.exe", "movie.swf"},       {"my.game.exe", "my.game.swf"},
      {"GAME.EXE", "GAME.swf"},         {".exe", ".swf"},
      {"projector", "projector.swf"},   {"a.b\\c", "a.b\\c.swf"},
      {"dir.d/x", "dir.d/x.swf"},       {"C:x", "C:x.swf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SwfNameFor(c.name), c.movie) << c.name;
}

// With an output folder, the input's own folder is dropped and only the part below the searched
// folder is kept. An output folder of "." adds nothing to the name.
TEST(Naming, BesideItsFileOrUnderTheOutputFolder) {
  const std::string sep(1, PathSeparator);
  const struct {
    std::string folder, name, outputFolder, below, output;
  } cases[] = {
      {"", "game.exe", "", "", "game.swf"},
      {"d" + sep, "game.exe", "", "", "d" + sep + "game.swf"},
      {"d" + sep, "game.exe", "out", "", "out" + sep + "game.swf"},
      {"d" + sep + "s" + sep, "game.exe", "out", "s", "out" + sep + "s" + sep + "game.swf"},
      {"", "game.exe", ".", "", "game.swf"},
  };
  // The two parts are joined with nothing between them, so a folder that is not empty must end in
  // a separator.
  for (const auto& c : cases)
    EXPECT_EQ(OutputFolderFor(c.folder, c.outputFolder, c.below) + SwfNameFor(c.name), c.output)
        << c.folder << c.name;
}

// The decimal offset goes before the last extension, and offset 0 is written out too.
TEST(Naming, EveryMovieByItsOffset) {
  EXPECT_EQ(OutputAt("game.swf", 1024), "game.1024.swf");
  EXPECT_EQ(OutputAt("d/game.swf", 0), "d/game.0.swf");
  EXPECT_EQ(OutputAt("my.game.swf", 90112), "my.game.90112.swf");
}

// Letter case does not count, but the dot does: "exe" and "aexe" have no extension.
TEST(Naming, ExecutablesAndMoviesByTheirExtension) {
  for (const char* name : {"a.exe", "A.EXE", "saver.Scr", ".exe"})
    EXPECT_TRUE(IsExecutableName(name)) << name;
  for (const char* name : {"a.ex", "exe", "a.exe.txt", "a.swf", "aexe"})
    EXPECT_FALSE(IsExecutableName(name)) << name;
  for (const char* name : {"a.swf", "A.SWF", "x.Swf"})
    EXPECT_TRUE(IsMovieName(name)) << name;
  for (const char* name : {"a.sw", "swf", "a.swf.txt", "a.exe"})
    EXPECT_FALSE(IsMovieName(name)) << name;
}

} // namespace
