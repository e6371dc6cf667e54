// The services swfpull needs from the operating system, and nothing more.
// One implementation per system (posix.cpp, win32.cpp) is chosen at build time;
// tests install their own (a fake clock, a fault-injecting wrapper) at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An open file as the system knows it: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;

// What the file that a new one replaces hands on to it: on POSIX its permission bits,
// owner and group. Windows fills in nothing, since moving a new file over an old one
// gives it what creating it over the old one would have.
struct ReplacedFile {
  bool Exists = false;    // a regular file was there
  std::uint32_t Mode = 0; // permission bits alone (no set-user-ID, set-group-ID or sticky bit)
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
};

// Names and paths cross this interface as 8-bit strings: the bytes the system gives on
// POSIX; on Windows UTF-8 (an unpaired UTF-16 surrogate as its three-byte form), which
// the platform turns into UTF-16 for every call, so that every name a folder holds can
// be opened whatever characters it has.
#if defined(_WIN32)
constexpr char PathSeparator = '\\';
constexpr const char* PathSeparators = "\\/:"; // what ends a folder or drive in a path
constexpr const char* SystemLineEnd = "\r\n";
#else
constexpr char PathSeparator = '/';
constexpr const char* PathSeparators = "/";
constexpr const char* SystemLineEnd = "\n";
#endif

// What a path names.
struct PathInfo {
  enum class Kind { Missing, File, Folder, Other };
  Kind Type = Kind::Missing; // through a link: what it leads to (Missing for a dangling one)
  bool Link = false;         // the name itself is a symbolic link (Windows: a reparse point)
  bool Hidden = false;       // POSIX: a name that starts with "."; Windows: the attribute
  bool System = false;       // Windows: the system attribute
};

// One entry of a folder listing: its name (no folder part) and what it is.
struct FolderEntry {
  std::string Name;
  PathInfo Info;
};

// The standard streams the command-line interface writes its text to.
enum class TextStream { Output, Error };

// Error codes are the system's own (errno, GetLastError); 0 means success.
class Platform {
public:
  virtual ~Platform() = default;

  // Console and standard input.
  // Writes all bytes to the standard output; false when that failed (ignored by callers).
  virtual bool ConsoleWrite(const char* data, std::size_t size) = 0;
  // True when the standard output is a terminal (a console window), not a file or a pipe.
  virtual bool ConsoleIsTerminal() = 0;
  // One byte of the standard input, or -1 at its end or on failure.
  virtual int StdinReadByte() = 0;

  // Time, identity and command line.
  virtual std::uint32_t TickCount() = 0;   // milliseconds, wrapping at 2^32
  virtual std::string OwnPath() = 0;       // full path of the running program
  virtual std::string FirstArgument() = 0; // the first command-line argument, "" if none
  // Every argument after the program's name, as the command-line interface reads them:
  // argv on POSIX; on Windows the Unicode command line split by the usual rules of
  // Windows programs (backslashes escape only double quotes).
  virtual std::vector<std::string> Arguments() = 0;

  // The command-line interface's text, UTF-8: written as Unicode to a Windows console,
  // as bytes anywhere else. False when the write failed.
  virtual bool TextWrite(TextStream stream, const char* data, std::size_t size) = 0;
  virtual bool TextIsTerminal(TextStream stream) = 0;
  // True when the standard input is a terminal (a console).
  virtual bool StdinIsTerminal() = 0;
  // True when the program was started on a console of its own, which holds this process
  // alone (Windows: a drop on the program, a double-click); never on POSIX.
  virtual bool ConsoleOfItsOwn() = 0;
  // The text of a system error code, without a final period or line end.
  virtual std::string ErrorText(int code) = 0;
  // A name as the folder run logs it: on Windows in the ANSI code page, with "?" for a
  // character it cannot hold (what the ANSI calls show); the name itself elsewhere.
  virtual std::string LogName(const std::string& name) = 0;

