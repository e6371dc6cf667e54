/*
 * Builds test inputs as byte strings: Flash movies stored plain, with zlib or with LZMA, and the
 * bare headers of PE and ELF programs. Tag and Rect make the pieces that FwsMovie and StageMovie
 * join behind an eight-byte header; CwsMovie and ZwsOf take such a finished movie, keep its length
 * field and compress what follows the header. Several builders write lengths, offsets or counts as
 * given, so a test can make a file that contradicts itself. ReferenceScan and StringSource serve
 * the reading side, one as a plain search, the other as a source in memory.
 */
#include "support/movies.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include <zlib.h>

#include "LzmaEnc.h"
#include "UTypes.h"

std::int64_t ReferenceScan(const std::string& data) {
  const auto size = static_cast<std::int64_t>(data.size());
  // Each position tried has at least 11 bytes from it to the end. The size is signed, so data
  // shorter than 10 bytes gives a negative bound and no rounds, where an unsigned one would wrap.
  for (std::int64_t position = 0; position < size - 10; ++position) {
    // The answer lies 7 bytes past the marker's start: a marker at 0 gives 7.
    if (IsMovieMarker(Bytes(data) + position)) return position + 7;
  }
  return -1;
}

std::string Repeat(const std::string& piece, int times) {
  std::string all;
  for (int i = 0; i < times; ++i)
    all += piece;
  return all;
}

// Bits above the low 16 are dropped: 0x1234 gives 34 12.
std::string Le16Bytes(std::uint32_t value) {
  return {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
}

std::string Le32Bytes(std::uint32_t value) {
  return Le16Bytes(value & 0xFFFF) + Le16Bytes(value >> 16);
}

// A tag's head holds the code above six bits of length. Code 69 with a 4-byte body is 0x1144,
// written 44 11; in the long form it is 7F 11, then 04 00 00 00.
std::string Tag(int code, const std::string& body, bool longForm) {
  const auto head = static_cast<std::uint32_t>(code) << 6;
  // 0x3F in the length bits announces the long form, so 62 bytes is the longest body a short head
  // can carry.
  if (body.size() < 0x3F && !longForm)
    return Le16Bytes(head | static_cast<std::uint32_t>(body.size())) + body;
  return Le16Bytes(head | 0x3F) + Le32Bytes(static_cast<std::uint32_t>(body.size())) + body;
}

std::string FwsMovie(int version, const std::string& tags, unsigned char rectFirst,
                     std::int64_t length) {
  // The top five bits of `rectFirst` give the width of the four fields. 0x78 means 15 bits each: 5
  // + 60 = 65 bits, so 9 bytes.
  const std::size_t rectBytes = (5 + 4 * (rectFirst >> 3) + 7) / 8;
  std::string body(1, static_cast<char>(rectFirst));
  body += std::string(rectBytes - 1, '\0');
  // The count is needed because a literal read as a C string would end at its first zero.
  body += std::string("\x00\x0C\x01\x00", 4); // 12 frames a second, one frame
  body += tags;
  const std::size_t whole = 8 + body.size();
  // A negative `length` writes the true size, header included; any other value is written as
  // given, right or wrong.
  return "FWS" + std::string(1, static_cast<char>(version)) +
         Le32Bytes(static_cast<std::uint32_t>(length < 0 ? whole : length)) + body;
}

std::string Rect(std::int32_t xMin, std::int32_t xMax, std::int32_t yMin, std::int32_t yMax,
                 int bits) {
  // A negative `bits` asks for the narrowest width that holds all four values with their sign; a
  // given width is used even if it cuts high bits off.
  if (bits < 0) {
    bits = 0;
    for (const std::int32_t v : {xMin, xMax, yMin, yMax}) {
      int need = 1; // the sign bit
      // A negative v needs as many bits as -v - 1: -128 gives 127, seven bits and the sign. In 64
      // bits the lowest 32-bit value can be negated without overflow.
      for (std::int64_t magnitude = v < 0 ? -std::int64_t{v} - 1 : v; magnitude != 0;
           magnitude >>= 1)
        ++need;
      bits = std::max(bits, need);
    }
  }
  // Bits most significant first, padded to whole bytes.
  std::string rect;
  int used = 0;
  const auto put = [&](std::uint32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
      // A new byte begins after every eighth bit. Rect(0, 1, 0, 1) takes width 2, so 5 + 8 = 13
      // bits, and comes out as 10 88.
      if (used % 8 == 0) rect += '\0';
      if ((value >> i) & 1u) rect.back() = static_cast<char>(rect.back() | (0x80 >> (used % 8)));
      ++used;
    }
  };
  put(static_cast<std::uint32_t>(bits), 5);
  for (const std::int32_t v : {xMin, xMax, yMin, yMax})
    put(static_cast<std::uint32_t>(v), bits);
  return rect;
}

