// The Windows platform: sharing modes, replacing, the folder search's filter and the
// code-page walk of the command line.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include <windows.h>

#include "main.h"
#include "platform/cmdline.h"
#include "platform/platform.h"
#include "platform/win32.h"
#include "support/temp_folder.h"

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
  ASSERT_EQ(System().ReportCreate(first), 0);
  std::size_t done = 0;
  ASSERT_EQ(System().FileWrite(first, "line\r\n", 6, done), 0);

  FileHandle second = 0;
  EXPECT_EQ(System().ReportCreate(second), ERROR_SHARING_VIOLATION);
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
  ASSERT_EQ(System().FileCreateTemp(firstName, first), 0);
  ASSERT_EQ(System().FileCreateTemp(secondName, second), 0);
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
  ASSERT_EQ(System().FileCreateTemp(name, file), 0);
  EXPECT_EQ(System().FileClose(file), 0);
  // Take the next few names the counter would give, the first as a folder.
  const std::string stem = name.substr(0, name.rfind('-') + 1);
  const int counter = std::stoi(name.substr(stem.size()));
  ASSERT_TRUE(CreateDirectoryA((stem + std::to_string(counter + 1) + ".tmp").c_str(), nullptr));
  WriteFileBytes(stem + std::to_string(counter + 2) + ".tmp", "kept");
  std::string next;
  ASSERT_EQ(System().FileCreateTemp(next, file), 0);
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
    EXPECT_EQ(System().ReportCreate(file), ERROR_ACCESS_DENIED);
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
  for (bool more = System().FolderFirst(name); more; more = System().FolderNext(name))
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
  EXPECT_EQ(Lower(FileNamePart(System().OwnPath())), "unit_tests.exe");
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

} // namespace

#endif
