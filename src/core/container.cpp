/*
 * Tells a file's kind from its leading bytes and, for an ELF file, finds where the image stops and
 * reads the movie header standing there. ElfImageEnd gives the offset that ElfProjectorHeader
 * takes; its 0 means no image, yet passes the range check there, so it must be tested in between.
 * Fields are decoded byte by byte, and sums saturate instead of wrapping, so a damaged header
 * cannot yield a small, plausible end.
 */
#include "container.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// An unsigned number of `size` bytes at `p`, in either byte order.
std::uint64_t Number(const unsigned char* p, int size, bool bigEndian) {
  std::uint64_t value = 0;
  // The most significant byte goes first: for size 4, i = 0 takes p[0] (big-endian) or p[3]
  // (little-endian) and shifts it by 24.
  for (int i = 0; i < size; ++i)
    value |= std::uint64_t{p[bigEndian ? i : size - 1 - i]} << (8 * (size - 1 - i));
  return value;
}

// Greater than any file size, which comes from a signed 64-bit number, so one comparison with the
// size also catches overflow.
constexpr std::uint64_t Past = std::numeric_limits<std::uint64_t>::max();

// a + b x c, or Past when it would pass 2^64.
std::uint64_t End(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
  // Dividing first tests the product without computing it; c = 0 is let through, and the result is
  // then a.
  if (c != 0 && b > Past / c) return Past;
  const std::uint64_t product = b * c;
  return a > Past - product ? Past : a + product;
}

// Where the fields of an ELF header and of a program header entry lie, by class.
struct ElfLayout {
  int HeaderSize;
  int Word; // bytes of an offset or a size
  int PhOff, ShOff, PhEntSize, PhNum, ShEntSize, ShNum;
  int POffset, PFileSize; // within a program header entry
};
constexpr ElfLayout Elf32 = {0x34, 4, 0x1C, 0x20, 0x2A, 0x2C, 0x2E, 0x30, 0x04, 0x10};
constexpr ElfLayout Elf64 = {0x40, 8, 0x20, 0x28, 0x36, 0x38, 0x3A, 0x3C, 0x08, 0x20};

const unsigned char ProjectorMagic[8] = {0x56, 0x34, 0x12, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF};

} // namespace

Container ContainerOf(const unsigned char* first, std::size_t available) {
  if (available >= 2 && first[0] == 'M' && first[1] == 'Z') return Container::Pe;
  if (available < 4) return Container::Data;
  if (std::memcmp(first,
                  "\x7F"
                  "ELF",
                  4) == 0)
    return Container::Elf;
  const std::uint32_t big = static_cast<std::uint32_t>(Number(first, 4, true));
  const std::uint32_t little = static_cast<std::uint32_t>(Number(first, 4, false));
  for (const std::uint32_t magic : {big, little}) {
    if (magic == 0xFEEDFACE || magic == 0xFEEDFACF) return Container::MachO;
  }
  // The count needs bytes 4 to 7, so a shorter file with this magic is Data.
  if (big == 0xCAFEBABE && available >= 8) {
    const std::uint64_t architectures = Number(first + 4, 4, true);
    if (architectures >= 1 && architectures <= 20) return Container::MachO;
  }
  return Container::Data;
}

const char* ContainerName(Container container) {
  switch (container) {
  case Container::Pe:
    return "pe";
  case Container::Elf:
    return "elf";
  case Container::MachO:
    return "mach-o";
  case Container::Data:
    break;
  }
  return "data";
}

std::int64_t ElfImageEnd(ByteSource& file, std::int64_t fileSize) {
  const unsigned char* view = nullptr;
  // The larger class's header is asked for, since the class is not known yet; a 32-bit file may
  // give only 0x34 bytes.
  const std::size_t held = std::min<std::size_t>(file.View(0, Elf64.HeaderSize, view), 0x40);
  if (held < 6 || std::memcmp(view,
                              "\x7F"
                              "ELF",
                              4) != 0)
    return 0;
  if ((view[4] != 1 && view[4] != 2) || (view[5] != 1 && view[5] != 2)) return 0;
  const ElfLayout& f = view[4] == 2 ? Elf64 : Elf32;
  const bool big = view[5] == 2;
  if (held < static_cast<std::size_t>(f.HeaderSize) || fileSize < f.HeaderSize) return 0;
  const auto size = static_cast<std::uint64_t>(fileSize);
  const std::uint64_t phOff = Number(view + f.PhOff, f.Word, big);
  const std::uint64_t shOff = Number(view + f.ShOff, f.Word, big);
  const std::uint64_t phEntSize = Number(view + f.PhEntSize, 2, big);
  const std::uint64_t phNum = Number(view + f.PhNum, 2, big);
  const std::uint64_t shEntSize = Number(view + f.ShEntSize, 2, big);
  const std::uint64_t shNum = Number(view + f.ShNum, 2, big);

  // With no sections this is shOff itself. For shOff 8192 and 30 entries of 64 bytes it is 10112.
  std::uint64_t end = End(shOff, shNum, shEntSize);
  if (end > size) return 0;
  if (phNum != 0) {
    // The fields used end at 20 bytes (32-bit) or 40 (64-bit); larger entries are stepped over by
    // phEntSize.
    const auto entryBytes = static_cast<std::uint64_t>(f.PFileSize + f.Word);
    if (phEntSize < entryBytes || End(phOff, phNum, phEntSize) > size) return 0;
    for (std::uint64_t i = 0; i < phNum; ++i) {
      const auto at = static_cast<std::int64_t>(phOff + i * phEntSize);
      // This reuses `view`, so every header field must have been read before the loop.
      if (file.View(at, entryBytes, view) < entryBytes) return 0;
      const std::uint64_t offset = Number(view + f.POffset, f.Word, big);
      const std::uint64_t fileBytes = Number(view + f.PFileSize, f.Word, big);
      end = std::max(end, End(offset, fileBytes, 1));
    }
  }
  // A segment running past the file is cut to its size, whereas a table doing so gives 0.
  return static_cast<std::int64_t>(std::min(end, size));
}

ProjectorHeader ElfProjectorHeader(ByteSource& file, std::int64_t imageEnd, std::int64_t fileSize) {
  const unsigned char* view = nullptr;
  if (imageEnd < 0 || imageEnd >= fileSize) return {};
  const std::size_t held = file.View(imageEnd, 16, view);
  std::uint64_t length = 0;
  std::int64_t movieAt = -1;
  // The short form can go first: in the long form these four bytes are M's upper half, and a match
  // would make M too large for any file.
  if (held >= 8 && std::memcmp(view + 4, ProjectorMagic, 4) == 0) {
    length = Number(view, 4, false);
    movieAt = imageEnd + 8;
  } else if (held >= 16 && std::memcmp(view + 8, ProjectorMagic, 8) == 0) {
    length = Number(view, 8, false);
    movieAt = imageEnd + 16;
  } else {
    return {};
  }
  // movieAt is checked before the subtraction, which must not go negative before the cast. With an
  // image end of 1000, a short header and a 1100-byte file, M may be 15 to 92.
  if (length < 15 || movieAt > fileSize || length > static_cast<std::uint64_t>(fileSize - movieAt))
    return {};
  return {movieAt, static_cast<std::int64_t>(length)};
}
