// The services swfpull needs from the operating system, and nothing more.
// One implementation per system (posix.cpp, win32.cpp) is chosen at build time;
// tests install their own (a fake clock, a fault-injecting wrapper) at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

  // Files. Names are 8-bit and relative to the current folder unless absolute.
  virtual int FileOpenRead(const std::string& name, FileHandle& handle) = 0;
  // Creates or empties the file, opened for reading and writing.
  virtual int FileCreate(const std::string& name, FileHandle& handle) = 0;
  // Creates a new file of a fresh name in the current folder (never an existing name),
  // opened for reading and writing; the name is returned in `name`. From its creation
  // on, an interruption of the program removes it (until SetInterruptCleanup says else).
  virtual int FileCreateTemp(std::string& name, FileHandle& handle) = 0;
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
