// The platform's services as each system gives them: temporary files and their commit, a
// copy and whose failure stopped it, what an open file is and where a link leads, names
// where nothing can be, inputs that are no regular file, the report that no link can
// redirect, and read-only folders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <csignal>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "platform.h"
#include "support/delegating_platform.h"
#include "support/named_temporary_files.h"
#include "support/temp_folder.h"

namespace {

Platform& System() {
  return NativePlatform(0, nullptr);
}

std::string Sep(const std::string& folder, const std::string& name) {
  return folder + PathSeparator + name;
}

// ---------------------------------------------------------------------------------------
// Temporary files

// The ways a temporary file is made here: unnamed where the system can, and named.
std::vector<bool> TemporaryWays() {
#if defined(_WIN32)
  return {true};
#else
  return {false, true};
#endif
}

// A temporary file in `folder` holding `bytes`, and its name.
struct Temp {
  FileHandle Handle = 0;
  std::string Name;
};

Temp MakeTemp(const std::string& folder, const std::string& bytes) {
  Temp temp;
  EXPECT_EQ(System().FileCreateTemp(folder, temp.Name, temp.Handle), 0);
  std::size_t done = 0;
  EXPECT_EQ(System().FileWrite(temp.Handle, bytes.data(), bytes.size(), done), 0);
  EXPECT_EQ(done, bytes.size());
  return temp;
}

// A commit puts the whole file in place of its target, a new one or an old one, in the
// current folder or another, and leaves no other name behind.
TEST(PlatformTemp, ACommitPutsTheFileInPlaceOfItsTarget) {
  for (const bool named : TemporaryWays()) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    std::optional<NamedTemporaryFiles> namedFiles;
    if (named) namedFiles.emplace();
    TempFolder folder;
    WriteFileBytes("movie.swf", "the old movie");
    ASSERT_EQ(System().FolderMake("sub"), 0);

    Temp first = MakeTemp("", "the new movie");
    Temp second = MakeTemp("sub", "another movie");
    if (named) {
      EXPECT_NE(first.Name, "");
      EXPECT_NE(Sep("sub", first.Name), second.Name) << "a temporary name is never reused";
    } else {
      EXPECT_EQ(ListFolder(), "movie.swf sub") << "an unnamed file shows in no folder";
    }
    ASSERT_EQ(System().FileCommitTemp(first.Handle, first.Name, "movie.swf"), 0);
    ASSERT_EQ(System().FileCommitTemp(second.Handle, second.Name, Sep("sub", "new.swf")), 0);
    EXPECT_EQ(ReadFileBytes("movie.swf"), "the new movie");
    EXPECT_EQ(ReadFileBytes(Sep("sub", "new.swf")), "another movie");
    EXPECT_EQ(ListFolder(), "movie.swf sub");
  }
}

// A commit that fails leaves the target as it was and releases the handle; an unnamed
// file is gone, a named one waits for its caller to delete it.
TEST(PlatformTemp, AFailedCommitLeavesTheTargetAndNoOtherName) {
  for (const bool named : TemporaryWays()) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    std::optional<NamedTemporaryFiles> namedFiles;
    if (named) namedFiles.emplace();
    TempFolder folder;
    ASSERT_EQ(System().FolderMake("movie.swf"), 0);
    WriteFileBytes(Sep("movie.swf", "inside"), "kept");
    for (const std::string& target : {std::string("movie.swf"), Sep("missing", "x.swf")}) {
      SCOPED_TRACE(target);
      Temp temp = MakeTemp("", "the new movie");
      EXPECT_NE(System().FileCommitTemp(temp.Handle, temp.Name, target), 0);
      if (named) {
        EXPECT_EQ(System().FileDelete(temp.Name), 0) << "closed, and still there";
      }
      EXPECT_EQ(ListFolder(), "movie.swf");
      EXPECT_EQ(ReadFileBytes(Sep("movie.swf", "inside")), "kept");
    }
  }
}