// Unlike FwsMovie, it takes the rectangle, rate and frame count from the caller. The rate has its
// fraction in the low byte: 0x0C00 is 12 frames a second.
std::string StageMovie(int version, const std::string& rect, std::uint16_t rate,
                       std::uint16_t frames, const std::string& tags, std::int64_t length) {
  const std::string body = rect + Le16Bytes(rate) + Le16Bytes(frames) + tags;
  const std::size_t whole = 8 + body.size();
  return "FWS" + std::string(1, static_cast<char>(version)) +
         Le32Bytes(static_cast<std::uint32_t>(length < 0 ? whole : length)) + body;
}

std::string FileAttributes(unsigned char flags, bool longForm) {
  return Tag(69, std::string(1, static_cast<char>(flags)) + std::string(3, '\0'), longForm);
}

std::string CwsMovie(const std::string& fws, int version, int level) {
  // `fws` must hold at least the eight header bytes, or substr throws.
  const std::string body = fws.substr(8);
  // compressBound gives the worst case, so one attempt has room enough; compress2 then sets `size`
  // to what it used.
  uLongf size = compressBound(static_cast<uLong>(body.size()));
  std::string stream(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(stream.data()), &size,
                reinterpret_cast<const Bytef*>(body.data()), static_cast<uLong>(body.size()),
                level) != Z_OK)
    throw std::runtime_error("compress2 failed");
  stream.resize(size);
  // The length field is copied from the plain movie, so it still counts the uncompressed bytes.
  return "CWS" + std::string(1, static_cast<char>(version)) + fws.substr(4, 4) + stream;
}

namespace {

void* Allocate(void*, std::size_t size) {
  return std::malloc(size);
}
void Free(void*, void* address) {
  std::free(address);
}

} // namespace

std::string LzmaCompress(const std::string& data, const LzmaSettings& settings) {
  CLzmaEncProps props;
  // Sets every property to its default first; called later, it would undo the settings.
  LzmaEncProps_Init(&props);
  props.level = settings.Level;
  props.dictSize = settings.Dictionary;
  props.lc = settings.Lc;
  props.lp = settings.Lp;
  props.pb = settings.Pb;
  props.numThreads = 1;
  ISzAlloc alloc = {Allocate, Free};
  // The first byte packs lc, lp and pb, the other four hold the dictionary size. Only the first is
  // used below.
  unsigned char properties[LZMA_PROPS_SIZE];
  // A room that most data fits, made larger until the stream fits it.
  std::string stream(data.size() / 16 + 4096, '\0');
  SizeT size = 0;
  for (;;) {
    // LzmaEncode overwrites both sizes, so they are set again for each attempt. For 32768 bytes
    // the room is 6144, then 12288.
    size = stream.size();
    SizeT propertiesSize = LZMA_PROPS_SIZE;
    const SRes result =
        LzmaEncode(reinterpret_cast<Byte*>(stream.data()), &size,
                   reinterpret_cast<const Byte*>(data.data()), data.size(), &props, properties,
                   &propertiesSize, settings.EndMark ? 1 : 0, nullptr, &alloc, &alloc);
    if (result == SZ_OK) break;
    // Only a lack of room is worth another attempt; other errors would come back however large the
    // buffer.
    if (result != SZ_ERROR_OUTPUT_EOF) throw std::runtime_error("LzmaEncode failed");
    stream.resize(stream.size() * 2);
  }
  stream.resize(size);
  // The encoder writes the dictionary size it used, rounded up; the settings' stands in the
  // properties, so that a test knows what they claim.
  return std::string(1, static_cast<char>(properties[0])) + Le32Bytes(settings.Dictionary) + stream;
}

std::string ZwsOf(const std::string& fws, int version, const LzmaSettings& settings) {
  const std::string stream = LzmaCompress(fws.substr(8), settings);
  // The compressed length leaves out the five property bytes that LzmaCompress puts in front: a
  // stream of 105 bytes is recorded as 100.
  return "ZWS" + std::string(1, static_cast<char>(version)) + fws.substr(4, 4) +
         Le32Bytes(static_cast<std::uint32_t>(stream.size() - 5)) + stream;
}

// Writes a 17-byte header from the given numbers and appends `data` untouched, with no check that
// they agree.
std::string ZwsMovie(int version, std::uint32_t length, std::uint32_t compressed,
                     unsigned char properties, const std::string& data) {
  return "ZWS" + std::string(1, static_cast<char>(version)) + Le32Bytes(length) +
         Le32Bytes(compressed) + std::string(1, static_cast<char>(properties)) +
         Le32Bytes(1u << 16) + data;
}

// Each header is 13 bytes and claims to reach one byte short of the chain's end. Three headers
// make 39 bytes with lengths 38, 25 and 12, all ending at 38.
std::string FwsChain(int headers) {
  std::string chain;
  for (int i = 0; i < headers; ++i)
    chain += "FWS\x08" + Le32Bytes(static_cast<std::uint32_t>(13 * (headers - i) - 1)) +
             std::string("\x03\x0C\x00\x01\x00", 5);
  return chain;
}