  // Files. Names are 8-bit and relative to the current folder unless absolute.
  virtual int FileOpenRead(const std::string& name, FileHandle& handle) = 0;
  // Creates or empties the file, opened for reading and writing.
  virtual int FileCreate(const std::string& name, FileHandle& handle) = 0;
  // Creates a new file of a fresh name in `folder` ("" for the current folder; never an
  // existing name), opened for reading and writing; its path (the folder joined to the
  // name) is returned in `name`. From its creation on, an interruption of the program
  // removes it (until SetInterruptCleanup says else).
  virtual int FileCreateTemp(const std::string& folder, std::string& name, FileHandle& handle) = 0;
  // Reads up to `size` bytes from `offset` on. Every read names its offset, so no reader
  // relies on a position that another one moves. `done` is 0 only at or past the end of
  // the file; a negative offset fails.
  virtual int FileReadAt(FileHandle handle, std::int64_t offset, void* buffer, std::size_t size,
                         std::size_t& done) = 0;
  // Writes up to `size` bytes; `done` may be short.
  virtual int FileWrite(FileHandle handle, const void* buffer, std::size_t size,
                        std::size_t& done) = 0;
  virtual int FileSize(FileHandle handle, std::int64_t& size) = 0;
  // Releases the handle whatever the result.
  virtual int FileClose(FileHandle handle) = 0;
  // Copies from the input's offset `from` into the output at its position, advancing the
  // output: `limit` bytes, or all up to the input's end when `limit` is negative (or when
  // the input ends first); `copied` counts the bytes moved, even when it fails.
  virtual int FileCopy(FileHandle input, std::int64_t from, FileHandle output, std::int64_t limit,
                       std::int64_t& copied) = 0;
  virtual int FileDelete(const std::string& name) = 0;
  // Fails when `name` exists but a create over it would have failed: a directory, a
  // file the running user may not write (on Windows: a read-only, hidden or system
  // file). Otherwise fills `replaced` with what its replacement keeps of it.
  virtual int FileCheckReplaceable(const std::string& name, ReplacedFile& replaced) = 0;
  // Gives the open file what it keeps of the file it is to replace (nothing when there
  // was none).
  virtual int FileKeepAttributes(FileHandle handle, const ReplacedFile& replaced) = 0;
  // Moves `from` over `to`, replacing `to` (a link at `to` is replaced, not followed).
  virtual int FileReplace(const std::string& from, const std::string& to) = 0;

  // What `path` names; a path that does not exist is Missing, with 0 returned.
  virtual int PathQuery(const std::string& path, PathInfo& info) = 0;
  // Every entry of `folder` but "." and "..", in no particular order.
  virtual int FolderList(const std::string& folder, std::vector<FolderEntry>& entries) = 0;
  // Makes the folder; one that exists already is success.
  virtual int FolderMake(const std::string& path) = 0;
  // True when both paths name the same existing file.
  virtual bool SameFile(const std::string& first, const std::string& second) = 0;

  // The report: "Report.txt" in the current folder, created anew for writing only,
  // and refused while another run holds it.
  virtual int ReportCreate(FileHandle& handle) = 0;

  // The folder search over the current folder's "*.exe" entries, skipping directories,
  // hidden and system entries. False when there is no (further) entry or it failed.
  virtual bool FolderFirst(std::string& name) = 0;
  virtual bool FolderNext(std::string& name) = 0;
  virtual void FolderClose() = 0;

  // Names the temporary file to remove if the program is interrupted (Ctrl-C, SIGTERM);
  // an empty name clears it.
  virtual void SetInterruptCleanup(const std::string& name) = 0;
};

// FileCopy through a buffer of `bufferSize` bytes, with the platform's own FileReadAt and
// FileWrite; `copied` goes on from what it holds, the input read from `from` + `copied`.
// A write that moves nothing fails with `fullCode` (the system's code for a full disk).
int CopyByBlocks(Platform& platform, FileHandle input, std::int64_t from, FileHandle output,
                 std::size_t bufferSize, int fullCode, std::int64_t limit, std::int64_t& copied);

// The platform in use. The system's own unless a test installed another.
Platform& Sys();
// Installs `platform` (not owned) and returns the one it replaces.
Platform* SetPlatform(Platform* platform);
// The system's own platform; argc/argv are those of main (unused where the system
// gives the command line itself).
Platform& NativePlatform(int argc, char** argv);
