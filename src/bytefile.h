// A file read and written in exact counts of bytes; every failure raises EInOutError.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/platform.h"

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
  // Creates a file of a fresh name in the current folder and binds to it.
  void CreateTemp();

  // Exactly `count` bytes, or EInOutError (100 / 101 when fewer moved).
  void Read(void* buffer, std::size_t count);
  void Write(const void* buffer, std::size_t count);
  // A negative position fails and leaves the position; past the end is allowed.
  void Seek(std::int64_t position);
  std::int64_t Position();
  std::int64_t Size();
  bool AtEnd();
  // Copies from this file's position to its end into `output`.
  void CopyToEnd(ByteFile& output);
  // Copies exactly `count` bytes from this file's position into `output`; an input that
  // ends first is a short read.
  void CopyExactly(ByteFile& output, std::int64_t count);
  // Gives the file what it keeps of the one it is to replace.
  void KeepAttributes(const ReplacedFile& replaced);
  // Closes; the handle counts as closed even when closing fails.
  void Close();

private:
  void RequireOpen() const;
  // Copies `limit` bytes, or to the end when it is negative; returns the bytes copied.
  std::int64_t Copy(ByteFile& output, std::int64_t limit);

  std::string name_;
  Mode mode_ = Mode::Closed;
  FileHandle handle_ = 0;
};
