// A file read and written in exact counts of bytes; every failure raises EInOutError,
// which says whose the file was: an input (opened to read) or an output (created). Reads
// name their offset: the file has no position that a reader relies on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "UTypes.h"
#include "files.h"

class ByteFile {
public:
  enum class Mode { Closed, ReadOnly, ReadWrite };

  ByteFile() = default;
  ByteFile(const ByteFile&) = delete;
  ByteFile& operator=(const ByteFile&) = delete;
  ~ByteFile();

  // Binds the handle to a name without touching the file.
  void Bind(const std::string& name);
  const std::string& Name() const { return name_; }
  bool IsOpen() const { return mode_ != Mode::Closed; }

  void OpenRead();
  // Creates the bound file, emptying an existing one.
  void Create();
  // Creates a temporary file in `folder` ("" for the current one) and binds to its name,
  // which is "" where the file has none (FileCreateTemp).
  void CreateTemp(const std::string& folder = "");

  // Exactly `count` bytes from `offset` on, or EInOutError (100 / 101 when fewer moved). A
  // negative offset fails with the system's code.
  void ReadAt(std::int64_t offset, void* buffer, std::size_t count);
  // Up to `count` bytes from `offset` on, in one read of the system's; 0 only at or past
  // the end of the file.
  std::size_t ReadSomeAt(std::int64_t offset, void* buffer, std::size_t count);
  // Writes at the file's position (where the last write ended).
  void Write(const void* buffer, std::size_t count);
  std::int64_t Size();
  // Copies from this file's offset `from` into `output`: `limit` bytes, or to the end when
  // it is negative, or as many as there are when the file ends first; returns the bytes
  // copied. A failure is this file's (its read) or the output's (its write), as it says.
  std::int64_t CopyTo(std::int64_t from, ByteFile& output, std::int64_t limit);
  // Gives the file what it keeps of the one it is to replace.
  void KeepAttributes(const ReplacedFile& replaced);
  // Puts this file, made by CreateTemp, in place of `target` (in the same folder) and
  // closes it; the handle counts as closed even when that fails, and a named file is then
  // still there.
  void CommitTemp(const std::string& target);
  // Closes; the handle counts as closed even when closing fails.
  void Close();

private:
  void RequireOpen() const;

  // Raises the system's `code` as this file's failure.
  void Check(int code) const;

  std::string name_;
  Mode mode_ = Mode::Closed;
  IoSide side_ = IoSide::Input;
  FileHandle handle_ = 0;
};

// Reads a file forward in blocks into one buffer (the first quarter megabyte in reads of
// 64 KiB, so that a small file is read only as far as it must be). Each block lands
// behind the bytes kept from the one before, so that what a search looks for is seen
// whole even where it spans two blocks, and on a multiple of 64 bytes in memory. The size
// is asked only after a read that got fewer bytes than asked, which is where the file may
// end; a read that gets nothing ends it for certain.
class BlockReader {
public:
  // Reads `file` from offset `start` on, `blockSize` bytes at a time, each block from the
  // offset where the last one ended, keeping at most `keepMost` bytes from one block to
  // the next. The buffer of the last reader that ended is taken when it is large enough
  // and no other reader holds it (else the reader allocates one of its own), and the
  // larger of the two is kept when this one ends, so that a run of files allocates it
  // once.
  BlockReader(ByteFile& file, std::int64_t start, std::size_t blockSize, std::size_t keepMost);
  ~BlockReader();
  BlockReader(const BlockReader&) = delete;
  BlockReader& operator=(const BlockReader&) = delete;

  // Drops the held bytes before file offset `keepFrom` (which leaves at most keepMost of
  // them), then reads the next block behind the rest. False, with nothing read, once the
  // file has ended. Raises EInOutError when a read or the size fails.
  bool Next(std::int64_t keepFrom);

  // The held bytes; where they stand in memory changes from block to block.
  const unsigned char* Data() const { return data_; }
  std::size_t Held() const { return held_; }
  // The file offset of Data()[0].
  std::int64_t Base() const { return base_; }

private:
  ByteFile& file_;
  std::size_t blockSize_;
  std::size_t keepMost_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t size_ = 0;    // of the buffer
  std::size_t blockAt_ = 0; // where in the buffer each block lands
  unsigned char* data_ = nullptr;
  std::int64_t base_;
  std::size_t held_ = 0;
  bool ended_ = false;
};
