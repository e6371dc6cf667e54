// What a movie looks like inside a projector: its signatures, the projector's trailer,
// where the executable's image ends, the checks a header must pass before its movie is
// judged (rule.h), and the budget those judgements are charged to. Functions over bytes:
// they take what they look at as parameters and return their result, with no logging and
// no system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include "source.h"

enum class MovieKind { None, Fws, Cws, Zws };

// "FWS", "CWS" or "ZWS".
const char* MovieSignature(MovieKind kind);

// The kind of movie whose signature and version stand in the four bytes at `p`: "FWS",
// "CWS" or "ZWS" with version 1 or later. (The format allows compression from version 6
// and LZMA from 13, but movies below those exist and play: a compressed movie is proven by
// its content, not by its version.)
MovieKind SignatureKind(const unsigned char* p);

// Reads little-endian numbers.
inline std::uint32_t Le16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
inline std::uint32_t Le32(const unsigned char* p) {
  return Le16(p) | Le16(p + 2) << 16;
}

// The smallest whole movie: the 8-byte header, a 1-byte RECT, rate, count and an End tag.
constexpr std::uint32_t SmallestMovie = 15;

// Bytes from the signature to the end of the frame header (RECT, rate, count), given the
// RECT's first byte (its top five bits give the width of its four fields).
std::uint32_t FrameHeaderEnd(unsigned char rectFirst);

// A projector ends with 56 34 12 FA and the movie's length M (32 bits). Given a file's
// last eight bytes and its size, the movie's length, or -1 when there is no such trailer
// or M is not between 15 and size - 8.
constexpr std::size_t TrailerSize = 8;
std::int64_t TrailerMovieLength(const unsigned char* lastEight, std::int64_t fileSize);

// Where the executable's image ends: the largest PointerToRawData + SizeOfRawData over
// the sections that have raw data, no further than the file's end. 0 when the file is
// shorter than 0x40 bytes, has no "PE\0\0" where e_lfanew points, or its section table
// does not lie wholly inside it.
std::int64_t ImageEnd(ByteSource& file, std::int64_t fileSize);

// The bytes of a header that the checks below look at.
constexpr std::size_t HeaderBytes = 18;

// The checks that need only the header: signature and version, L of at least 15, and
//  - FWS: the L bytes fit before `fileSize` and the frame header fits in them;
//  - CWS: a zlib header (deflate, a window of at most 32 KiB, no preset dictionary);
//  - ZWS: C of at least 5, the 17 + C bytes fit before `fileSize`, the properties byte
//    below 225 and the LZMA data's first byte 0.
// `header` holds `available` bytes (HeaderBytes, or fewer where the file ends) of a header
// at offset `at`. None when it fails. A search that also looks for movies cut short by the
// file's end passes a `fileSize` no movie can reach (NoSizeLimit).
constexpr std::int64_t NoSizeLimit = std::int64_t{1} << 62;
MovieKind QuickHeaderCheck(const unsigned char* header, std::size_t available, std::int64_t at,
                           std::int64_t fileSize);

// The validation work one file may cost, over all its candidates, in units:
//  - CWS: a unit for every byte the inflater takes in, and one for every sixteen bytes it
//    gives, rounded down over the check; in the first pass alone, which takes in the
//    deflate data and not the stream's 2-byte zlib header nor its 4-byte Adler-32. A whole
//    stream of D bytes (the header and the checksum included) that inflates to L - 8
//    costs D - 6 + (L - 8) / 16. Walking the tags it gives costs nothing more.
//  - FWS: four units a tag walked, whole movie or not: every tag that the walk steps over
//    (its header and body within L), the ShowFrame tags it steps over eight at a time
//    included. The walk stops at the first End tag. A tag whose header or body runs past L
//    ends the walk and costs nothing. The bytes after an End tag that comes before L cost a
//    unit each: they are read to find a run of zero bytes.
//  - ZWS: a unit for every entry of the decoder's table of probabilities, which is set up
//    for each stream (1846 + 768 x 2^(lc + lp) entries: 7,990 for the usual properties,
//    14,134 at most), once the decoder takes its properties; then, as CWS, a unit for
//    every byte of LZMA data the decoder takes in (from the header's byte 17 on: the first
//    data byte, always 0, included; the five property bytes are not data) and one for
//    every sixteen bytes it gives, rounded down over the check. The decoded tags are
//    walked as they come, for nothing more, and the decoding stops at the first tag that
//    breaks the rule. The decoder takes in only what it needs to give L - 8 bytes, so a
//    whole movie costs at most its set-up + C + (L - 8) / 16. The data is fed in pieces of
//    4 KiB counted from its first byte, and a piece in which the decoder meets an error
//    (no LZMA stream there) counts whole: the decoder cannot tell how far into it the error
//    lay.
//  - every header that fails the quick checks: nothing.
// A check that costs no more than what is left runs to its outcome; one that would cost
// more stops where the budget runs out (a ZWS check a piece of data and 64 KiB of output
// later), out of budget, and spends all that is left, which ends the search. Twice the
// file's size plus 16 MiB covers any FWS movie and any CWS or ZWS movie that decodes to at
// most 16 x the file's size + 256 MiB, each on its own.
class ValidationBudget {
public:
  explicit ValidationBudget(std::uint64_t units) : left_(units) {}
  static std::uint64_t ForFileSize(std::int64_t fileSize);

  std::uint64_t Left() const { return left_; }
  bool Spent() const { return left_ == 0; }
  // Takes `units`, or all that is left; false when that was not enough.
  bool Take(std::uint64_t units);

private:
  std::uint64_t left_;
};
