// Random access to a file's bytes, for the checks of movie.h and rule.h: an interface over
// bytes, and the window that serves it from an open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteFile;

class ByteSource {
public:
  virtual ~ByteSource() = default;
  // Points `data` at the bytes from `offset` on and returns how many stand there: at least
  // `wanted`, or all up to the file's end when fewer are left. (A failure to read is the
  // source's to raise.)
  virtual std::size_t View(std::int64_t offset, std::size_t wanted, const unsigned char*& data) = 0;
};

// Reads an open file through a window of one block (or of the most a view asked for, if
// more): a view the window holds is served from it, any other refills it from the offset
// asked for. The file's size is fixed when the
// window is made: bytes it has gained since are not looked at. A read that fails, or finds
// the file shorter than it was, raises EInOutError.
class FileWindow final : public ByteSource {
public:
  FileWindow(ByteFile& file, std::int64_t size, std::size_t block);

  std::size_t View(std::int64_t offset, std::size_t wanted, const unsigned char*& data) override;
  std::int64_t Size() const { return size_; }

private:
  ByteFile& file_;
  std::int64_t size_;
  std::vector<unsigned char> buffer_;
  std::int64_t start_ = 0;
  std::size_t held_ = 0;
};
