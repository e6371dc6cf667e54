// What a movie looks like inside a projector: its signatures, the projector's trailer,
// where the executable's image ends, and whether a header begins a whole movie. Functions
// over bytes: they take what they look at as parameters and return their result, with no
// logging and no system calls. The checks inflate with zlib and decode LZMA (lzma.h)
// themselves, charging each byte to the budget; the decoders of decoders.h serve the
// description and the copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

enum class MovieKind { None, Fws, Cws, Zws };

// "FWS", "CWS" or "ZWS".
const char* MovieSignature(MovieKind kind);

// The kind of movie whose signature and version stand in the four bytes at `p`:
// "FWS" with version 1 or later, "CWS" with 6 or later, "ZWS" with 13 or later.
MovieKind SignatureKind(const unsigned char* p);

// Reads little-endian numbers.
inline std::uint32_t Le16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}
inline std::uint32_t Le32(const unsigned char* p) {
  return Le16(p) | Le16(p + 2) << 16;
}

// A projector ends with 56 34 12 FA and the movie's length M (32 bits). Given a file's
// last eight bytes and its size, the movie's length, or -1 when there is no such trailer
// or M is not between 15 and size - 8.
constexpr std::size_t TrailerSize = 8;
std::int64_t TrailerMovieLength(const unsigned char* lastEight, std::int64_t fileSize);

// Random access to a file's bytes.
class ByteSource {
public:
  virtual ~ByteSource() = default;
  // Points `data` at the bytes from `offset` on and returns how many stand there: at least
  // `wanted`, or all up to the file's end when fewer are left. (A failure to read is the
  // source's to raise.)
  virtual std::size_t View(std::int64_t offset, std::size_t wanted, const unsigned char*& data) = 0;
};

// Where the executable's image ends: the largest PointerToRawData + SizeOfRawData over
// the sections that have raw data, no further than the file's end. 0 when the file is
// shorter than 0x40 bytes, has no "PE\0\0" where e_lfanew points, or its section table
// does not lie wholly inside it.
std::int64_t ImageEnd(ByteSource& file, std::int64_t fileSize);

// The bytes of a header that the checks below look at.
constexpr std::size_t HeaderBytes = 18;

// The checks that need only the header: signature and version, L of at least 15, and
//  - FWS: the L bytes fit in the file and the frame header fits in them;
//  - CWS: a zlib header (deflate, a window of at most 32 KiB, no preset dictionary);
//  - ZWS: C of at least 5, the 17 + C bytes fit in the file, the properties byte below
//    225 and the LZMA data's first byte 0.
// `header` holds `available` bytes (HeaderBytes, or fewer where the file ends) of a header
// at offset `at` of a file of `fileSize` bytes. None when it fails.
MovieKind QuickHeaderCheck(const unsigned char* header, std::size_t available, std::int64_t at,
                           std::int64_t fileSize);

// The validation work one file may cost, over all its candidates, in units:
//  - CWS: a unit for every byte the inflater takes in, and one for every sixteen bytes it
//    gives, rounded down over the check; in the first pass alone, which takes in the
//    deflate data and not the stream's 2-byte zlib header nor its 4-byte Adler-32. A whole
//    stream of D bytes (the header and the checksum included) that inflates to L - 8
//    costs D - 6 + (L - 8) / 16.
//  - FWS: four units a tag walked, whole movie or not: every tag that the walk steps over
//    (its header and body within L), the empty ones it steps over eight at a time
//    included. A tag whose header or body runs past L ends the walk and costs nothing.
//  - ZWS: as CWS, a unit for every byte of LZMA data the decoder takes in (from the
//    header's byte 17 on: the first data byte, always 0, included; the five property
//    bytes are not data) and one for every sixteen bytes it gives, rounded down over the
//    check. The decoder takes in only what it needs to give L - 8 bytes, so a whole movie
//    costs at most C + (L - 8) / 16. The data is fed in pieces of 4 KiB counted from its
//    first byte, and a piece in which the decoder meets an error (no LZMA stream there)
//    counts whole: the decoder cannot tell how far into it the error lay.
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

enum class CheckState { Valid, Invalid, OutOfBudget };

// The outcome of checking one header.
struct MovieCheck {
  CheckState State = CheckState::Invalid;
  MovieKind Kind = MovieKind::None;
  int Version = 0;
  std::int64_t Length = 0; // the movie's bytes as stored, when Valid
};

// Checks whether a header begins a whole movie, reading what it needs from the file:
//  - FWS: its tags, laid end to end from the end of the frame header (RECT, rate, count),
//    fill exactly L bytes, the last of them an End tag (code 0). The movie is L bytes.
//  - CWS: the bytes after the 8-byte header are a zlib stream that ends inside the file,
//    its checksum holding, and inflates to exactly L - 8 bytes. The movie runs to the
//    stream's end. The stream is inflated through a small window, never held whole, in
//    two passes: the first, charged to the budget, inflates without the checksum and
//    finds where the stream ends and how much it gives; the second, only for a stream that
//    ends inside the file with exactly L - 8 bytes, inflates it again with its checksum.
//    It costs no more than the first, so it is not charged.
//  - ZWS: the LZMA data (the header's five property bytes, then the C bytes from byte 17)
//    gives L - 8 bytes before the C bytes or the file end: without an error, and without
//    an end marker before them. What would follow them is not read: players decode exactly
//    L - 8 bytes, and a stream need not carry an end marker. Decoded through a small
//    window, the LZMA decoder's limits apply (lzma.h: its context limit and its cap on the
//    dictionary). The movie is 17 + C bytes.
// One checker serves every candidate of a file, so that zlib's state (and the LZMA
// decoder, made at the first ZWS header) are made once.
class MovieChecker {
public:
  MovieChecker();
  ~MovieChecker();
  MovieChecker(const MovieChecker&) = delete;
  MovieChecker& operator=(const MovieChecker&) = delete;

  MovieCheck Check(ByteSource& file, std::int64_t at, std::int64_t fileSize,
                   ValidationBudget& budget);

private:
  struct Inflater;
  struct Unpacker;
  std::unique_ptr<Inflater> inflater_;
  std::unique_ptr<Unpacker> unpacker_;
};