#if !defined(_WIN32)
// A temporary file that a killed process was writing leaves nothing in the folder: an
// unnamed one goes with its last handle, whatever the signal; a named one is removed by
// the handler of the signals that ask a program to end.
TEST(PlatformTemp, AWriterEndedBySignalLeavesNothing) {
  const struct {
    bool named;
    int signal;
  } rows[] = {{false, SIGKILL}, {false, SIGTERM}, {true, SIGTERM}, {true, SIGINT}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.named ? "named, " : "unnamed, ") + strsignal(row.signal));
    TempFolder folder;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    System(); // the signal handlers are in place before the fork
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // In mid-write: some of the movie is out, and the process waits to be ended.
      if (row.named) SetUnnamedTemporaryFiles(false);
      std::string name;
      FileHandle handle = 0;
      char said = 'x';
      if (System().FileCreateTemp("", name, handle) == 0) {
        const std::string chunk(1 << 20, 'm');
        std::size_t done = 0;
        System().FileWrite(handle, chunk.data(), chunk.size(), done);
        said = name.empty() ? 'u' : 'n';
      }
      if (write(ready[1], &said, 1) != 1) _exit(1);
      for (;;)
        pause();
    }
    close(ready[1]);
    char said = 0;
    ASSERT_EQ(read(ready[0], &said, 1), 1);
    close(ready[0]);
    const std::string before = ListFolder();
    kill(child, row.signal);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    ASSERT_NE(said, 'x') << "the child made no temporary file";
    if (!row.named && said == 'n') GTEST_SKIP() << "this file system makes no unnamed file";
    EXPECT_EQ(said, row.named ? 'n' : 'u');
    if (row.named) EXPECT_NE(before, "") << "the named file was there while it was written";
    EXPECT_EQ(ListFolder(), "");
  }
}
#endif

// ---------------------------------------------------------------------------------------
// Copies

// Files in memory, whose reads and writes fail or fall short as a row says.
class MemoryFiles : public DelegatingPlatform {
public:
  static constexpr FileHandle In = 1, Out = 2;
  std::string Input, Output;
  std::int64_t FailReadAt = -1;   // a read from this offset fails
  std::size_t FailWriteAfter = 0; // a write fails once this many bytes are out (0: never)
  std::size_t MostPerWrite = 0;   // a write moves no more than this (0: all)
  bool WriteNothing = false;      // a write moves nothing, as on a full disk

  int FileReadAt(FileHandle handle, std::int64_t offset, void* buffer, std::size_t size,
                 std::size_t& done) override {
    done = 0;
    if (handle != In) return EBADF;
    if (offset == FailReadAt) return EIO;
    if (offset >= static_cast<std::int64_t>(Input.size())) return 0;
    done = std::min(size, Input.size() - static_cast<std::size_t>(offset));
    std::memcpy(buffer, Input.data() + offset, done);
    return 0;
  }
  int FileWrite(FileHandle handle, const void* buffer, std::size_t size,
                std::size_t& done) override {
    done = 0;
    if (handle != Out) return EBADF;
    if (FailWriteAfter != 0 && Output.size() >= FailWriteAfter) return ENOSPC;
    if (WriteNothing) return 0;
    done = MostPerWrite != 0 ? std::min(size, MostPerWrite) : size;
    Output.append(static_cast<const char*>(buffer), done);
    return 0;
  }
};

