// The file services: what the core needs of the system to read executables and write
// movies, and what the doors need to find the files they name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Codes of our own, beside the system's: outside the range of errno values, and with the bit
// that Windows keeps for applications' own codes (1 << 29), so that no system gives them.
// The process services' ErrorText gives their text.
constexpr int NotRegularFileCode = 0x20000001; // "not a regular file": a FIFO, a device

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
  // From PathQuery, for a path that is a symbolic link (Windows: a symbolic link or
  // junction): the path its chain of links finally leads to, whether that exists or not,
  // each relative target taken from its own link's folder ("d/l" to "x" gives "d/x").
  // Empty when the path is no link, or when a loop or a failure stops the chain.
  std::string Target;
};

// What a copy did: how many bytes it moved (even when it failed), and whose a failure
// was: the input's (a read) or the output's (a write).
struct CopyResult {
  int Code = 0; // 0, or the system's code of the failure
  std::int64_t Copied = 0;
  bool InputFailed = false;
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

// Error codes are the system's own (errno, GetLastError) or ours (NotRegularFileCode);
// 0 means success.
class FileServices {
public:
  virtual ~FileServices() = default;

  // Names are 8-bit and relative to the current folder unless absolute.
  // Opens a regular file for reading; anything else (a FIFO, a device) fails with
  // NotRegularFileCode, a directory with the system's own code.
  virtual int FileOpenRead(const std::string& name, FileHandle& handle) = 0;
  // Creates or empties the file, opened for reading and writing.
  virtual int FileCreate(const std::string& name, FileHandle& handle) = 0;
  // Creates a new temporary file in `folder` ("" for the current folder), opened for
  // reading and writing, to be put in place of an output by FileCommitTemp. Where the
  // system can (Linux, on most file systems) it has no name at all and goes with its
  // handle, whatever ends the program: `name` is then "". Otherwise it has a fresh name
  // (never an existing one), returned in `name` as its path (the folder joined to the
  // name), which an interruption of the program removes from its creation on (until
  // SetInterruptCleanup says else); on Windows it goes with the process as well.
  virtual int FileCreateTemp(const std::string& folder, std::string& name, FileHandle& handle) = 0;
  // Puts the temporary file open as `handle` (`name` as FileCreateTemp gave it) in place
  // of `target`, in the same folder, replacing a file there (a link at `target` is
  // replaced, not followed), and releases the handle whatever happens. On failure the
  // target is as it was, an unnamed file is gone, and a named one is still there, closed,
  // for the caller to delete.
  virtual int FileCommitTemp(FileHandle handle, const std::string& name,
                             const std::string& target) = 0;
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
  // the input ends first).
  virtual CopyResult FileCopy(FileHandle input, std::int64_t from, FileHandle output,
                              std::int64_t limit) = 0;
  // What the open file is on disk.
  virtual int FileIdentify(FileHandle handle, FileIdentity& id) = 0;
  virtual int FileDelete(const std::string& name) = 0;
  // Fails when `name` exists but a create over it would have failed: a directory, a
  // file the running user may not write (on Windows: a read-only, hidden or system
  // file). Otherwise fills `replaced` with what its replacement keeps of it; a name
  // where nothing can be (one too long, below a file or a missing folder) has nothing to
  // keep, and writing it fails later with its own reason.
  virtual int FileCheckReplaceable(const std::string& name, ReplacedFile& replaced) = 0;
  // Gives the open file what it keeps of the file it is to replace (nothing when there
  // was none).
  virtual int FileKeepAttributes(FileHandle handle, const ReplacedFile& replaced) = 0;
  // True for the codes that say a folder cannot be written at all when a new file is made
  // in it: a read-only medium, a folder the running user may not write.
  virtual bool IsFolderReadOnly(int code) = 0;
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
  // Each entry of `folder` but "." and "..", in no particular order, handed to `each` as
  // it is read, so that a folder of any size is listed without holding its entries.
  virtual int FolderEach(const std::string& folder,
                         const std::function<void(const FolderEntry&)>& each) = 0;
  // Every entry of `folder` but "." and "..", in no particular order.
  int FolderList(const std::string& folder, std::vector<FolderEntry>& entries);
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

// A FileCopy done by CopyByBlocks: FileCopy's arguments, and how.
struct BlockCopy {
  FileHandle Input = 0;
  std::int64_t From = 0; // the input's offset where the copy starts
  FileHandle Output = 0;
  std::int64_t Limit = -1;          // the bytes to copy; negative: to the input's end
  std::size_t BufferSize = 1 << 20; // the bytes of one read and write
  int FullCode = 0;                 // what a write that moves nothing fails with (a full disk)
  std::int64_t Done = 0;            // bytes copied already: the copy goes on from From + Done
};

// FileCopy through a buffer, with the services' own FileReadAt and FileWrite; the
// result's Copied counts `copy.Done` in.
CopyResult CopyByBlocks(FileServices& files, const BlockCopy& copy);
