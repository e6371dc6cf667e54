// The Windows platform: sharing modes, replacing, the folder search's filter, names of
// any characters through the wide calls and as the ANSI calls show them, the command
// line, and the text streams.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include <windows.h>

#include <shellapi.h> // CommandLineToArgvW, to compare the splitting with (the tests alone)

#include "cmdline.h"
#include "folder_run.h"
#include "paths.h"
#include "platform.h"
#include "support/command_lines.h"
#include "support/temp_folder.h"
#include "unicode.h"
#include "win32.h"

namespace {

Platform& System() {
  return NativePlatform(0, nullptr);
}

// What another process would get when it opens `name` with this access and sharing.
DWORD OpenError(const char* name, DWORD access, DWORD share) {
  const HANDLE file =
      CreateFileA(name, access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(file);
  return 0;
}

std::string Lower(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

TEST(Win32Report, IsEmptiedAndRefusesASecondWriterButNotAReader) {
  TempFolder folder;
  WriteFileBytes("Report.txt", "an earlier run's report");
  FileHandle first = 0;
  ASSERT_EQ(System().ReportCreate("Report.txt", first), 0);
  std::size_t done = 0;
  ASSERT_EQ(System().FileWrite(first, "line\r\n", 6, done), 0);

  FileHandle second = 0;
  EXPECT_EQ(System().ReportCreate("Report.txt", second), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(OpenError("Report.txt", GENERIC_WRITE, ShareAll), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(OpenError("Report.txt", GENERIC_READ, ShareAll), 0u);
  // The report is opened for writing only.
  char byte = 0;
  EXPECT_NE(System().FileReadAt(first, 0, &byte, 1, done), 0);

  ASSERT_EQ(System().FileClose(first), 0);
  EXPECT_EQ(ReadFileBytes("Report.txt"), "line\r\n");
}

TEST(Win32ByteFiles, ShareReadingAndWritingButNotDeleting) {
  TempFolder folder;
  WriteFileBytes("input.exe", "MZ");
  FileHandle input = 0;
  ASSERT_EQ(System().FileOpenRead("input.exe", input), 0);
  EXPECT_EQ(OpenError("input.exe", GENERIC_READ | GENERIC_WRITE, ShareAll), 0u);
  EXPECT_EQ(System().FileDelete("input.exe"), ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(MoveFileExA("input.exe", "other.exe", 0));
  EXPECT_EQ(System().FileClose(input), 0);

  FileHandle output = 0;
  ASSERT_EQ(System().FileCreate("input.exe", output), 0);
  std::int64_t size = -1;
  EXPECT_EQ(System().FileSize(output, size), 0);
  EXPECT_EQ(size, 0);
  EXPECT_EQ(OpenError("input.exe", GENERIC_READ | GENERIC_WRITE, ShareAll), 0u);
  EXPECT_EQ(System().FileClose(output), 0);
}

// A read at an offset takes the bytes there, whatever was read before; past the end it
// gets nothing, and before the start it fails with the system's code.
TEST(Win32ByteFiles, ReadsAtTheirOffsets) {
  TempFolder folder;
  WriteFileBytes("nine.bin", "123456789");
  FileHandle file = 0;
  ASSERT_EQ(System().FileOpenRead("nine.bin", file), 0);
  char bytes[4] = {};
  std::size_t done = 0;
  EXPECT_EQ(System().FileReadAt(file, 5, bytes, 4, done), 0);
  EXPECT_EQ(std::string(bytes, done), "6789");
  EXPECT_EQ(System().FileReadAt(file, 1, bytes, 3, done), 0);
  EXPECT_EQ(std::string(bytes, done), "234");
  for (const std::int64_t past : {std::int64_t{9}, std::int64_t{109}, std::int64_t{5} << 32}) {
    done = 1;
    EXPECT_EQ(System().FileReadAt(file, past, bytes, 1, done), 0) << past;
    EXPECT_EQ(done, 0u) << past;
  }
  EXPECT_EQ(System().FileReadAt(file, -1, bytes, 1, done), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(System().FileClose(file), 0);
}

TEST(Win32ByteFiles, DevicesAndFoldersAreNoFiles) {
  TempFolder folder;
  ASSERT_TRUE(CreateDirectoryA("folder.exe", nullptr));
  FileHandle file = 0;
  EXPECT_NE(System().FileOpenRead("folder.exe", file), 0);
  EXPECT_NE(System().FileOpenRead("nul", file), 0);
  EXPECT_NE(System().FileOpenRead("missing.exe", file), 0);
}

TEST(Win32Temp, IsFreshNoExecutableAndGoesWithTheProcessUnlessClosed) {
  TempFolder folder;
  FileHandle first = 0, second = 0;
  std::string firstName, secondName;
  ASSERT_EQ(System().FileCreateTemp("", firstName, first), 0);
  ASSERT_EQ(System().FileCreateTemp("", secondName, second), 0);
  EXPECT_NE(firstName, secondName);
  for (const std::string& name : {firstName, secondName}) {
    EXPECT_EQ(name.find_first_of("\\/:"), std::string::npos) << name;
    ASSERT_GE(name.size(), 4u);
    EXPECT_NE(Lower(name.substr(name.size() - 4)), ".exe") << name;
  }
  std::size_t done = 0;
  EXPECT_EQ(System().FileWrite(first, "FWS", 3, done), 0);
  std::int64_t size = 0;
  EXPECT_EQ(System().FileSize(first, size), 0);
  EXPECT_EQ(size, 3);
  // A handle the system closes, as when the process is ended, takes the file with it.
  CloseHandle(reinterpret_cast<HANDLE>(first));
  EXPECT_FALSE(FileExists(firstName));
  // Closed by the program, it stays for the rename.
  EXPECT_EQ(System().FileWrite(second, "FWS", 3, done), 0);
  EXPECT_EQ(System().FileClose(second), 0);
  EXPECT_EQ(ReadFileBytes(secondName), "FWS");
  EXPECT_EQ(System().FileReplace(secondName, "movie.swf"), 0);
  EXPECT_EQ(ReadFileBytes("movie.swf"), "FWS");
}

TEST(Win32Temp, SkipsNamesTakenByFilesAndFolders) {
  TempFolder folder;
  FileHandle file = 0;
  std::string name;
  ASSERT_EQ(System().FileCreateTemp("", name, file), 0);
  EXPECT_EQ(System().FileClose(file), 0);
  // Take the next few names the counter would give, the first as a folder.
  const std::string stem = name.substr(0, name.rfind('-') + 1);
  const int counter = std::stoi(name.substr(stem.size()));
  ASSERT_TRUE(CreateDirectoryA((stem + std::to_string(counter + 1) + ".tmp").c_str(), nullptr));
  WriteFileBytes(stem + std::to_string(counter + 2) + ".tmp", "kept");
  std::string next;
  ASSERT_EQ(System().FileCreateTemp("", next, file), 0);
  EXPECT_EQ(next, stem + std::to_string(counter + 3) + ".tmp");
  EXPECT_EQ(System().FileClose(file), 0);
  EXPECT_EQ(ReadFileBytes(stem + std::to_string(counter + 2) + ".tmp"), "kept");
}

TEST(Win32Replace, ReplacesAFileButNotAFolder) {
  TempFolder folder;
  ReplacedFile replaced;
  WriteFileBytes("new.tmp", "new");
  WriteFileBytes("movie.swf", "old");
  EXPECT_EQ(System().FileCheckReplaceable("movie.swf", replaced), 0);
  EXPECT_EQ(System().FileCheckReplaceable("absent.swf", replaced), 0);
  EXPECT_EQ(System().FileReplace("new.tmp", "movie.swf"), 0);
  EXPECT_EQ(ReadFileBytes("movie.swf"), "new");
  EXPECT_FALSE(FileExists("new.tmp"));
  // What a create over the old file would have left it: the archive attribute alone.
  EXPECT_EQ(GetFileAttributesA("movie.swf"), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));

  ASSERT_TRUE(CreateDirectoryA("folder.swf", nullptr));
  EXPECT_EQ(System().FileCheckReplaceable("folder.swf", replaced), ERROR_ACCESS_DENIED);
}

// A movie another program holds open is replaced once it lets go, within a second; one
// held longer is not replaced, and both files stay as they were.
TEST(Win32Replace, WaitsAMomentForAFileHeldOpen) {
  TempFolder folder;
  for (const DWORD holdFor : {200u, 3000u}) {
    SCOPED_TRACE(holdFor);
    WriteFileBytes("new.tmp", "new");
    WriteFileBytes("movie.swf", "old");
    const HANDLE held = CreateFileA("movie.swf", GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    if (MoveFileExA("new.tmp", "movie.swf", MOVEFILE_REPLACE_EXISTING)) {
      CloseHandle(held);
      GTEST_SKIP() << "a file held open is replaced here all the same";
    }
    struct Holder {
      HANDLE file;
      DWORD milliseconds;
    } holder{held, holdFor};
    const HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID p) -> DWORD {
          const auto* h = static_cast<Holder*>(p);
          Sleep(h->milliseconds);
          CloseHandle(h->file);
          return 0;
        },
        &holder, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    const int code = System().FileReplace("new.tmp", "movie.swf");
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    if (holdFor < 1000) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(ReadFileBytes("movie.swf"), "new");
      EXPECT_FALSE(FileExists("new.tmp"));
    } else {
      EXPECT_NE(code, 0);
      EXPECT_EQ(ReadFileBytes("movie.swf"), "old");
      EXPECT_EQ(ReadFileBytes("new.tmp"), "new");
      DeleteFileA("new.tmp");
    }
  }
}

// Windows writes no read-only file and creates over no hidden or system one (Wine run
// by root does both): such a file is neither replaced nor emptied, as movie or as report,
// and keeps its attribute.
TEST(Win32Replace, LeavesReadOnlyHiddenAndSystemFilesWhole) {
  TempFolder folder;
  for (const DWORD attribute :
       {FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM}) {
    SCOPED_TRACE(attribute);
    for (const char* name : {"movie.swf", "Report.txt"}) {
      WriteFileBytes(name, "old");
      ASSERT_TRUE(SetFileAttributesA(name, attribute));
      if ((GetFileAttributesA(name) & attribute) == 0)
        GTEST_SKIP() << "attributes are not kept here";
    }
    ReplacedFile replaced;
    EXPECT_EQ(System().FileCheckReplaceable("movie.swf", replaced), ERROR_ACCESS_DENIED);
    FileHandle file = 0;
    EXPECT_EQ(System().FileCreate("movie.swf", file), ERROR_ACCESS_DENIED);
    EXPECT_EQ(System().ReportCreate("Report.txt", file), ERROR_ACCESS_DENIED);
    for (const char* name : {"movie.swf", "Report.txt"}) {
      EXPECT_EQ(GetFileAttributesA(name) & attribute, attribute) << name;
      SetFileAttributesA(name, FILE_ATTRIBUTE_NORMAL);
      EXPECT_EQ(ReadFileBytes(name), "old") << name;
    }
  }
}

// The names the search gives, in its order.
std::vector<std::string> SearchAll() {
  std::vector<std::string> names;
  std::string name;
  for (bool more = System().FolderFirst("*.exe", name); more; more = System().FolderNext(name))
    names.push_back(name);
  System().FolderClose();
  return names;
}

TEST(Win32Search, TakesExecutablesOfAnyCaseAndSkipsFoldersHiddenAndSystemEntries) {
  TempFolder folder;
  EXPECT_TRUE(SearchAll().empty());
  for (const char* name : {"plain.exe", "UPPER.EXE", "ronly.exe", "hidden.exe", "system.exe",
                           "movie.swf", "exe", "plain.exe.txt"})
    WriteFileBytes(name, "MZ");
  ASSERT_TRUE(CreateDirectoryA("folder.exe", nullptr));
  ASSERT_TRUE(SetFileAttributesA("ronly.exe", FILE_ATTRIBUTE_READONLY));
  const bool attributesKept = SetFileAttributesA("hidden.exe", FILE_ATTRIBUTE_HIDDEN) &&
                              SetFileAttributesA("system.exe", FILE_ATTRIBUTE_SYSTEM) &&
                              (GetFileAttributesA("hidden.exe") & FILE_ATTRIBUTE_HIDDEN) != 0 &&
                              (GetFileAttributesA("system.exe") & FILE_ATTRIBUTE_SYSTEM) != 0;

  std::vector<std::string> names = SearchAll();
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"UPPER.EXE", "plain.exe", "ronly.exe"};
  // Where the file system cannot keep DOS attributes (Wine without extended attributes)
  // the two stay plain files.
  if (!attributesKept)
    expected = {"UPPER.EXE", "hidden.exe", "plain.exe", "ronly.exe", "system.exe"};
  EXPECT_EQ(names, expected);
  SetFileAttributesA("ronly.exe", FILE_ATTRIBUTE_NORMAL);
  if (!attributesKept) GTEST_SKIP() << "hidden and system attributes are not kept here";
}

TEST(Win32Identity, OwnPathNamesThisProgram) {
  EXPECT_EQ(Lower(NamePart(System().OwnPath())), "unit_tests.exe");
}

// The command line is walked in the system's code page: a double-byte character is
// taken whole. Only a double-byte code page (932 and the like) shows it.
TEST(Win32CommandLine, WalksDoubleByteCharactersWhole) {
  EXPECT_EQ(SystemCharLength("a"), 1u);
  EXPECT_EQ(SystemCharLength("\xe9t"), IsDBCSLeadByte(0xe9) ? 2u : 1u);
  if (!IsDBCSLeadByte(0x82))
    GTEST_SKIP() << "code page " << GetACP() << " has no double-byte characters";
  EXPECT_EQ(SystemCharLength("\x82\xa0z"), 2u);
  // A lead byte just before the end is never read past.
  EXPECT_EQ(SystemCharLength("\x82"), 1u);
  EXPECT_EQ(FirstCommandLineArgument("prog \"/l:\x82\xa0\" x", SystemCharLength), "/l:\x82\xa0");
  EXPECT_EQ(FirstCommandLineArgument("prog \x82", SystemCharLength), "\x82");
}

std::wstring Wide(const std::string& name) {
  std::u16string units;
  Utf8ToUtf16(name, units);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(const wchar_t* units) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(units),
                                         std::char_traits<wchar_t>::length(units)));
}

// Japanese, Cyrillic, Greek, an emoji, a name code page 1252 holds, and ASCII.
const std::vector<std::string> Names = {"日本のゲーム.exe", "Игра.exe", "Παιχνίδι.exe",
                                        "game🎮.exe",        "café.exe", "plain.exe"};
// A name with an unpaired surrogate, as a damaged file system may hold one.
const std::string LoneSurrogate = "lone\xed\xa0\x80.exe";

// The names the ANSI listing gives, in its order.
std::vector<std::string> AnsiListing(const char* pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA entry;
  const HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    names.push_back(entry.cFileName);
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return names;
}

// The folder search gives every executable under its true name, which opens it, in the
// order of the ANSI listing; the log shows each name as that listing does.
void CheckSearch(std::vector<std::string> made) {
  const std::vector<std::string> found = SearchAll();
  std::vector<std::string> shown;
  for (const std::string& name : found)
    shown.push_back(System().LogName(name));
  EXPECT_EQ(shown, AnsiListing("*.exe"));
  std::vector<std::string> sorted = found;
  std::sort(sorted.begin(), sorted.end());
  std::sort(made.begin(), made.end());
  EXPECT_EQ(sorted, made);
  for (const std::string& name : found) {
    FileHandle file = 0;
    EXPECT_EQ(System().FileOpenRead(name, file), 0) << name;
    EXPECT_EQ(System().FileClose(file), 0);
  }
}

TEST(Win32Names, TheSearchGivesTrueNamesAndTheLogShowsTheAnsiOnes) {
  TempFolder folder;
  for (const std::string& name : Names)
    WriteFileBytes(name, "MZ");
  CheckSearch(Names);
}

TEST(Win32Names, ANameWithAnUnpairedSurrogateIsFoundAndShown) {
  TempFolder folder;
  const HANDLE lone = CreateFileW(Wide(LoneSurrogate).c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (lone == INVALID_HANDLE_VALUE)
    GTEST_SKIP() << "this file system holds no name with an unpaired surrogate (error "
                 << GetLastError() << ")";
  CloseHandle(lone);
  WriteFileBytes("plain.exe", "MZ");
  CheckSearch({LoneSurrogate, "plain.exe"});
}

// The conversion in a given code page, whatever the system's: the best fit of the code
// page where it has one, "?" where it has none, one "?" for each half of a surrogate
// pair, and for an unpaired surrogate or a byte that is no UTF-8.
TEST(Win32Names, LoggedNamesInFixedCodePages) {
  const struct {
    unsigned codePage;
    std::string name, shown;
  } rows[] = {
      {1252, "plain.exe", "plain.exe"},
      {1252, "café.exe", "caf\xe9.exe"},
      {1252, "日本のゲーム.exe", "??????.exe"},
      {1252, "Игра.exe", "????.exe"},
      {1252, "Παιχνίδι.exe", "?a????d?.exe"},
      {1252, "game🎮.exe", "game??.exe"},
      {1252, LoneSurrogate, "lone?.exe"},
      {1252, "bad\xff.exe", "bad?.exe"},
      {932, "日本のゲーム.exe", "\x93\xfa\x96\x7b\x82\xcc\x83\x51\x81\x5b\x83\x80.exe"},
      {932, "Игра.exe", "\x84I\x84s\x84\x82\x84p.exe"},
      {1251, "Игра.exe", "\xc8\xe3\xf0\xe0.exe"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(LogNameIn(row.codePage, row.name), row.shown) << row.codePage << " " << row.name;
}

// Every file call takes any name, in a folder of such a name too.
TEST(Win32Names, FilesOfAnyNameAreReadWrittenReplacedAndDeleted) {
  TempFolder folder;
  const std::string where = "ゲーム";
  ASSERT_EQ(System().FolderMake(where), 0);
  EXPECT_EQ(System().FolderMake(where), 0);
  for (const std::string& name : Names) {
    SCOPED_TRACE(name);
    const std::string path = where + "\\" + name;
    const std::string movie = where + "\\" + name.substr(0, name.size() - 4) + ".swf";
    FileHandle file = 0;
    std::size_t done = 0;
    ASSERT_EQ(System().FileCreate(path, file), 0);
    EXPECT_EQ(System().FileWrite(file, "MZ", 2, done), 0);
    EXPECT_EQ(System().FileClose(file), 0);
    ASSERT_EQ(System().FileOpenRead(path, file), 0);
    char bytes[2] = {};
    EXPECT_EQ(System().FileReadAt(file, 0, bytes, 2, done), 0);
    EXPECT_EQ(std::string(bytes, done), "MZ");
    EXPECT_EQ(System().FileClose(file), 0);

    ReplacedFile replaced;
    EXPECT_EQ(System().FileCheckReplaceable(movie, replaced), 0);
    std::string temp;
    ASSERT_EQ(System().FileCreateTemp(where, temp, file), 0);
    EXPECT_EQ(temp.rfind(where + "\\.swfpull-", 0), 0u) << temp;
    EXPECT_EQ(System().FileWrite(file, "FWS", 3, done), 0);
    EXPECT_EQ(System().FileClose(file), 0);
    EXPECT_EQ(System().FileReplace(temp, movie), 0);
    EXPECT_EQ(ReadFileBytes(movie), "FWS");

    PathInfo info;
    EXPECT_EQ(System().PathQuery(movie, info), 0);
    EXPECT_EQ(info.Type, PathInfo::Kind::File);
    EXPECT_TRUE(System().SameFile(movie, ".\\" + where + "\\..\\" + movie));
    EXPECT_FALSE(System().SameFile(movie, path));
    EXPECT_EQ(System().FileDelete(path), 0);
    EXPECT_EQ(System().PathQuery(path, info), 0);
    EXPECT_EQ(info.Type, PathInfo::Kind::Missing);
  }
  std::vector<FolderEntry> entries;
  ASSERT_EQ(System().FolderList(where, entries), 0);
  std::vector<std::string> listed;
  for (const FolderEntry& entry : entries)
    listed.push_back(entry.Name);
  std::sort(listed.begin(), listed.end());
  std::vector<std::string> movies;
  for (const std::string& name : Names)
    movies.push_back(name.substr(0, name.size() - 4) + ".swf");
  std::sort(movies.begin(), movies.end());
  EXPECT_EQ(listed, movies);

  // Bytes that are no UTF-8 name no file.
  FileHandle file = 0;
  PathInfo info;
  EXPECT_EQ(System().FileOpenRead("bad\xff.exe", file), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(System().FileCreate("bad\xff.exe", file), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(System().PathQuery("bad\xff.exe", info), ERROR_NO_UNICODE_TRANSLATION);
  EXPECT_EQ(ListFolder(), where);
}

TEST(Win32Paths, QueriesAndListingsTellWhatANameIs) {
  TempFolder folder;
  WriteFileBytes("file.exe", "MZ");
  WriteFileBytes("hidden.exe", "MZ");
  WriteFileBytes("system.exe", "MZ");
  ASSERT_EQ(System().FolderMake("sub"), 0);
  const bool attributesKept = SetFileAttributesA("hidden.exe", FILE_ATTRIBUTE_HIDDEN) &&
                              SetFileAttributesA("system.exe", FILE_ATTRIBUTE_SYSTEM) &&
                              (GetFileAttributesA("hidden.exe") & FILE_ATTRIBUTE_HIDDEN) != 0 &&
                              (GetFileAttributesA("system.exe") & FILE_ATTRIBUTE_SYSTEM) != 0;
  using Kind = PathInfo::Kind;
  const struct {
    const char* path;
    Kind type;
    bool hidden, system;
  } rows[] = {
      {"file.exe", Kind::File, false, false},
      {"sub", Kind::Folder, false, false},
      {"sub\\", Kind::Folder, false, false},
      {"hidden.exe", Kind::File, attributesKept, false},
      {"system.exe", Kind::File, false, attributesKept},
      {"missing.exe", Kind::Missing, false, false},
      {"nowhere\\missing.exe", Kind::Missing, false, false},
  };
  std::vector<FolderEntry> entries;
  ASSERT_EQ(System().FolderList("", entries), 0);
  EXPECT_EQ(entries.size(), 4u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    PathInfo info;
    info.Type = Kind::Other;
    EXPECT_EQ(System().PathQuery(row.path, info), 0);
    EXPECT_EQ(info.Type, row.type);
    EXPECT_EQ(info.Hidden, row.hidden);
    EXPECT_EQ(info.System, row.system);
    EXPECT_FALSE(info.Link);
    // The listing tells the same from its own data.
    for (const FolderEntry& entry : entries) {
      if (entry.Name != row.path) continue;
      EXPECT_EQ(entry.Info.Type, info.Type);
      EXPECT_EQ(entry.Info.Hidden, info.Hidden);
      EXPECT_EQ(entry.Info.System, info.System);
    }
  }
  EXPECT_EQ(System().FolderList("sub", entries), 0);
  EXPECT_TRUE(entries.empty());
  EXPECT_EQ(System().FolderList("nowhere", entries), ERROR_PATH_NOT_FOUND);
  EXPECT_NE(System().FolderList("file.exe", entries), 0);
  EXPECT_NE(System().FolderMake("file.exe"), 0);
  EXPECT_NE(System().FolderMake("nowhere\\sub"), 0);
  EXPECT_TRUE(System().SameFile("sub", "sub\\..\\sub"));
  EXPECT_FALSE(System().SameFile("missing.exe", "missing.exe"));
}

// Full paths as the wide calls get them, built from the current folder without the
// system's help: its own reading drops trailing dots and spaces and takes "con.exe" for
// the console.
TEST(Win32FullPaths, AreBuiltFromTheCurrentFolder) {
  const auto driveFolders = [](wchar_t drive) -> std::wstring {
    if (drive == L'D') return L"D:\\work";
    if (drive == L'F') return L"G:\\elsewhere"; // not a folder of F: at all
    return L"";
  };
  const std::wstring here = L"C:\\games\\flash";
  const struct {
    std::wstring current, name, full;
  } rows[] = {
      // Relative names, "." and "..", either slash.
      {here, L"x.exe", L"\\\\?\\C:\\games\\flash\\x.exe"},
      {here, L".", L"\\\\?\\C:\\games\\flash"},
      {here, L"..", L"\\\\?\\C:\\games"},
      {here, L".\\sub\\..\\x.exe", L"\\\\?\\C:\\games\\flash\\x.exe"},
      {here, L"sub/deep\\x.exe", L"\\\\?\\C:\\games\\flash\\sub\\deep\\x.exe"},
      {here, L"sub\\\\x.exe", L"\\\\?\\C:\\games\\flash\\sub\\x.exe"},
      {here, L"..\\..\\..\\..\\x.exe", L"\\\\?\\C:\\x.exe"}, // never above the root
      {here, L"sub\\", L"\\\\?\\C:\\games\\flash\\sub\\"},
      {here, L"sub\\x.exe\\.", L"\\\\?\\C:\\games\\flash\\sub\\x.exe"},
      {here, L"...", L"\\\\?\\C:\\games\\flash\\..."},
      // Names that stay themselves: a trailing dot or space, a device's name with more.
      {here, L"x.exe.", L"\\\\?\\C:\\games\\flash\\x.exe."},
      {here, L"x.exe ", L"\\\\?\\C:\\games\\flash\\x.exe "},
      {here, L"dir. \\x.exe", L"\\\\?\\C:\\games\\flash\\dir. \\x.exe"},
      {here, L"con.exe", L"\\\\?\\C:\\games\\flash\\con.exe"},
      {here, L"AUX.EXE", L"\\\\?\\C:\\games\\flash\\AUX.EXE"},
      {here, L"nul.txt", L"\\\\?\\C:\\games\\flash\\nul.txt"},
      {here, L"nul.", L"\\\\?\\C:\\games\\flash\\nul."},
      {here, L"com10", L"\\\\?\\C:\\games\\flash\\com10"},
      {here, L"lpt0", L"\\\\?\\C:\\games\\flash\\lpt0"},
      // A device's name alone is the device, as every Windows program takes it.
      {here, L"NUL", L"NUL"},
      {here, L"con", L"con"},
      {here, L"sub\\Com1", L"\\\\?\\C:\\games\\flash\\sub\\Com1"}, // typed alone only
      {here, L"CONOUT$", L"CONOUT$"},
      {here, L"\\\\.\\NUL", L"\\\\?\\NUL"},
      // Absolute, drive-relative and rooted paths.
      {here, L"C:\\other\\x.exe", L"\\\\?\\C:\\other\\x.exe"},
      {here, L"c:/other/../x.exe", L"\\\\?\\C:\\x.exe"},
      {here, L"C:\\", L"\\\\?\\C:\\"},
      {here, L"C:x.exe", L"\\\\?\\C:\\games\\flash\\x.exe"},
      {here, L"c:", L"\\\\?\\C:\\games\\flash"},
      {here, L"D:x.exe", L"\\\\?\\D:\\work\\x.exe"},
      {here, L"D:..\\x.exe", L"\\\\?\\D:\\x.exe"},
      {here, L"E:x.exe", L"\\\\?\\E:\\x.exe"},
      {here, L"F:x.exe", L"\\\\?\\F:\\x.exe"},
      {here, L"\\x.exe", L"\\\\?\\C:\\x.exe"},
      {here, L"/..\\x.exe.", L"\\\\?\\C:\\x.exe."},
      // Shares, device paths, and paths in the "\\?\" form already.
      {here, L"\\\\server\\share\\dir\\x.exe", L"\\\\?\\UNC\\server\\share\\dir\\x.exe"},
      {here, L"//server/share/../../x.exe", L"\\\\?\\UNC\\server\\share\\x.exe"},
      {here, L"\\\\server\\share", L"\\\\?\\UNC\\server\\share\\"},
      {here, L"\\\\?\\C:\\dir\\..\\x.exe.", L"\\\\?\\C:\\dir\\..\\x.exe."},
      {here, L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
      {here, L"\\\\.\\C:\\dir\\..\\x.exe", L"\\\\?\\C:\\x.exe"},
      {here, L"//?/c:/x.exe", L"\\\\?\\C:\\x.exe"},
      {here, L"\\\\.\\pipe\\name", L"\\\\?\\pipe\\name"},
      {here, L"\\\\.\\C:", L"\\\\?\\C:"}, // the volume, not its root folder
      {here, L"\\\\.\\C:\\", L"\\\\?\\C:\\"},
      {L"\\\\?\\C:\\", L"..", L"\\\\?\\C:\\"},
      // Other current folders: a share, one in the "\\?\" form, a drive's root.
      {L"\\\\server\\share\\games", L"x.exe", L"\\\\?\\UNC\\server\\share\\games\\x.exe"},
      {L"\\\\server\\share\\games", L"\\x.exe", L"\\\\?\\UNC\\server\\share\\x.exe"},
      {L"\\\\server\\share\\games", L"..\\..\\x.exe", L"\\\\?\\UNC\\server\\share\\x.exe"},
      {L"\\\\server\\share\\games", L"C:x.exe", L"\\\\?\\C:\\x.exe"},
      {L"\\\\?\\C:\\long", L"x.exe", L"\\\\?\\C:\\long\\x.exe"},
      {L"\\\\?\\C:\\long", L"\\x.exe", L"\\\\?\\C:\\x.exe"},
      {L"\\\\?\\UNC\\server\\share\\games", L"\\x.exe", L"\\\\?\\UNC\\server\\share\\x.exe"},
      {L"C:\\", L"x.exe", L"\\\\?\\C:\\x.exe"},
      {L"C:\\", L"..", L"\\\\?\\C:\\"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(FullPathOf(row.name, row.current, driveFolders), row.full)
        << Narrow(row.current.c_str()) << " + " << Narrow(row.name.c_str());
  }
  // A long path is built whole, past the 260 characters of the usual calls.
  const std::wstring deep(40, L'd');
  std::wstring name, full = L"\\\\?\\C:\\games\\flash";
  for (int i = 0; i < 10; ++i) {
    name += deep + L"\\";
    full += L"\\" + deep;
  }
  EXPECT_EQ(FullPathOf(name + L"x.exe.", here, driveFolders), full + L"\\x.exe.");
}

// What the folder holds under its own names, as the wide listing gives them.
std::vector<std::string> ListedNames(const std::string& folder = ".") {
  std::vector<std::string> names;
  std::vector<FolderEntry> entries;
  EXPECT_EQ(System().FolderList(folder, entries), 0);
  for (const FolderEntry& entry : entries)
    names.push_back(entry.Name);
  std::sort(names.begin(), names.end());
  return names;
}

// The current folder in the "\\?\" form, for fixtures made without the platform.
std::wstring VerbatimHere() {
  wchar_t here[MAX_PATH];
  const DWORD length = GetCurrentDirectoryW(MAX_PATH, here);
  return L"\\\\?\\" + std::wstring(here, length);
}

// Makes a file of the current folder under exactly `name`, as another program would.
void MakeExactly(const std::string& name, const std::string& bytes) {
  const HANDLE file = CreateFileW((VerbatimHere() + L"\\" + Wide(name)).c_str(), GENERIC_WRITE, 0,
                                  nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << name << ": error " << GetLastError();
  DWORD put = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
  CloseHandle(file);
}

// The bytes of a file the platform opens by `name`, or the code of its failure.
std::string ReadThrough(const std::string& name) {
  FileHandle file = 0;
  if (int code = System().FileOpenRead(name, file); code != 0)
    return "error " + std::to_string(code);
  char bytes[64];
  std::size_t done = 0;
  const int code = System().FileReadAt(file, 0, bytes, sizeof bytes, done);
  System().FileClose(file);
  return code != 0 ? "error " + std::to_string(code) : std::string(bytes, done);
}

// Removes what the current folder holds under exactly its names, which the test
// folder's own cleanup (through the usual calls) would miss or take for other files.
class ExactNamesRemoved {
public:
  ~ExactNamesRemoved() {
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW((VerbatimHere() + L"\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring path = VerbatimHere() + L"\\" + entry.cFileName;
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW(path.c_str());
    } while (FindNextFileW(search, &entry));
    FindClose(search);
  }
};

// Names Windows' own reading would take for others are files of their own to every
// call: read, listed, identified, replaced, and deleted.
TEST(Win32FullPaths, NamesWindowsWouldChangeAreFilesOfTheirOwn) {
  TempFolder folder;
  const ExactNamesRemoved removed;
  const std::vector<std::string> names = {"aux.exe", "con.exe", "nul.txt",
                                          "x.exe",   "x.exe ",  "x.exe."};
  for (const std::string& name : names)
    MakeExactly(name, "MZ " + name);
  EXPECT_EQ(ListedNames(), names);
  std::set<std::pair<std::uint64_t, std::uint64_t>> identities;
  for (const std::string& name : names) {
    SCOPED_TRACE("[" + name + "]");
    EXPECT_EQ(ReadThrough(name), "MZ " + name);
    PathInfo info;
    EXPECT_EQ(System().PathQuery(name, info), 0);
    EXPECT_EQ(info.Type, PathInfo::Kind::File);
    EXPECT_TRUE(info.Id.Known);
    identities.emplace(info.Id.Device, info.Id.Index);

    // A movie written over such a name replaces that file alone.
    FileHandle file = 0;
    std::string temp;
    ASSERT_EQ(System().FileCreateTemp("", temp, file), 0);
    std::size_t done = 0;
    EXPECT_EQ(System().FileWrite(file, "FWS", 3, done), 0);
    EXPECT_EQ(System().FileClose(file), 0);
    ReplacedFile replaced;
    EXPECT_EQ(System().FileCheckReplaceable(name, replaced), 0);
    EXPECT_EQ(System().FileReplace(temp, name), 0);
    EXPECT_EQ(ReadThrough(name), "FWS");
  }
  EXPECT_EQ(identities.size(), names.size());
  EXPECT_FALSE(System().SameFile("x.exe.", "x.exe"));
  EXPECT_TRUE(System().SameFile("x.exe.", ".\\x.exe."));
  EXPECT_EQ(ListedNames(), names);
  for (const std::string& name : names)
    EXPECT_EQ(System().FileDelete(name), 0) << "[" << name << "]";
  EXPECT_TRUE(ListedNames().empty());

  // Made by the platform, folders and files of such names are theirs too.
  ASSERT_EQ(System().FolderMake("dir. "), 0);
  FileHandle file = 0;
  ASSERT_EQ(System().FileCreate("dir. \\con.exe.", file), 0);
  EXPECT_EQ(System().FileClose(file), 0);
  EXPECT_EQ(ListedNames("dir. "), std::vector<std::string>{"con.exe."});
  EXPECT_EQ(System().FileDelete("dir. \\con.exe."), 0);
  EXPECT_TRUE(RemoveDirectoryW((VerbatimHere() + L"\\dir. ").c_str()));
}

// Every way of naming one file leads to it: relative and absolute, "." and "..", either
// slash, the drive alone, the root alone, the "\\?\" form; also past 260 characters.
TEST(Win32FullPaths, EveryFormOfAPathReachesTheFile) {
  TempFolder folder;
  ASSERT_EQ(System().FolderMake("sub"), 0);
  WriteFileBytes("movie.exe", "MZ here");
  wchar_t here[MAX_PATH];
  const std::string current = Narrow((GetCurrentDirectoryW(MAX_PATH, here), here));
  ASSERT_GE(current.size(), 3u);
  ASSERT_EQ(current[1], ':');
  SetCurrentDirectoryW(L"sub");
  const std::string forms[] = {
      "..\\movie.exe",
      ".\\..\\sub\\..\\movie.exe",
      "../movie.exe",
      current + "\\movie.exe",
      current + "/sub/../movie.exe",
      current.substr(0, 2) + "..\\movie.exe", // "Z:..\movie.exe"
      current.substr(2) + "\\movie.exe",      // "\tmp\...\movie.exe"
      "\\\\?\\" + current + "\\movie.exe",
      "\\\\.\\" + current + "\\sub\\..\\movie.exe",
  };
  PathInfo first;
  ASSERT_EQ(System().PathQuery(forms[0], first), 0);
  ASSERT_TRUE(first.Id.Known);
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    EXPECT_EQ(ReadThrough(form), "MZ here");
    PathInfo info;
    EXPECT_EQ(System().PathQuery(form, info), 0);
    EXPECT_EQ(info.Id, first.Id);
    EXPECT_TRUE(System().SameFile(form, forms[0]));
  }
  SetCurrentDirectoryW(L"..");

  // "D:x" on another drive starts from the folder the system keeps for that drive: from
  // the root of another drive (Z: under Wine), "C:system32" with "=C:" set to C:\windows.
  wchar_t windows[MAX_PATH];
  const std::string system = Narrow((GetWindowsDirectoryW(windows, MAX_PATH), windows));
  bool elsewhere = false;
  for (wchar_t drive = L'Z'; drive > L'A' && !elsewhere; --drive) {
    const wchar_t root[] = {drive, L':', L'\\', L'\0'};
    elsewhere =
        drive != windows[0] && GetDriveTypeW(root) == DRIVE_FIXED && SetCurrentDirectoryW(root);
  }
  if (elsewhere && system[1] == ':') {
    const wchar_t variable[] = {L'=', windows[0], L':', L'\0'};
    wchar_t kept[MAX_PATH] = {};
    const bool had = GetEnvironmentVariableW(variable, kept, MAX_PATH) != 0;
    ASSERT_TRUE(SetEnvironmentVariableW(variable, windows));
    PathInfo relative, full;
    EXPECT_EQ(System().PathQuery(system.substr(0, 2) + "system32", relative), 0);
    EXPECT_EQ(System().PathQuery(system + "\\system32", full), 0);
    EXPECT_EQ(relative.Type, PathInfo::Kind::Folder);
    EXPECT_EQ(relative.Id, full.Id);
    SetEnvironmentVariableW(variable, had ? kept : nullptr);
  }
  ASSERT_TRUE(SetCurrentDirectoryW(Wide(current).c_str()));

  std::string path = "sub";
  while (path.size() < 300) {
    path += "\\" + std::string(50, 'd');
    ASSERT_EQ(System().FolderMake(path), 0) << path.size();
  }
  const std::string deep = path + "\\x.exe.";
  FileHandle file = 0;
  ASSERT_EQ(System().FileCreate(deep, file), 0);
  std::size_t done = 0;
  EXPECT_EQ(System().FileWrite(file, "MZ deep", 7, done), 0);
  EXPECT_EQ(System().FileClose(file), 0);
  EXPECT_EQ(ReadThrough(deep), "MZ deep");
  EXPECT_EQ(ListedNames(path), std::vector<std::string>{"x.exe."});
  EXPECT_EQ(System().FileDelete(deep), 0);
}

// A device's name typed alone is the device: no file to read, a null report to write.
TEST(Win32FullPaths, ADevicesNameAloneIsTheDevice) {
  TempFolder folder;
  PathInfo info;
  for (const char* device : {"NUL", "nul", "\\\\.\\NUL"}) {
    SCOPED_TRACE(device);
    EXPECT_EQ(System().PathQuery(device, info), 0);
    EXPECT_EQ(info.Type, PathInfo::Kind::Other);
    FileHandle file = 0;
    EXPECT_EQ(System().FileOpenRead(device, file), NotRegularFileCode);
    WrittenKind kind = WrittenKind::Regular;
    ASSERT_EQ(System().FileOpenWrite(device, file, kind), 0);
    EXPECT_EQ(kind, WrittenKind::Null);
    std::size_t done = 0;
    EXPECT_EQ(System().FileWrite(file, "line\r\n", 6, done), 0);
    EXPECT_EQ(done, 6u);
    EXPECT_EQ(System().FileClose(file), 0);
  }
  EXPECT_EQ(System().PathQuery("CON", info), 0);
  EXPECT_EQ(info.Type, PathInfo::Kind::Other);
  EXPECT_EQ(ListFolder(), "");

  // With a folder, such a name is a file or a folder like any other, listed and made.
  const ExactNamesRemoved removed;
  ASSERT_EQ(System().FolderMake(".\\con"), 0);
  EXPECT_EQ(System().PathQuery("con\\", info), 0);
  EXPECT_EQ(info.Type, PathInfo::Kind::Folder);
  FileHandle file = 0;
  ASSERT_EQ(System().FileCreate("con\\nul", file), 0);
  EXPECT_EQ(System().FileClose(file), 0);
  EXPECT_EQ(System().PathQuery(".\\con\\nul", info), 0);
  EXPECT_EQ(info.Type, PathInfo::Kind::File);
  EXPECT_EQ(ListedNames("con"), std::vector<std::string>{"nul"});
  EXPECT_EQ(System().FileDelete("con\\nul"), 0);
  EXPECT_TRUE(RemoveDirectoryW((VerbatimHere() + L"\\con").c_str()));
}

// What a report may be opened as: a file, created or kept whole until emptied; the
// null device; nothing else (a folder fails, a pipe is Other and closed again).
TEST(Win32OpenWrite, OpensFilesWholeAndTellsWhatItOpened) {
  TempFolder folder;
  WriteFileBytes("old.txt", "an earlier report");
  FileHandle file = 0;
  WrittenKind kind = WrittenKind::Other;
  ASSERT_EQ(System().FileOpenWrite("old.txt", file, kind), 0);
  EXPECT_EQ(kind, WrittenKind::Regular);
  EXPECT_EQ(ReadFileBytes("old.txt"), "an earlier report"); // nothing emptied yet
  // Write-only, and shared with readers alone.
  char byte = 0;
  std::size_t done = 0;
  EXPECT_NE(System().FileReadAt(file, 0, &byte, 1, done), 0);
  EXPECT_EQ(OpenError("old.txt", GENERIC_READ, ShareAll), 0u);
  EXPECT_EQ(OpenError("old.txt", GENERIC_WRITE, ShareAll), ERROR_SHARING_VIOLATION);
  // Emptied, it goes on from where it was, as ftruncate leaves a file on POSIX.
  EXPECT_EQ(System().FileWrite(file, "new", 3, done), 0);
  EXPECT_EQ(System().FileTruncate(file), 0);
  EXPECT_EQ(ReadFileBytes("old.txt"), "");
  EXPECT_EQ(System().FileWrite(file, "!", 1, done), 0);
  EXPECT_EQ(System().FileClose(file), 0);
  EXPECT_EQ(ReadFileBytes("old.txt"), std::string("\0\0\0!", 4));

  ASSERT_EQ(System().FileOpenWrite("new.txt", file, kind), 0);
  EXPECT_EQ(kind, WrittenKind::Regular);
  EXPECT_EQ(System().FileClose(file), 0);
  EXPECT_EQ(ReadFileBytes("new.txt"), "");

  ASSERT_EQ(System().FolderMake("folder"), 0);
  EXPECT_EQ(System().FileOpenWrite("folder", file, kind), ERROR_ACCESS_DENIED);
  WriteFileBytes("ronly.txt", "kept");
  ASSERT_TRUE(SetFileAttributesA("ronly.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(System().FileOpenWrite("ronly.txt", file, kind), ERROR_ACCESS_DENIED);
  SetFileAttributesA("ronly.txt", FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(ReadFileBytes("ronly.txt"), "kept");

  // A named pipe with a server waiting is no file to write a report to.
  const std::wstring pipeName =
      L"\\\\.\\pipe\\swfpull-test-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE server = CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, 1,
                                         0, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  kind = WrittenKind::Regular;
  file = 0;
  EXPECT_EQ(System().FileOpenWrite(Narrow(pipeName.c_str()), file, kind), 0);
  EXPECT_EQ(kind, WrittenKind::Other);
  EXPECT_EQ(file, 0);
  CloseHandle(server);
}

// A file is known by its volume and index whatever name leads to it: a second name of
// it (a hard link) is the same file, a copy of it is not, and a move keeps it.
TEST(Win32Identity, FilesAreKnownByVolumeAndIndex) {
  TempFolder folder;
  WriteFileBytes("a.exe", "MZ");
  WriteFileBytes("copy.exe", "MZ");
  ASSERT_EQ(System().FolderMake("sub"), 0);
  PathInfo a, copy, sub, again;
  ASSERT_EQ(System().PathQuery("a.exe", a), 0);
  ASSERT_EQ(System().PathQuery("copy.exe", copy), 0);
  ASSERT_EQ(System().PathQuery("sub", sub), 0);
  EXPECT_TRUE(a.Id.Known);
  EXPECT_EQ(a.EntryId, a.Id); // no link: the entry is the file
  EXPECT_FALSE(a.Id == copy.Id);
  EXPECT_TRUE(sub.Id.Known);
  EXPECT_FALSE(a.Id == sub.Id);
  EXPECT_EQ(a.Id.Device, sub.Id.Device); // one volume
  if (CreateHardLinkW(L"sub\\linked.exe", L"a.exe", nullptr)) {
    ASSERT_EQ(System().PathQuery("sub\\linked.exe", again), 0);
    EXPECT_EQ(again.Id, a.Id);
    EXPECT_TRUE(System().SameFile("a.exe", "sub\\linked.exe"));
  }
  ASSERT_EQ(System().FileReplace("a.exe", "sub\\moved.exe"), 0);
  ASSERT_EQ(System().PathQuery("sub\\moved.exe", again), 0);
  EXPECT_EQ(again.Id, a.Id);
  ASSERT_EQ(System().PathQuery("a.exe", again), 0);
  EXPECT_FALSE(again.Id.Known); // nothing there any more
}

// Names as Windows compares them: two names that open the same file have the same key,
// and two that open different files have different keys.
TEST(Win32Identity, NameKeysAgreeWithTheFileSystem) {
  TempFolder folder;
  const ExactNamesRemoved removed;
  const struct {
    std::string made, asked, key;
  } rows[] = {
      {"game.exe", "GAME.EXE", "GAME.EXE"},
      {"Café.exe", "CAFÉ.EXE", "CAFÉ.EXE"},
      {"игра.exe", "ИГРА.EXE", "ИГРА.EXE"},
      {"παιχνίδι.exe", "ΠΑΙΧΝΊΔΙ.EXE", "ΠΑΙΧΝΊΔΙ.EXE"},
      {"x.exe.", "X.EXE.", "X.EXE."},
      {"straße.exe", "STRASSE.EXE", "STRAßE.EXE"}, // no letter becomes two
      {"x.exe", "x.exe.", "X.EXE"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.made + " / " + row.asked);
    MakeExactly(row.made, "MZ");
    EXPECT_EQ(System().NameKey(row.made), row.key);
    PathInfo made, asked;
    ASSERT_EQ(System().PathQuery(row.made, made), 0);
    ASSERT_EQ(System().PathQuery(row.asked, asked), 0);
    const bool sameKey = System().NameKey(row.made) == System().NameKey(row.asked);
    EXPECT_EQ(made.Id == asked.Id, sameKey);
    EXPECT_EQ(System().FileDelete(row.made), 0);
  }
  // Bytes that are no UTF-8 name no file, and keep their own key.
  EXPECT_EQ(System().NameKey("bad\xff.exe"), "bad\xff.exe");
  EXPECT_NE(System().NameKey("bad\xff.exe"), System().NameKey("bad\xfe.exe"));
}

// The splitting agrees with the system's own, but for two double quotes inside a quoted
// part, which it reads as the C runtime does; and it is what the platform gives.
TEST(Win32CommandLine, ArgumentsAreSplitAsTheSystemSplitsThem) {
  const auto systemSplit = [](const std::wstring& line) {
    int count = 0;
    wchar_t** pieces = CommandLineToArgvW(line.c_str(), &count);
    std::vector<std::string> arguments;
    for (int i = 1; i < count; ++i)
      arguments.push_back(Narrow(pieces[i]));
    LocalFree(pieces);
    return arguments;
  };
  for (const CommandLineCase& c : CommandLineCases()) {
    if (c.runtimeOnly || c.line[0] == '\0') continue; // an empty line gives no program name
    EXPECT_EQ(systemSplit(Wide(c.line)), c.arguments) << "line: " << c.line;
  }
  EXPECT_EQ(System().Arguments(), systemSplit(GetCommandLineW())) << Narrow(GetCommandLineW());
}

TEST(Win32Text, ErrorsAreTextWithoutAClosingPeriod) {
  for (const int code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_DISK_FULL}) {
    const std::string text = System().ErrorText(code);
    ASSERT_FALSE(text.empty()) << code;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_NE(text.back(), ' ') << text;
  }
  EXPECT_EQ(System().ErrorText(0x2fffffff), "error 805306367");
}

// Holds a standard handle for a scope and puts the old one back.
class StdHandleSwap {
public:
  StdHandleSwap(DWORD which, HANDLE handle) : which_(which), previous_(GetStdHandle(which)) {
    SetStdHandle(which, handle);
  }
  ~StdHandleSwap() { SetStdHandle(which_, previous_); }

private:
  DWORD which_;
  HANDLE previous_;
};

TEST(Win32Text, AFileGetsTheUtf8Bytes) {
  TempFolder folder;
  const HANDLE file = CreateFileW(L"out.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const std::string text = "日本のゲーム.exe: café 🎮\n";
  {
    const StdHandleSwap swap(STD_ERROR_HANDLE, file);
    EXPECT_FALSE(System().TextIsTerminal(TextStream::Error));
    EXPECT_EQ(System().TextWrite(TextStream::Error, text.data(), text.size()), 0);
  }
  CloseHandle(file);
  EXPECT_EQ(ReadFileBytes("out.txt"), text);
}

// A console gets the text as UTF-16, every character whole. Wine gives a program a
// console when it runs on a terminal; without one, nothing is a console.
TEST(Win32Text, AConsoleGetsTheCharacters) {
  const HANDLE screen =
      CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  DWORD mode = 0;
  if (screen == INVALID_HANDLE_VALUE || !GetConsoleMode(screen, &mode)) {
    if (screen != INVALID_HANDLE_VALUE) CloseHandle(screen);
    if (std::getenv("SWFPULL_EXPECT_CONSOLE") != nullptr) FAIL() << "no console";
    EXPECT_FALSE(System().ConsoleOfItsOwn());
    EXPECT_FALSE(System().StdinIsTerminal());
    GTEST_SKIP() << "no console here (run on a terminal to check one)";
  }
  {
    const StdHandleSwap output(STD_OUTPUT_HANDLE, screen);
    EXPECT_TRUE(System().TextIsTerminal(TextStream::Output));
    CONSOLE_SCREEN_BUFFER_INFO before;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &before));
    const std::string text = "日本のゲーム café";
    EXPECT_EQ(System().TextWrite(TextStream::Output, text.data(), text.size()), 0);
    std::wstring shown(32, L'\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadConsoleOutputCharacterW(screen, shown.data(), static_cast<DWORD>(shown.size()),
                                            before.dwCursorPosition, &read));
    shown.resize(read);
    EXPECT_EQ(Narrow(shown.c_str()).substr(0, text.size()), text);
    const std::string end = "\r\n";
    System().TextWrite(TextStream::Output, end.data(), end.size());
  }
  CloseHandle(screen);
  // A report named after the console goes to its screen.
  for (const char* name : {"CON", "conout$"}) {
    FileHandle file = 0;
    WrittenKind kind = WrittenKind::Other;
    ASSERT_EQ(System().FileOpenWrite(name, file, kind), 0) << name;
    EXPECT_EQ(kind, WrittenKind::Terminal) << name;
    EXPECT_EQ(System().FileClose(file), 0);
  }
}

// A closed pipe is told from other failures of a write, whatever the system calls it.
TEST(Win32Text, AClosedPipeIsToldFromAFullDisk) {
  HANDLE reader = nullptr, writer = nullptr;
  ASSERT_TRUE(CreatePipe(&reader, &writer, nullptr, 0));
  CloseHandle(reader);
  {
    const StdHandleSwap swap(STD_OUTPUT_HANDLE, writer);
    const int code = System().TextWrite(TextStream::Output, "line\n", 5);
    EXPECT_NE(code, 0);
    EXPECT_TRUE(System().IsBrokenPipe(code)) << code;
  }
  CloseHandle(writer);
  for (const int code : {ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE})
    EXPECT_FALSE(System().IsBrokenPipe(code)) << code;
  // Wine shows the Linux system's /dev/full, whose writes fail as a full disk does.
  const HANDLE full =
      CreateFileW(L"Z:\\dev\\full", GENERIC_WRITE, ShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (full != INVALID_HANDLE_VALUE) {
    const StdHandleSwap swap(STD_ERROR_HANDLE, full);
    const int code = System().TextWrite(TextStream::Error, "line\n", 5);
    EXPECT_EQ(code, ERROR_DISK_FULL);
    EXPECT_FALSE(System().IsBrokenPipe(code));
    CloseHandle(full);
  }
  // A program started without the stream writes its text nowhere, as on POSIX.
  const StdHandleSwap none(STD_OUTPUT_HANDLE, nullptr);
  EXPECT_EQ(System().TextWrite(TextStream::Output, "line\n", 5), 0);
}

// Where a link's reparse data leads, as a path of the platform: a relative target from
// the link's own folder, as text; an absolute one without the system's prefix.
TEST(Win32Links, ATargetIsTakenFromItsLinksFolder) {
  const struct {
    const wchar_t* link;
    const wchar_t* substitute;
    bool relative;
    const wchar_t* path;
  } rows[] = {
      {L"C:\\d\\link", L"x.exe", true, L"C:\\d\\x.exe"},
      {L"link", L"..\\x.exe", true, L"..\\x.exe"},
      {L"d\\link", L"..\\x.exe", true, L"d\\..\\x.exe"},
      {L"d/link", L"x.exe", true, L"d/x.exe"},
      {L"D:link", L"x.exe", true, L"D:x.exe"},
      {L"C:\\d\\link", L"\\top\\x.exe", true, L"C:\\top\\x.exe"},
      {L"d\\link", L"\\??\\C:\\x.exe", false, L"C:\\x.exe"},
      {L"d\\link", L"\\??\\UNC\\server\\share\\x.exe", false, L"\\\\server\\share\\x.exe"},
      {L"d\\link", L"\\??\\Volume{1}\\x.exe", false, L"\\\\?\\Volume{1}\\x.exe"},
      {L"d\\link", L"C:\\x.exe", false, L"C:\\x.exe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(Narrow(row.link) + " -> " + Narrow(row.substitute));
    EXPECT_EQ(Narrow(LinkTargetPath(row.link, row.substitute, row.relative).c_str()),
              Narrow(row.path));
  }
}

// A symbolic link, where the system makes one for this user (Wine makes none; it shows
// the Linux system's links as the files they lead to): its chain is followed to its end,
// and one named like the report is refused, whatever it leads to.
TEST(Win32Links, ASymbolicLinkLeadsOnAndIsNoReport) {
  TempFolder folder;
  WriteFileBytes("file.exe", "MZ");
  WriteFileBytes("notes.txt", "someone's notes");
  constexpr DWORD Unprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
  const auto makeLink = [](const wchar_t* name, const wchar_t* to) {
    CreateSymbolicLinkW(name, to, Unprivileged);
    const DWORD attributes = GetFileAttributesW(name);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  };
  if (!makeLink(L"one.exe", L"file.exe")) GTEST_SKIP() << "this system makes no symbolic link here";
  ASSERT_TRUE(makeLink(L"chain.exe", L"one.exe"));
  ASSERT_EQ(System().FolderMake("sub"), 0);
  ASSERT_TRUE(makeLink(L"sub\\far.exe", L"..\\chain.exe"));
  ASSERT_TRUE(makeLink(L"dangling.exe", L"nowhere\\x.exe"));
  const struct {
    const char* path;
    const char* target;
  } rows[] = {{"one.exe", "file.exe"},
              {"chain.exe", "file.exe"},
              {"sub\\far.exe", "sub\\..\\file.exe"},
              {"dangling.exe", "nowhere\\x.exe"},
              {"file.exe", ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    PathInfo info;
    EXPECT_EQ(System().PathQuery(row.path, info), 0);
    EXPECT_EQ(info.Target, row.target);
  }

  for (const wchar_t* to : {L"notes.txt", L"made.txt"}) {
    ASSERT_TRUE(makeLink(L"Report.txt", to));
    FileHandle file = 0;
    EXPECT_NE(System().ReportCreate("Report.txt", file), 0);
    ASSERT_TRUE(DeleteFileW(L"Report.txt"));
  }
  EXPECT_EQ(ReadFileBytes("notes.txt"), "someone's notes");
  EXPECT_FALSE(FileExists("made.txt"));
}

// A pipe that took an input's name is no regular file either.
TEST(Win32ByteFiles, APipeIsNoRegularFile) {
  const std::wstring name = L"\\\\.\\pipe\\swfpull-test-" + std::to_wstring(GetCurrentProcessId());
  const HANDLE server =
      CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096, 4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  FileHandle file = 0;
  EXPECT_EQ(System().FileOpenRead(Narrow(name.c_str()), file), NotRegularFileCode);
  CloseHandle(server);
}

} // namespace

#endif
