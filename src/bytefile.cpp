/*
 * Wraps a platform file handle so that a transfer either moves the whole count asked for or raises
 * EInOutError. Reads, writes, seeks and copies test the mode first, hand the work to Sys() and
 * pass its code through Check. mode_ is what says whether handle_ may be used: opening sets it
 * only once the platform call has succeeded, and closing clears it first.
 */
#include "bytefile.h"

#include "UTypes.h"

namespace {

void Check(int code) {
  if (code != 0) throw EInOutError(code);
}

} // namespace

ByteFile::~ByteFile() {
  // The result is dropped because a throw out of a destructor would end the program; call Close
  // where a failed close matters.
  if (mode_ != Mode::Closed) Sys().FileClose(handle_);
}

void ByteFile::Bind(const std::string& name) {
  name_ = name;
}

void ByteFile::RequireOpen() const {
  if (mode_ == Mode::Closed) throw EInOutError(ErrorNotOpen);
}

void ByteFile::OpenRead() {
  Check(Sys().FileOpenRead(name_, handle_));
  mode_ = Mode::ReadOnly;
}

void ByteFile::Create() {
  Check(Sys().FileCreate(name_, handle_));
  mode_ = Mode::ReadWrite;
}

void ByteFile::CreateTemp() {
  std::string name;
  Check(Sys().FileCreateTemp(name, handle_));
  name_ = name;
  mode_ = Mode::ReadWrite;
}

void ByteFile::Read(void* buffer, std::size_t count) {
  RequireOpen();
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    std::size_t done = 0;
    Check(Sys().FileRead(handle_, bytes, count, done));
    // Nothing moved and no error means the end of the file: asking for 10 bytes with 4 left stores
    // 4, then gets 0 and raises 100.
    if (done == 0) throw EInOutError(ErrorShortRead);
    bytes += done;
    count -= done;
  }
}

void ByteFile::Write(const void* buffer, std::size_t count) {
  RequireOpen();
  if (mode_ != Mode::ReadWrite) throw EInOutError(ErrorNotOpen);
  const auto* bytes = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    std::size_t done = 0;
    Check(Sys().FileWrite(handle_, bytes, count, done));
    if (done == 0) throw EInOutError(ErrorShortWrite);
    bytes += done;
    count -= done;
  }
}

void ByteFile::Seek(std::int64_t position) {
  RequireOpen();
  Check(Sys().FileSeek(handle_, position));
}

std::int64_t ByteFile::Position() {
  RequireOpen();
  std::int64_t position = 0;
  Check(Sys().FilePosition(handle_, position));
  return position;
}

std::int64_t ByteFile::Size() {
  RequireOpen();
  std::int64_t size = 0;
  Check(Sys().FileSize(handle_, size));
  return size;
}

bool ByteFile::AtEnd() {
  return Position() >= Size();
}

void ByteFile::CopyToEnd(ByteFile& output) {
  Copy(output, -1);
}

void ByteFile::CopyExactly(ByteFile& output, std::int64_t count) {
  if (Copy(output, count) != count) throw EInOutError(ErrorShortRead);
}

std::int64_t ByteFile::Copy(ByteFile& output, std::int64_t limit) {
  RequireOpen();
  output.RequireOpen();
  if (output.mode_ != Mode::ReadWrite) throw EInOutError(ErrorNotOpen);
  std::int64_t copied = 0;
  Check(Sys().FileCopy(handle_, output.handle_, limit, copied));
  return copied;
}

void ByteFile::KeepAttributes(const ReplacedFile& replaced) {
  RequireOpen();
  Check(Sys().FileKeepAttributes(handle_, replaced));
}

void ByteFile::Close() {
  RequireOpen();
  // Cleared before the check, so that the destructor does not close the handle again after a
  // failed close.
  mode_ = Mode::Closed;
  Check(Sys().FileClose(handle_));
}
