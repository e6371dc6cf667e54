/*
 * Serves reads at any offset from one buffer, which a view reaching outside the held bytes refills
 * from the offset asked for, so the pointer a view gives stands only until a later view refills
 * it.
 */
#include "source.h"

#include <algorithm>

#include "bytefile.h"

FileWindow::FileWindow(ByteFile& file, std::int64_t size, std::size_t block)
    : file_(file), size_(size), buffer_(std::max<std::size_t>(block, 64)) {}

std::size_t FileWindow::View(std::int64_t offset, std::size_t wanted, const unsigned char*& data) {
  if (offset < 0 || offset >= size_) return 0;
  const std::int64_t need = std::min<std::int64_t>(static_cast<std::int64_t>(wanted), size_ - offset);
  if (offset < start_ || offset + need > start_ + static_cast<std::int64_t>(held_)) {
    if (static_cast<std::size_t>(need) > buffer_.size()) buffer_.resize(static_cast<std::size_t>(need));
    const auto count = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size()), size_ - offset));
    // Emptied before the read, so that one that raises leaves no half-overwritten block to serve
    // later.
    held_ = 0;
    file_.ReadAt(offset, buffer_.data(), count);
    start_ = offset;
    held_ = count;
  }
  data = buffer_.data() + (offset - start_);
  return static_cast<std::size_t>(start_ + static_cast<std::int64_t>(held_) - offset);
}