// CopyByBlocks moves what its settings ask, goes on from what was copied already, and
// says whose a failure was: the input's read or the output's write.
TEST(PlatformCopy, ABlockCopyCountsAndSaysWhoseFailureItWas) {
  constexpr int Full = 9999;
  const std::string input = "0123456789abcdefghij";
  const struct {
    const char* name;
    std::int64_t from, limit, done;
    std::int64_t failReadAt;
    std::size_t failWriteAfter, mostPerWrite;
    bool writeNothing;
    CopyResult expected;
    const char* output;
  } rows[] = {
      {"to the end", 0, -1, 0, -1, 0, 0, false, {0, 20, false}, "0123456789abcdefghij"},
      {"a limit", 3, 5, 0, -1, 0, 0, false, {0, 5, false}, "34567"},
      {"a limit past the end", 15, 50, 0, -1, 0, 0, false, {0, 5, false}, "fghij"},
      {"from past the end", 25, -1, 0, -1, 0, 0, false, {0, 0, false}, ""},
      {"going on", 2, 10, 4, -1, 0, 0, false, {0, 10, false}, "6789ab"},
      {"short writes", 0, 11, 0, -1, 0, 3, false, {0, 11, false}, "0123456789a"},
      {"a read fails", 0, -1, 0, 8, 0, 0, false, {EIO, 8, true}, "01234567"},
      {"a write fails", 0, -1, 0, -1, 12, 0, false, {ENOSPC, 12, false}, "0123456789ab"},
      {"a write moves nothing", 0, -1, 0, -1, 0, 0, true, {Full, 0, false}, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    MemoryFiles files;
    files.Input = input;
    files.FailReadAt = row.failReadAt;
    files.FailWriteAfter = row.failWriteAfter;
    files.MostPerWrite = row.mostPerWrite;
    files.WriteNothing = row.writeNothing;
    BlockCopy copy;
    copy.Input = MemoryFiles::In;
    copy.From = row.from;
    copy.Output = MemoryFiles::Out;
    copy.Limit = row.limit;
    copy.BufferSize = 4;
    copy.FullCode = Full;
    copy.Done = row.done;
    const CopyResult result = CopyByBlocks(files, copy);
    EXPECT_EQ(result.Code, row.expected.Code);
    EXPECT_EQ(result.Copied, row.expected.Copied);
    EXPECT_EQ(result.InputFailed, row.expected.InputFailed);
    EXPECT_EQ(files.Output, row.output);
  }
}

// The system's copy, in the kernel where it can: from an offset, to a limit or to the
// end, across the size of a block, onto the output's position.
TEST(PlatformCopy, TheSystemsCopyTakesItsSpan) {
  TempFolder folder;
  std::string bytes((3 << 20) + 5, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 4096);
  WriteFileBytes("input.bin", bytes);
  FileHandle input = 0, output = 0;
  ASSERT_EQ(System().FileOpenRead("input.bin", input), 0);
  ASSERT_EQ(System().FileCreate("output.bin", output), 0);
  const struct {
    std::int64_t from, limit, copied;
  } rows[] = {{10, 5, 5},
              {100, (2 << 20) + 1, (2 << 20) + 1},
              {(3 << 20) - 7, -1, 12},
              {(3 << 20) + 5, -1, 0},
              {(3 << 20) + 9, 10, 0}};
  std::string expected;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.from);
    const CopyResult result = System().FileCopy(input, row.from, output, row.limit);
    EXPECT_EQ(result.Code, 0);
    EXPECT_EQ(result.Copied, row.copied);
    EXPECT_FALSE(result.InputFailed);
    if (row.copied > 0)
      expected +=
          bytes.substr(static_cast<std::size_t>(row.from), static_cast<std::size_t>(row.copied));
  }
  EXPECT_EQ(System().FileClose(input), 0);
  EXPECT_EQ(System().FileClose(output), 0);
  EXPECT_TRUE(ReadFileBytes("output.bin") == expected);
}

// ---------------------------------------------------------------------------------------
// What an open file is, and inputs that are no regular file

// An open file is what PathQuery says its name leads to; another name of it (a hard
// link) is the same file, a copy is not, and an unnamed temporary file is one too.
TEST(PlatformIdentity, AnOpenFileIsKnownByWhatItIs) {
  TempFolder folder;
  WriteFileBytes("a.exe", "MZ");
  WriteFileBytes("copy.exe", "MZ");
  PathInfo a, copy;
  ASSERT_EQ(System().PathQuery("a.exe", a), 0);
  ASSERT_EQ(System().PathQuery("copy.exe", copy), 0);
  FileHandle handle = 0;
  ASSERT_EQ(System().FileOpenRead("a.exe", handle), 0);
  FileIdentity id;
  ASSERT_EQ(System().FileIdentify(handle, id), 0);
  EXPECT_EQ(System().FileClose(handle), 0);
  EXPECT_EQ(id, a.Id);
  EXPECT_FALSE(id == copy.Id);
#if defined(_WIN32)
  const bool linked = CreateHardLinkW(L"linked.exe", L"a.exe", nullptr) != 0;
#else
  const bool linked = link("a.exe", "linked.exe") == 0;
#endif
  if (linked) {
    ASSERT_EQ(System().FileOpenRead("linked.exe", handle), 0);
    FileIdentity again;
    ASSERT_EQ(System().FileIdentify(handle, again), 0);
    EXPECT_EQ(System().FileClose(handle), 0);
    EXPECT_EQ(again, id);
  }
  std::string name;
  ASSERT_EQ(System().FileCreateTemp("", name, handle), 0);
  FileIdentity temp;
  EXPECT_EQ(System().FileIdentify(handle, temp), 0);
  EXPECT_TRUE(temp.Known);
  EXPECT_FALSE(temp == id);
  EXPECT_EQ(System().FileClose(handle), 0);
  if (!name.empty()) System().FileDelete(name);
}

