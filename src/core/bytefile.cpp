#include "bytefile.h"

#include <algorithm>
#include <cstring>

#include "UTypes.h"

ByteFile::~ByteFile() {
  if (mode_ != Mode::Closed) Files().FileClose(handle_);
}

void ByteFile::Bind(const std::string& name) {
  name_ = name;
}

void ByteFile::Check(int code) const {
  if (code != 0) throw EInOutError(code, side_);
}

void ByteFile::RequireOpen() const {
  if (mode_ == Mode::Closed) throw EInOutError(IoFault::NotOpen, side_);
}

void ByteFile::OpenRead() {
  side_ = IoSide::Input;
  Check(Files().FileOpenRead(name_, handle_));
  mode_ = Mode::ReadOnly;
}

void ByteFile::Create() {
  side_ = IoSide::Output;
  Check(Files().FileCreate(name_, handle_));
  mode_ = Mode::ReadWrite;
}

void ByteFile::CreateTemp(const std::string& folder) {
  std::string name;
  side_ = IoSide::Output;
  Check(Files().FileCreateTemp(folder, name, handle_));
  name_ = name;
  mode_ = Mode::ReadWrite;
}

void ByteFile::ReadAt(std::int64_t offset, void* buffer, std::size_t count) {
  RequireOpen();
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    std::size_t done = 0;
    Check(Files().FileReadAt(handle_, offset, bytes, count, done));
    if (done == 0) throw EInOutError(IoFault::ShortRead, side_);
    offset += static_cast<std::int64_t>(done);
    bytes += done;
    count -= done;
  }
}

std::size_t ByteFile::ReadSomeAt(std::int64_t offset, void* buffer, std::size_t count) {
  RequireOpen();
  std::size_t done = 0;
  Check(Files().FileReadAt(handle_, offset, buffer, count, done));
  return done;
}

void ByteFile::Write(const void* buffer, std::size_t count) {
  RequireOpen();
  if (mode_ != Mode::ReadWrite) throw EInOutError(IoFault::NotOpen, side_);
  const WriteAllResult written = FileWriteAll(Files(), handle_, buffer, count);
  Check(written.Code);
  if (written.Stalled) throw EInOutError(IoFault::ShortWrite, side_);
}

std::int64_t ByteFile::Size() {
  RequireOpen();
  std::int64_t size = 0;
  Check(Files().FileSize(handle_, size));
  return size;
}

std::int64_t ByteFile::CopyTo(std::int64_t from, ByteFile& output, std::int64_t limit) {
  RequireOpen();
  output.RequireOpen();
  if (output.mode_ != Mode::ReadWrite) throw EInOutError(IoFault::NotOpen, output.side_);
  const CopyResult result = Files().FileCopy(handle_, from, output.handle_, limit);
  if (result.Code != 0) throw EInOutError(result.Code, result.InputFailed ? side_ : output.side_);
  return result.Copied;
}

void ByteFile::KeepAttributes(const ReplacedFile& replaced) {
  RequireOpen();
  Check(Files().FileKeepAttributes(handle_, replaced));
}

void ByteFile::CommitTemp(const std::string& target) {
  RequireOpen();
  mode_ = Mode::Closed;
  Check(Files().FileCommitTemp(handle_, name_, target));
}

void ByteFile::Close() {
  RequireOpen();
  mode_ = Mode::Closed;
  Check(Files().FileClose(handle_));
}

namespace {

// The block buffer of the last reader that ended, kept for the next one.
std::unique_ptr<unsigned char[]> spareBuffer;
std::size_t spareSize = 0;

// Where a block lands: on a multiple of this in memory, which the system's copy into the
// buffer takes faster (by a tenth, for a file in the page cache) than one that lands
// across cache lines.
constexpr std::size_t BlockAlignment = 64;

} // namespace

BlockReader::BlockReader(ByteFile& file, std::int64_t start, std::size_t blockSize,
                         std::size_t keepMost)
    : file_(file), blockSize_(blockSize), keepMost_(keepMost), base_(start) {
  const std::size_t size = keepMost + BlockAlignment + blockSize;
  if (spareBuffer && spareSize >= size) {
    buffer_ = std::move(spareBuffer);
    size_ = spareSize;
    spareSize = 0;
  } else {
    buffer_.reset(new unsigned char[size]); // no need to clear what reads fill
    size_ = size;
  }
  const auto address = reinterpret_cast<std::uintptr_t>(buffer_.get()) + keepMost;
  blockAt_ = keepMost + (BlockAlignment - address % BlockAlignment) % BlockAlignment;
  data_ = buffer_.get() + blockAt_;
}

BlockReader::~BlockReader() {
  // The larger of the spare and this buffer stays for the next reader.
  if (size_ > spareSize) {
    spareBuffer = std::move(buffer_);
    spareSize = size_;
  }
}

bool BlockReader::Next(std::int64_t keepFrom) {
  if (ended_) return false;
  const std::int64_t end = base_ + static_cast<std::int64_t>(held_);
  std::size_t keep =
      keepFrom >= end ? 0 : static_cast<std::size_t>(end - std::max(keepFrom, base_));
  if (keep > keepMost_) keep = keepMost_;
  // The kept bytes go right before where the block lands.
  unsigned char* const block = buffer_.get() + blockAt_;
  std::memmove(block - keep, data_ + held_ - keep, keep);
  data_ = block - keep;
  base_ = end - static_cast<std::int64_t>(keep);
  held_ = keep;

  // The first quarter of a megabyte goes in smaller reads, so that a small executable is
  // read only as far as its movie; a large one pays three more calls for it.
  constexpr std::int64_t SmallReadsEnd = 256 * 1024;
  constexpr std::size_t SmallRead = 64 * 1024;
  const std::size_t want = end < SmallReadsEnd ? std::min(blockSize_, SmallRead) : blockSize_;
  const std::size_t got = file_.ReadSomeAt(end, block, want);
  if (got == 0) {
    ended_ = true;
    return false;
  }
  held_ += got;
  // A short read is the end unless the file is longer than what was read: it grew, or
  // the system moved fewer bytes than the file had.
  if (got < want && file_.Size() <= base_ + static_cast<std::int64_t>(held_)) ended_ = true;
  return true;
}
