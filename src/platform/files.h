// The file services: what the core needs of the system to read executables and write
// movies, and what the doors need to find the files they name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An open file as the system knows it: a descriptor on POSIX, a HANDLE on Windows.
using FileHandle = std::intptr_t;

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

// What the file that a new one replaces hands on to it: on POSIX its permission bits,
// owner and group. Windows fills in nothing, since moving a new file over an old one
// gives it what creating it over the old one would have.
struct ReplacedFile {
  bool Exists = false;    // a regular file was there
  std::uint32_t Mode = 0; // permission bits alone (no set-user-ID, set-group-ID or sticky bit)
  std::uint32_t Owner = 0;
  std::uint32_t Group = 0;
};

// What a file is on disk, whatever path leads to it: the device and inode on POSIX, the
// volume's serial number and the file's index on Windows.
struct FileIdentity {
  bool Known = false;
  std::uint64_t Device = 0;
  std::uint64_t Index = 0;

  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.Known && b.Known && a.Device == b.Device && a.Index == b.Index;
  }
  friend bool operator<(const FileIdentity& a, const FileIdentity& b) {
    if (a.Device != b.Device) return a.Device < b.Device;
    return a.Index < b.Index;
  }
};

// What a path names.
struct PathInfo {
  enum class Kind { Missing, File, Folder, Other };
  Kind Type = Kind::Missing; // through a link: what it leads to (Missing for a dangling one)
  bool Link = false;         // the name itself is a symbolic link (Windows: a reparse point)
  bool Hidden = false;       // POSIX: a name that starts with "."; Windows: the attribute
  bool System = false;       // Windows: the system attribute
  bool LinkLoop = false;     // links that lead to each other (Type is then Missing)
  // From PathQuery (a folder listing leaves them unknown): what the path leads to, and
  // the entry itself (the link, when the name is one), and how many names the file it
  // leads to has (hard links).
  FileIdentity Id;
  FileIdentity EntryId;
  std::uint32_t Names = 0;
};

// What FileOpenWrite opened.
enum class WrittenKind {
  Regular,  // a file on disk
  Null,     // the null device (/dev/null, NUL)
  Terminal, // a terminal or console
  Other,    // anything else (a FIFO, another device), which the caller closes again
};

// One entry of a folder listing: its name (no folder part) and what it is.
struct FolderEntry {
  std::string Name;
  PathInfo Info;
};

// Error codes are the system's own (errno, GetLastError); 0 means success.
class FileServices {
public:
  virtual ~FileServices() = default;

  // Names are 8-bit and relative to the current folder unless absolute.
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
  // the input ends first); `copied` counts the bytes moved, even when it fails, and
  // `readFailed` tells whether a failure was the input's (a read) or the output's.
  virtual int FileCopy(FileHandle input, std::int64_t from, FileHandle output, std::int64_t limit,
                       std::int64_t& copied, bool& readFailed) = 0;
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
  // Opens `name` for writing only, creating it if it is not there and emptying nothing,
  // without blocking on a FIFO that has no reader (one is Other, with no handle), and
  // says what it opened.
  virtual int FileOpenWrite(const std::string& name, FileHandle& handle, WrittenKind& kind) = 0;
  // Empties an open file.
  virtual int FileTruncate(FileHandle handle) = 0;

  // What `path` names; a path that does not exist is Missing, with 0 returned.
  virtual int PathQuery(const std::string& path, PathInfo& info) = 0;
  // Every entry of `folder` but "." and "..", in no particular order.
  virtual int FolderList(const std::string& folder, std::vector<FolderEntry>& entries) = 0;
  // Makes the folder; one that exists already is success.
  virtual int FolderMake(const std::string& path) = 0;
  // True when both paths name the same existing file.
  virtual bool SameFile(const std::string& first, const std::string& second) = 0;
  // A name as the system compares names in a folder: the name itself on POSIX; on
  // Windows in upper case, as its file systems compare names.
  virtual std::string NameKey(const std::string& name) = 0;

  // Names the temporary file to remove if the program is interrupted (Ctrl-C, SIGTERM);
  // an empty name clears it.
  virtual void SetInterruptCleanup(const std::string& name) = 0;
};

// The file services in use: the system's own unless a test installed others.
FileServices& Files();

// What writing every byte came to.
struct WriteAllResult {
  int Code = 0;             // the system's code when a write failed, else 0
  bool Stalled = false;     // a write moved no byte (a full disk that says nothing)
  std::size_t Written = 0;  // the bytes written before it stopped
  bool Done() const { return Code == 0 && !Stalled; }
};

// Writes every byte of `data` to `handle` through `files`, going on after short writes.
WriteAllResult FileWriteAll(FileServices& files, FileHandle handle, const void* data,
                            std::size_t size);

// FileCopy through a buffer of `bufferSize` bytes, with the services' own FileReadAt and
// FileWrite; `copied` goes on from what it holds, the input read from `from` + `copied`.
// A write that moves nothing fails with `fullCode` (the system's code for a full disk).
int CopyByBlocks(FileServices& files, FileHandle input, std::int64_t from, FileHandle output,
                 std::size_t bufferSize, int fullCode, std::int64_t limit, std::int64_t& copied,
                 bool& readFailed);