// Something that is no regular file (it may have taken an input's name since the walk
// looked at it) is refused with our own code, which says so; a folder keeps the system's.
TEST(PlatformInputs, WhatIsNoRegularFileIsRefusedAsSuch) {
  TempFolder folder;
  ASSERT_EQ(System().FolderMake("folder.exe"), 0);
  std::vector<std::string> notRegular;
#if defined(_WIN32)
  notRegular = {"nul", "NUL", "con"};
#else
  ASSERT_EQ(mkfifo("fifo.exe", 0600), 0);
  notRegular = {"fifo.exe", "/dev/null"};
#endif
  for (const std::string& name : notRegular) {
    SCOPED_TRACE(name);
    FileHandle handle = 0;
    EXPECT_EQ(System().FileOpenRead(name, handle), NotRegularFileCode);
  }
  FileHandle handle = 0;
  const int folderCode = System().FileOpenRead("folder.exe", handle);
  EXPECT_NE(folderCode, 0);
  EXPECT_NE(folderCode, NotRegularFileCode);
#if !defined(_WIN32)
  EXPECT_EQ(folderCode, EISDIR);
#endif
  EXPECT_EQ(System().ErrorText(NotRegularFileCode), "not a regular file");
}

// ---------------------------------------------------------------------------------------
// Outputs where nothing can be, and read-only folders

// A name where nothing can be has nothing to keep: no protected file stands in the way,
// and writing it fails later with its own reason. Only a thing that is there is refused.
TEST(PlatformOutputs, ANameWhereNothingCanBeIsNoProtectedFile) {
  TempFolder folder;
  WriteFileBytes("file.txt", "text");
  const std::string tooLong = std::string(300, 'a') + ".swf";
  for (const std::string& name :
       {std::string("absent.swf"), tooLong, Sep("file.txt", "x.swf"), Sep("missing", "x.swf")}) {
    SCOPED_TRACE(name.substr(0, 40));
    ReplacedFile replaced;
    replaced.Exists = true;
    EXPECT_EQ(System().FileCheckReplaceable(name, replaced), 0);
    EXPECT_FALSE(replaced.Exists);
  }
  ASSERT_EQ(System().FolderMake("folder.swf"), 0);
  ReplacedFile replaced;
  EXPECT_NE(System().FileCheckReplaceable("folder.swf", replaced), 0);

  // The write fails as writing that name fails.
  Temp temp = MakeTemp("", "movie");
  const int code = System().FileCommitTemp(temp.Handle, temp.Name, tooLong);
  EXPECT_NE(code, 0);
#if !defined(_WIN32)
  EXPECT_EQ(code, ENAMETOOLONG);
#endif
  if (!temp.Name.empty()) System().FileDelete(temp.Name);
  EXPECT_EQ(ListFolder(), "file.txt folder.swf");
}

TEST(PlatformOutputs, ReadOnlyFolderCodes) {
  const struct {
    int code;
    bool readOnly;
  } rows[] = {
#if defined(_WIN32)
    {ERROR_ACCESS_DENIED, true},
    {ERROR_WRITE_PROTECT, true},
    {ERROR_FILE_NOT_FOUND, false},
    {ERROR_DISK_FULL, false},
    {ERROR_SHARING_VIOLATION, false},
    {0, false},
#else
    {EROFS, true},
    {EACCES, true},
    {EPERM, true},
    {ENOENT, false},
    {ENOSPC, false},
    {EISDIR, false},
    {0, false},
#endif
  };
  for (const auto& row : rows)
    EXPECT_EQ(System().IsFolderReadOnly(row.code), row.readOnly) << row.code;
}

// A folder where nobody makes a file: the system's own folder of devices and drivers
// (sysfs, which Wine shows as Z:\sys).
TEST(PlatformOutputs, AFolderNobodyWritesIsReadOnly) {
#if defined(_WIN32)
  const std::string where = "Z:\\sys";
#else
  const std::string where = "/sys";
#endif
  PathInfo info;
  if (System().PathQuery(Sep(where, "kernel"), info) != 0 || info.Type != PathInfo::Kind::Folder)
    GTEST_SKIP() << where << " is no folder of the system's here";
  std::string name;
  FileHandle handle = 0;
  const int code = System().FileCreateTemp(where, name, handle);
  ASSERT_NE(code, 0);
  EXPECT_TRUE(System().IsFolderReadOnly(code)) << code << ": " << System().ErrorText(code);
}