std::string Trailer(std::uint32_t length) {
  return std::string("\x56\x34\x12\xFA", 4) + Le32Bytes(length);
}

std::string PeHeaders(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sections,
                      std::uint32_t peOffset, std::uint16_t optionalSize) {
  // 2 + 0x3A bytes bring the offset field to 0x3C, where PE readers look for it.
  std::string file = "MZ" + std::string(0x3A, '\0') + Le32Bytes(peOffset);
  // An offset below 0x40 adds no padding: the PE signature then follows the 64-byte first header
  // while the field keeps the smaller number.
  file.resize(std::max<std::size_t>(file.size(), peOffset), '\0');
  file += std::string("PE\0\0", 4);
  file += Le16Bytes(0x8664) + Le16Bytes(static_cast<std::uint32_t>(sections.size()));
  file += std::string(12, '\0') + Le16Bytes(optionalSize) + Le16Bytes(0x22);
  // Its contents stay zero; its size matters, as the section table starts right after it.
  file += std::string(optionalSize, '\0');
  for (const auto& [pointer, size] : sections) {
    file += std::string(".sect\0\0\0", 8) + std::string(8, '\0');
    // The size comes before the pointer in the 40-byte entry, the reverse of the pair's order. No
    // section data follows the headers.
    file += Le32Bytes(size) + Le32Bytes(pointer) + std::string(16, '\0');
  }
  return file;
}

namespace {

// `value` in `size` bytes, in either byte order.
std::string Number(std::uint64_t value, int size, bool bigEndian) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  // The least significant byte goes last when big-endian: 0x0102 in two bytes is 01 02, otherwise
  // 02 01.
  for (int i = 0; i < size; ++i)
    bytes[static_cast<std::size_t>(bigEndian ? size - 1 - i : i)] =
        static_cast<char>((value >> (8 * i)) & 0xFF);
  return bytes;
}

} // namespace

std::string ElfHeaders(const ElfLayout& layout) {
  const bool big = layout.BigEndian;
  const int word = layout.Wide ? 8 : 4;
  const std::uint64_t headerSize = layout.Wide ? 0x40 : 0x34;
  const std::uint16_t entrySize = layout.PhEntSize != 0 ? layout.PhEntSize
                                  : layout.Wide         ? 0x38
                                                        : 0x20;
  // The literal is split because E is a hex digit and would be read as part of the escape.
  std::string file = std::string("\x7F"
                                 "ELF",
                                 4);
  file += static_cast<char>(layout.Wide ? 2 : 1);
  file += static_cast<char>(big ? 2 : 1);
  file += std::string("\x01", 1) + std::string(9, '\0');
  file += Number(2, 2, big) + Number(layout.Wide ? 62 : 3, 2, big) + Number(1, 4, big);
  file += Number(0, word, big);                           // e_entry
  // The program headers follow the file header directly, so their offset is its size.
  file += Number(headerSize, word, big);                  // e_phoff
  file += Number(layout.ShOff, word, big);                // e_shoff
  file += Number(0, 4, big) + Number(headerSize, 2, big); // e_flags, e_ehsize
  file += Number(entrySize, 2, big) + Number(layout.Segments.size(), 2, big);
  // The section table is only described here; none is written.
  file += Number(layout.ShEntSize, 2, big) + Number(layout.ShNum, 2, big) + Number(0, 2, big);
  for (const auto& [offset, fileSize] : layout.Segments) {
    std::string entry(entrySize, '\0');
    const std::size_t at = layout.Wide ? 8 : 4, sizeAt = layout.Wide ? 0x20 : 0x10;
    // An entry size too small for the fields leaves the entry zero, as writing them would go past
    // its end. The wide form needs 0x20 + 8 = 40 bytes.
    if (sizeAt + static_cast<std::size_t>(word) <= entry.size()) {
      entry.replace(0, 4, Number(1, 4, big)); // PT_LOAD
      entry.replace(at, static_cast<std::size_t>(word), Number(offset, word, big));
      entry.replace(sizeAt, static_cast<std::size_t>(word), Number(fileSize, word, big));
    }
    file += entry;
  }
  return file;
}

// Gives a pointer into data_ without copying, and may offer more than `wanted`: with 100 bytes and
// piece_ 16, offset 90 and wanted 4 give 10. An offset past the end gives 0.
std::size_t StringSource::View(std::int64_t offset, std::size_t wanted,
                               const unsigned char*& data) {
  const auto at = static_cast<std::size_t>(std::clamp<std::int64_t>(offset, 0, Size()));
  data = reinterpret_cast<const unsigned char*>(data_.data()) + at;
  return std::min(std::max(wanted, piece_), data_.size() - at);
}
