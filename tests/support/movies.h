// Small movies, projectors and executables of our own, built byte by byte for tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "movie.h"

// The bytes of a string, as the format functions take them.
inline const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}
// The marker scan's reference: a ten-byte window read at offsets 0, 1, 2 ... while the
// offset is below the size minus 10; the offset of "FWS" in the first matching window, or -1.
std::int64_t ReferenceScan(const std::string& data);
// `piece` `times` times over.
std::string Repeat(const std::string& piece, int times);

std::string Le16Bytes(std::uint32_t value);
std::string Le32Bytes(std::uint32_t value);

// A tag: code and body, with a 32-bit length when the body is 63 bytes or more, or when
// `longForm` asks for it.
std::string Tag(int code, const std::string& body = "", bool longForm = false);
const std::string EndTag = std::string(2, '\0');
const std::string ShowFrame = std::string("\x40\x00", 2);

// An FWS movie: header, a RECT whose first byte is `rectFirst` (zero bits after it), rate,
// count and `tags`; L is the whole length unless `length` says otherwise.
std::string FwsMovie(int version, const std::string& tags, unsigned char rectFirst = 0,
                     std::int64_t length = -1);
// A RECT from xMin to xMax and from yMin to yMax twips, its fields `bits` wide (by default
// the fewest that hold every value).
std::string Rect(std::int32_t xMin, std::int32_t xMax, std::int32_t yMin, std::int32_t yMax,
                 int bits = -1);
// An FWS movie with the given RECT bytes, frame rate (8.8 fixed point) and frame count,
// then `tags`; L is the whole length unless `length` says otherwise.
std::string StageMovie(int version, const std::string& rect, std::uint16_t rate,
                       std::uint16_t frames, const std::string& tags, std::int64_t length = -1);
// A FileAttributes tag whose first body byte is `flags` (0x08: ActionScript 3).
std::string FileAttributes(unsigned char flags, bool longForm = false);
// The CWS movie of an FWS one: its header with "CWS", then its body as a zlib stream.
std::string CwsMovie(const std::string& fws, int version = 10, int level = 9);
// How the tests' LZMA encoder (the SDK's own) compresses.
struct LzmaSettings {
  int Lc = 3, Lp = 0, Pb = 2;          // the properties byte is (Pb x 5 + Lp) x 9 + Lc
  std::uint32_t Dictionary = 1u << 16; // as the properties give it
  bool EndMark = true;                 // end the stream with an end marker
  int Level = 5;
};
// A raw LZMA stream of `data`: its five property bytes, then its data.
std::string LzmaCompress(const std::string& data, const LzmaSettings& settings = {});
// The ZWS movie of an FWS one: its header with "ZWS", C, then its body as an LZMA stream
// (the five property bytes, then the data).
std::string ZwsOf(const std::string& fws, int version = 13, const LzmaSettings& settings = {});
// A ZWS header (17 bytes) with L, C, the properties byte, then `data`.
std::string ZwsMovie(int version, std::uint32_t length, std::uint32_t compressed,
                     unsigned char properties, const std::string& data);
// `headers` FWS headers back to back, 13 bytes apart, each one's L one byte short of the
// chain's end. Read as tags, every header is two tiny ones ("FW" one of six bytes, the
// RECT byte 3 and the frame rate's 12 one of three), none of them an End tag, so the walk
// from a header steps over the tags of all the headers after it and fails at the chain's
// last byte: the walk from header i (of n) steps over 2 (n - 1 - i) - 1 tags.
std::string FwsChain(int headers);
// The projector's trailer for a movie of `length` bytes.
std::string Trailer(std::uint32_t length);

// A minimal PE executable: DOS header with e_lfanew, "PE\0\0", COFF header, an optional
// header of `optionalSize` zero bytes and a section table of (PointerToRawData,
// SizeOfRawData) entries. Nothing after the table.
std::string PeHeaders(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sections,
                      std::uint32_t peOffset = 0x80, std::uint16_t optionalSize = 0xE0);

// An ELF file's headers: the ELF header (64- or 32-bit, little- or big-endian), then the
// program header table right after it with one entry per (p_offset, p_filesz) pair, in
// entries of `phEntSize` bytes (the class's own size when 0); e_shoff, e_shnum and
// e_shentsize as given. Nothing after the table.
struct ElfLayout {
  bool Wide = true;
  bool BigEndian = false;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> Segments;
  std::uint64_t ShOff = 0;
  std::uint16_t ShNum = 0;
  std::uint16_t ShEntSize = 0;
  std::uint16_t PhEntSize = 0;
};
std::string ElfHeaders(const ElfLayout& layout);

// A file in memory, shown `piece` bytes at a time (or as many as asked, if more).
class StringSource : public ByteSource {
public:
  explicit StringSource(std::string data, std::size_t piece = static_cast<std::size_t>(-1))
      : data_(std::move(data)), piece_(piece) {}
  std::size_t View(std::int64_t offset, std::size_t wanted, const unsigned char*& data) override;
  std::int64_t Size() const { return static_cast<std::int64_t>(data_.size()); }

private:
  std::string data_;
  std::size_t piece_;
};
