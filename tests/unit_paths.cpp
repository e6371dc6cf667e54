// Paths: a path's folder and name parts, as both ways in take them apart.
#include <gtest/gtest.h>

#include "paths.h"

namespace {

struct PathCase {
  const char* Path;
  const char* Expected;
};

TEST(Paths, TheParentFolderKeepsARootAndADrive) {
  const PathCase common[] = {{"b.exe", "."}, {"a/b.exe", "a"}, {"a//b.exe", "a"}, {"/b.exe", "/"}};
  for (const PathCase& c : common)
    EXPECT_EQ(ParentFolder(c.Path), c.Expected) << c.Path;
#ifdef _WIN32
  // A drive's own folder keeps its colon and, when it has one, its backslash.
  const PathCase windows[] = {
      {"C:x.exe", "C:"}, {"C:\\x.exe", "C:\\"}, {"C:\\d\\x.exe", "C:\\d"}, {"d\\x.exe", "d"}};
  for (const PathCase& c : windows)
    EXPECT_EQ(ParentFolder(c.Path), c.Expected) << c.Path;
#endif
}

// The name part is what the folder run compares its own file's name with.
TEST(Paths, TheNamePartFollowsTheLastSeparator) {
  const PathCase common[] = {{"/usr/local/bin/swfpull", "swfpull"},
                             {"swfpull.exe", "swfpull.exe"},
                             {"a//b/", ""}};
  for (const PathCase& c : common)
    EXPECT_EQ(NamePart(c.Path), c.Expected) << c.Path;
#ifdef _WIN32
  const PathCase windows[] = {{"C:\\Games\\swfpull.exe", "swfpull.exe"},
                              {"C:swfpull.exe", "swfpull.exe"},
                              {"C:\\Games/swfpull.exe", "swfpull.exe"}};
#else
  // A backslash or a colon is part of a name.
  const PathCase windows[] = {{"C:\\Games\\swfpull.exe", "C:\\Games\\swfpull.exe"},
                              {"/x/C:swfpull", "C:swfpull"}};
#endif
  for (const PathCase& c : windows)
    EXPECT_EQ(NamePart(c.Path), c.Expected) << c.Path;
}

} // namespace