#if !defined(_WIN32)
// A read-only medium: a file system mounted read-only, in a mount namespace of a child
// process of its own, which ends with it.
TEST(PlatformOutputs, AReadOnlyMediumIsReadOnly) {
  TempFolder folder;
  ASSERT_EQ(System().FolderMake("medium"), 0);
  constexpr int CannotMount = 77;
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 || mount("", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("swfpull-test", "medium", "tmpfs", MS_RDONLY, nullptr) != 0)
      _exit(CannotMount);
    std::string name;
    FileHandle handle = 0;
    const int code = System().FileCreateTemp("medium", name, handle);
    _exit(code == EROFS && System().IsFolderReadOnly(code) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == CannotMount) GTEST_SKIP() << "no file system can be mounted here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "a temporary file on a read-only medium";
}
#endif

TEST(PlatformProcess, TheDocumentsFolder) {
  const std::string documents = System().DocumentsFolder();
#if defined(_WIN32)
  ASSERT_GE(documents.size(), 3u);
  EXPECT_EQ(documents.substr(1, 2), ":\\") << documents;
  PathInfo info;
  EXPECT_EQ(System().PathQuery(documents, info), 0);
  EXPECT_EQ(info.Type, PathInfo::Kind::Folder) << documents;
#else
  EXPECT_EQ(documents, "");
#endif
}

// ---------------------------------------------------------------------------------------
// Links (POSIX; the Windows tests make theirs where the system can)

#if !defined(_WIN32)
// Where a chain of links finally leads, each relative target taken from its own link's
// folder, as text, whether the end exists or not.
TEST(PlatformLinks, ATargetIsWhereTheChainOfLinksEnds) {
  TempFolder folder;
  WriteFileBytes("file", "data");
  ASSERT_EQ(System().FolderMake("sub"), 0);
  WriteFileBytes("sub/inner", "data");
  const std::string absolute = folder.Path() + "/file";
  const struct {
    const char* name;
    const char* to;
  } links[] = {
      {"one", "file"},
      {"chain", "one"},
      {"dangling", "nowhere/x"},
      {"sub/up", "../file"},
      {"sub/rel", "inner"},
      {"sub/far", "../chain"},
      {"loop1", "loop2"},
      {"loop2", "loop1"},
      {"self", "self"},
      {"abs", absolute.c_str()},
      {"sub/abs", "/nowhere/at/all"},
  };
  for (const auto& l : links)
    ASSERT_EQ(symlink(l.to, l.name), 0) << l.name;
  const struct {
    const char* path;
    std::string target;
    bool loop;
  } rows[] = {
      {"file", "", false},
      {"absent", "", false},
      {"one", "file", false},
      {"chain", "file", false},
      {"dangling", "nowhere/x", false},
      {"sub/up", "sub/../file", false},
      {"sub/rel", "sub/inner", false},
      {"sub/far", "sub/../file", false},
      {"loop1", "", true},
      {"self", "", true},
      {"abs", absolute, false},
      {"sub/abs", "/nowhere/at/all", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.path);
    PathInfo info;
    info.Target = "stale";
    EXPECT_EQ(System().PathQuery(row.path, info), 0);
    EXPECT_EQ(info.Target, row.target);
    EXPECT_EQ(info.LinkLoop, row.loop);
  }
}

// The report is never written through a link: one named like it is refused, and what
// it leads to is neither made, emptied nor written. A plain report is emptied.
TEST(PlatformReport, ALinkNamedLikeTheReportIsRefused) {
  TempFolder folder;
  WriteFileBytes("elsewhere.txt", "someone's notes");
  FileHandle handle = 0;
  for (const char* to : {"elsewhere.txt", "made.txt"}) {
    SCOPED_TRACE(to);
    ASSERT_EQ(symlink(to, "Report.txt"), 0);
    EXPECT_EQ(System().ReportCreate("Report.txt", handle), ELOOP);
    ASSERT_EQ(unlink("Report.txt"), 0);
  }
  EXPECT_EQ(ListFolder(), "elsewhere.txt");
  EXPECT_EQ(ReadFileBytes("elsewhere.txt"), "someone's notes");

  WriteFileBytes("Report.txt", "an earlier run's report");
  ASSERT_EQ(System().ReportCreate("Report.txt", handle), 0);
  std::size_t done = 0;
  EXPECT_EQ(System().FileWrite(handle, "line\r\n", 6, done), 0);
  EXPECT_EQ(System().FileClose(handle), 0);
  EXPECT_EQ(ReadFileBytes("Report.txt"), "line\r\n");
}
#endif

} // namespace
