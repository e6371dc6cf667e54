#include "scan.h"

#include <algorithm>
#include <cstring>

#include "UTypes.h"
#include "movie.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// AVX2 doubles the search's width where the processor has it (checked at run time, so the
// one program runs on every x86-64). Not on Windows: GCC there does not align the stack
// to the 32 bytes an AVX2 value may need when it is spilled.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define SWFPULL_AVX2 1
#include <immintrin.h>
#endif

// FindMarker in three layers, each testing the windows from w on in increasing order and
// either returning the first match or leaving w at the first window it did not test:
// wide vector loops for the bulk, then the plain loop for the last windows. A vector
// loop takes a group of windows at once and first asks one question of the whole group:
// does any of them hold "WS" at its bytes 8 and 9? That costs two loads and two compares
// for each vector of windows, and it holds so rarely in the data a scan mostly meets
// (zero bytes, runs of "F", code, compressed data) that the branch on it is always
// guessed right. Only a group that has one compares the last zero byte and the "FWS" of
// each window, and only the windows that pass those are tested whole, in order.
namespace {

// The last processors without SSE2 and the ones that are not x86 get this alone: memchr
// (fast on every system) finds the next "S" that could end a window.
std::size_t FindMarkerPlain(const unsigned char* data, std::size_t w, std::size_t last) {
  while (w <= last) {
    const void* s = std::memchr(data + w + 9, 'S', last - w + 1);
    if (s == nullptr) return NoMarker;
    w = static_cast<std::size_t>(static_cast<const unsigned char*>(s) - data) - 9;
    if (IsMovieMarker(data + w)) return w;
    ++w;
  }
  return NoMarker;
}

#if defined(__SSE2__) || defined(SWFPULL_AVX2)
// Tests, in order, the windows w + i for each bit i set in `mask`.
std::size_t FirstMarkerOf(const unsigned char* data, std::size_t w, std::uint64_t mask) {
  while (mask != 0) {
    const std::size_t candidate = w + static_cast<std::size_t>(__builtin_ctzll(mask));
    if (IsMovieMarker(data + candidate)) return candidate;
    mask &= mask - 1;
  }
  return NoMarker;
}
#endif

#if defined(__SSE2__)
// One bit for each of the sixteen windows from p on whose byte 6 is zero and bytes 7 to 9
// are "FWS". Reads bytes p + 6 to p + 24.
inline unsigned Candidates16(const unsigned char* p) {
  const auto load = [p](int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  const __m128i z6 = _mm_cmpeq_epi8(load(6), _mm_setzero_si128());
  const __m128i f7 = _mm_cmpeq_epi8(load(7), _mm_set1_epi8('F'));
  const __m128i w8 = _mm_cmpeq_epi8(load(8), _mm_set1_epi8('W'));
  const __m128i s9 = _mm_cmpeq_epi8(load(9), _mm_set1_epi8('S'));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(z6, f7), _mm_and_si128(w8, s9))));
}

// For each of the sixteen windows from p on, all ones where it has "WS" at its bytes 8
// and 9.
inline __m128i Ws16(const unsigned char* p) {
  const __m128i w8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8));
  const __m128i s9 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 9));
  return _mm_and_si128(_mm_cmpeq_epi8(w8, _mm_set1_epi8('W')),
                       _mm_cmpeq_epi8(s9, _mm_set1_epi8('S')));
}

// Thirty-two windows a turn, while all of them end inside the data.
std::size_t FindMarkerSse2(const unsigned char* data, std::size_t& w, std::size_t last) {
  for (; w + 31 <= last; w += 32) {
    if (_mm_movemask_epi8(_mm_or_si128(Ws16(data + w), Ws16(data + w + 16))) == 0) continue;
    const unsigned low = Candidates16(data + w);
    const unsigned high = Candidates16(data + w + 16);
    if ((low | high) == 0) continue;
    const std::size_t found = FirstMarkerOf(data, w, low | std::uint64_t{high} << 16);
    if (found != NoMarker) return found;
  }
  return NoMarker;
}
#endif

#if defined(SWFPULL_AVX2)
__attribute__((target("avx2"))) inline std::uint32_t Candidates32(const unsigned char* p) {
  const auto load = [p](int at) __attribute__((target("avx2"))) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
  };
  const __m256i z6 = _mm256_cmpeq_epi8(load(6), _mm256_setzero_si256());
  const __m256i f7 = _mm256_cmpeq_epi8(load(7), _mm256_set1_epi8('F'));
  const __m256i w8 = _mm256_cmpeq_epi8(load(8), _mm256_set1_epi8('W'));
  const __m256i s9 = _mm256_cmpeq_epi8(load(9), _mm256_set1_epi8('S'));
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_and_si256(_mm256_and_si256(z6, f7), _mm256_and_si256(w8, s9))));
}

// For each of the thirty-two windows from p on, all ones where it has "WS" at its bytes
// 8 and 9.
__attribute__((target("avx2"))) inline __m256i Ws32(const unsigned char* p) {
  const __m256i w8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 8));
  const __m256i s9 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 9));
  return _mm256_and_si256(_mm256_cmpeq_epi8(w8, _mm256_set1_epi8('W')),
                          _mm256_cmpeq_epi8(s9, _mm256_set1_epi8('S')));
}

// Sixty-four windows a turn, while all of them end inside the data.
__attribute__((target("avx2"))) std::size_t FindMarkerAvx2(const unsigned char* data,
                                                           std::size_t& w, std::size_t last) {
  for (; w + 63 <= last; w += 64) {
    const __m256i ws = _mm256_or_si256(Ws32(data + w), Ws32(data + w + 32));
    if (_mm256_testz_si256(ws, ws)) continue;
    const std::uint32_t low = Candidates32(data + w);
    const std::uint32_t high = Candidates32(data + w + 32);
    if ((low | high) == 0) continue;
    const std::size_t found = FirstMarkerOf(data, w, low | std::uint64_t{high} << 32);
    if (found != NoMarker) return found;
  }
  return NoMarker;
}
#endif

} // namespace

std::size_t FindMarker(const unsigned char* data, std::size_t size, std::size_t from) {
  if (size < WindowSize || from > size - WindowSize) return NoMarker;
  const std::size_t last = size - WindowSize; // last window start
  std::size_t w = from;
#if defined(SWFPULL_AVX2)
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) {
    if (const std::size_t found = FindMarkerAvx2(data, w, last); found != NoMarker) return found;
  }
#endif
#if defined(__SSE2__)
  if (const std::size_t found = FindMarkerSse2(data, w, last); found != NoMarker) return found;
#endif
  return FindMarkerPlain(data, w, last);
}

namespace {

// Where the file's end lets no L or C have a top byte above this, for a header at `at`:
// the quick checks need L <= fileSize - at (FWS) and 17 + C <= fileSize - at (ZWS).
unsigned char LargestTopByte(std::int64_t at, std::int64_t fileSize) {
  const std::int64_t room = fileSize - at;
  if (room <= 0) return 0;
  return static_cast<unsigned char>(std::min<std::int64_t>(room >> 24, 0xFF));
}

// The header at w, with as many of its bytes as the data holds.
bool Passes(const unsigned char* data, std::size_t size, std::size_t w, std::int64_t offset,
            std::int64_t fileSize) {
  const std::size_t available = std::min(size - w, HeaderBytes);
  return QuickHeaderCheck(data + w, available, offset + static_cast<std::int64_t>(w), fileSize) !=
         MovieKind::None;
}

#if defined(__SSE2__) || defined(SWFPULL_AVX2)
// Tests, in order, the offsets w + i for each bit i set in `mask`.
std::size_t FirstHeaderOf(const unsigned char* data, std::size_t size, std::size_t w,
                          std::uint64_t mask, std::int64_t offset, std::int64_t fileSize) {
  while (mask != 0) {
    const std::size_t candidate = w + static_cast<std::size_t>(__builtin_ctzll(mask));
    if (Passes(data, size, candidate, offset, fileSize)) return candidate;
    mask &= mask - 1;
  }
  return NoHeader;
}
#endif

// The last offsets, and everything on processors without SSE2: memchr finds the next "S"
// that could end a signature.
std::size_t FindHeaderPlain(const unsigned char* data, std::size_t size, std::size_t w,
                            std::size_t last, std::int64_t offset, std::int64_t fileSize) {
  while (w <= last && w + 2 < size) {
    const std::size_t span = std::min(last, size - 3) - w + 1;
    const void* s = std::memchr(data + w + 2, 'S', span);
    if (s == nullptr) return NoHeader;
    w = static_cast<std::size_t>(static_cast<const unsigned char*>(s) - data) - 2;
    if (Passes(data, size, w, offset, fileSize)) return w;
    ++w;
  }
  return NoHeader;
}

#if defined(__SSE2__)
// Unsigned byte comparisons: a >= b and a <= b, lane by lane.
inline __m128i Byte16(int value) {
  return _mm_set1_epi8(static_cast<char>(value));
}
inline __m128i AtLeast16(__m128i a, __m128i b) {
  return _mm_cmpeq_epi8(_mm_max_epu8(a, b), a);
}
inline __m128i AtMost16(__m128i a, __m128i b) {
  return _mm_cmpeq_epi8(_mm_min_epu8(a, b), a);
}

// One bit for each of the sixteen offsets from p on whose bytes 1 and 2 are "WS". Reads
// bytes p + 1 to p + 17.
inline unsigned SignatureEnds16(const unsigned char* p) {
  const auto load = [p](int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  return static_cast<unsigned>(_mm_movemask_epi8(
      _mm_and_si128(_mm_cmpeq_epi8(load(1), Byte16('W')), _mm_cmpeq_epi8(load(2), Byte16('S')))));
}

// Of the sixteen offsets from p whose bits are set in `ws`, those whose header passes the
// vector checks: first the fields that rule out every kind at once (an L or a C too large
// for the file, no zlib header), then each kind's checks where its signature stands.
// Reads bytes p to p + 32; `top` is the largest top byte an L or C may have there.
inline unsigned Headers16(const unsigned char* p, unsigned ws, unsigned char top) {
  const auto load = [p](int at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
  };
  const auto bits = [](__m128i lanes) { return static_cast<unsigned>(_mm_movemask_epi8(lanes)); };
  const __m128i topByte = Byte16(top);
  const __m128i fwsTop = load(7), zwsTop = load(11);
  const __m128i zlibHeader = _mm_cmpeq_epi8(_mm_and_si128(load(8), Byte16(0x8F)), Byte16(0x08));
  // An FWS length or a ZWS one that fits, or a zlib header: the smaller top byte tells
  // both lengths at once.
  ws &= bits(_mm_or_si128(AtMost16(_mm_min_epu8(fwsTop, zwsTop), topByte), zlibHeader));
  if (ws == 0) return 0;
  const __m128i fwsLength = AtMost16(fwsTop, topByte);
  const __m128i zwsLength = AtMost16(zwsTop, topByte);
  const __m128i b0 = load(0);
  const unsigned f = ws & bits(_mm_cmpeq_epi8(b0, Byte16('F')));
  const unsigned c = ws & bits(_mm_cmpeq_epi8(b0, Byte16('C')));
  const unsigned z = ws & bits(_mm_cmpeq_epi8(b0, Byte16('Z')));
  if ((f | c | z) == 0) return 0;
  const __m128i version = load(3);
  unsigned pass = 0;
  if (f != 0) pass |= f & bits(_mm_and_si128(AtLeast16(version, Byte16(1)), fwsLength));
  if (c != 0) pass |= c & bits(_mm_and_si128(AtLeast16(version, Byte16(1)), zlibHeader));
  if (z != 0)
    pass |= z & bits(_mm_and_si128(_mm_and_si128(AtLeast16(version, Byte16(1)), zwsLength),
                                   _mm_and_si128(AtMost16(load(12), Byte16(224)),
                                                 _mm_cmpeq_epi8(load(17), _mm_setzero_si128()))));
  return pass;
}

// Thirty-two offsets a turn, while all their header bytes lie inside the data.
std::size_t FindHeaderSse2(const unsigned char* data, std::size_t size, std::size_t& w,
                           std::size_t last, std::int64_t offset, std::int64_t fileSize,
                           unsigned char top) {
  for (; w + 31 <= last && w + 32 + HeaderBytes <= size; w += 32) {
    unsigned low = SignatureEnds16(data + w);
    unsigned high = SignatureEnds16(data + w + 16);
    if ((low | high) == 0) continue;
    if (low != 0) low = Headers16(data + w, low, top);
    if (high != 0) high = Headers16(data + w + 16, high, top);
    if ((low | high) == 0) continue;
    const std::size_t found =
        FirstHeaderOf(data, size, w, low | std::uint64_t{high} << 16, offset, fileSize);
    if (found != NoHeader) return found;
  }
  return NoHeader;
}
#endif

#if defined(SWFPULL_AVX2)
__attribute__((target("avx2"))) inline __m256i Byte32(int value) {
  return _mm256_set1_epi8(static_cast<char>(value));
}
__attribute__((target("avx2"))) inline __m256i AtLeast32(__m256i a, __m256i b) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(a, b), a);
}
__attribute__((target("avx2"))) inline __m256i AtMost32(__m256i a, __m256i b) {
  return _mm256_cmpeq_epi8(_mm256_min_epu8(a, b), a);
}

__attribute__((target("avx2"))) inline std::uint32_t Bits32(__m256i lanes) {
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(lanes));
}

// The bytes the AVX2 search compares with, set out once for a search.
struct Lanes32 {
  __m256i W, S, F, C, Z, ZlibBits, Deflate, V1, LargestProperties, Top;
};

#define SWFPULL_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

// As SignatureEnds16, for thirty-two offsets. Reads bytes p + 1 to p + 33.
SWFPULL_AVX2_INLINE std::uint32_t SignatureEnds32(const unsigned char* p, const Lanes32& k) {
  const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
  const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
  return Bits32(_mm256_and_si256(_mm256_cmpeq_epi8(w, k.W), _mm256_cmpeq_epi8(s, k.S)));
}

// As Headers16, for thirty-two offsets. Reads bytes p to p + 48.
SWFPULL_AVX2_INLINE std::uint32_t Headers32(const unsigned char* p, std::uint32_t ws,
                                            const Lanes32& k) {
  const auto load = [p](int at) __attribute__((target("avx2"))) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
  };
  const __m256i fwsTop = load(7), zwsTop = load(11);
  const __m256i zlibHeader = _mm256_cmpeq_epi8(_mm256_and_si256(load(8), k.ZlibBits), k.Deflate);
  // An FWS length or a ZWS one that fits, or a zlib header: the smaller top byte tells
  // both lengths at once.
  ws &= Bits32(_mm256_or_si256(AtMost32(_mm256_min_epu8(fwsTop, zwsTop), k.Top), zlibHeader));
  if (ws == 0) return 0;
  const __m256i b0 = load(0);
  const std::uint32_t f = ws & Bits32(_mm256_cmpeq_epi8(b0, k.F));
  const std::uint32_t c = ws & Bits32(_mm256_cmpeq_epi8(b0, k.C));
  const std::uint32_t z = ws & Bits32(_mm256_cmpeq_epi8(b0, k.Z));
  if ((f | c | z) == 0) return 0;
  const __m256i version = load(3);
  std::uint32_t pass = 0;
  if (f != 0)
    pass |= f & Bits32(_mm256_and_si256(AtLeast32(version, k.V1), AtMost32(fwsTop, k.Top)));
  if (c != 0) pass |= c & Bits32(_mm256_and_si256(AtLeast32(version, k.V1), zlibHeader));
  if (z != 0)
    pass |= z & Bits32(_mm256_and_si256(
                    _mm256_and_si256(AtLeast32(version, k.V1), AtMost32(zwsTop, k.Top)),
                    _mm256_and_si256(AtMost32(load(12), k.LargestProperties),
                                     _mm256_cmpeq_epi8(load(17), _mm256_setzero_si256()))));
  return pass;
}

// Sixty-four offsets a turn, while all their header bytes lie inside the data.
__attribute__((target("avx2"))) std::size_t
FindHeaderAvx2(const unsigned char* data, std::size_t size, std::size_t& w, std::size_t last,
               std::int64_t offset, std::int64_t fileSize, unsigned char top) {
  const Lanes32 k = {Byte32('W'),  Byte32('S'),  Byte32('F'), Byte32('C'), Byte32('Z'),
                     Byte32(0x8F), Byte32(0x08), Byte32(1),   Byte32(224), Byte32(top)};
  for (; w + 63 <= last && w + 64 + HeaderBytes <= size; w += 64) {
    std::uint32_t low = SignatureEnds32(data + w, k);
    std::uint32_t high = SignatureEnds32(data + w + 32, k);
    if ((low | high) == 0) continue;
    if (low != 0) low = Headers32(data + w, low, k);
    if (high != 0) high = Headers32(data + w + 32, high, k);
    if ((low | high) == 0) continue;
    const std::size_t found =
        FirstHeaderOf(data, size, w, low | std::uint64_t{high} << 32, offset, fileSize);
    if (found != NoHeader) return found;
  }
  return NoHeader;
}
#endif

#if defined(SWFPULL_AVX2)
// Where the processor has AVX-512 (its byte instructions), the header search takes 256
// offsets a turn, with masks that need no movemask, and asks each line of 64 bytes one
// question: which of its bytes are an "S" right after a "W"? The line is compared with
// "S" where it starts on a multiple of 64 in memory (the offsets before the first such
// line take a turn of their own), and the 64 bytes one before it with "W", masked by the
// first compare: one load of the two spans two cache lines, where the narrower searches
// load both bytes of the signature's end across lines. In data with no "WS" (zero bytes,
// random ones) that is all a turn does, and the four lines of a turn share one test and
// one branch. Searching a data file of 512 MiB in the page cache, it takes a third less
// time than two loads across lines did, about an eighth of the time the system takes to
// copy the file into the block buffer. A line that has one goes through the vector checks
// of Headers64 in the loop: in data where nearly every line does ("FWS" repeated), a call
// for them costs a tenth more time.
#define SWFPULL_AVX512 __attribute__((target("avx512f,avx512bw")))
#define SWFPULL_AVX512_INLINE __attribute__((target("avx512f,avx512bw"), always_inline)) inline

struct Lanes64 {
  __m512i F, C, Z, ZlibBits, Deflate, V1, LargestProperties, Top;
};

SWFPULL_AVX512_INLINE __m512i Byte64(int value) {
  return _mm512_set1_epi8(static_cast<char>(value));
}
SWFPULL_AVX512_INLINE __m512i Load64(const unsigned char* p) {
  return _mm512_loadu_si512(static_cast<const void*>(p));
}

// One bit for each of the sixty-four bytes from p on that is an "S" right after a "W":
// bit i stands for the signature that ends at p[i], so for the header at p + i - 2.
// Reads bytes p - 1 to p + 63.
SWFPULL_AVX512_INLINE __mmask64 SignatureEnds64(const unsigned char* p, __m512i w, __m512i s) {
  return _mm512_mask_cmpeq_epi8_mask(_mm512_cmpeq_epi8_mask(Load64(p - 1), w), Load64(p), s);
}

// As Headers32, for sixty-four offsets. Reads bytes p to p + 81.
SWFPULL_AVX512_INLINE std::uint64_t Headers64(const unsigned char* p, std::uint64_t ws,
                                              const Lanes64& k) {
  const __m512i fwsTop = Load64(p + 7), zwsTop = Load64(p + 11);
  const std::uint64_t zlibHeader =
      _mm512_cmpeq_epi8_mask(_mm512_and_si512(Load64(p + 8), k.ZlibBits), k.Deflate);
  // An FWS length or a ZWS one that fits, or a zlib header: the smaller top byte tells
  // both lengths at once.
  ws &= _mm512_cmple_epu8_mask(_mm512_min_epu8(fwsTop, zwsTop), k.Top) | zlibHeader;
  if (ws == 0) return 0;
  const __m512i b0 = Load64(p);
  const std::uint64_t f = ws & _mm512_cmpeq_epi8_mask(b0, k.F);
  const std::uint64_t c = ws & _mm512_cmpeq_epi8_mask(b0, k.C);
  const std::uint64_t z = ws & _mm512_cmpeq_epi8_mask(b0, k.Z);
  if ((f | c | z) == 0) return 0;
  const __m512i version = Load64(p + 3);
  std::uint64_t pass = 0;
  if (f != 0)
    pass |= f & _mm512_cmpge_epu8_mask(version, k.V1) & _mm512_cmple_epu8_mask(fwsTop, k.Top);
  if (c != 0) pass |= c & _mm512_cmpge_epu8_mask(version, k.V1) & zlibHeader;
  if (z != 0)
    pass |= z & _mm512_cmpge_epu8_mask(version, k.V1) & _mm512_cmple_epu8_mask(zwsTop, k.Top) &
            _mm512_cmple_epu8_mask(Load64(p + 12), k.LargestProperties) &
            _mm512_cmpeq_epi8_mask(Load64(p + 17), _mm512_setzero_si512());
  return pass;
}

// Of the offsets at + i for the bits i of `ends` (signatures whose "WS" stands there), the
// first whose header passes the checks, or NoHeader.
SWFPULL_AVX512_INLINE std::size_t FirstHeaderOf64(const unsigned char* data, std::size_t size,
                                                  std::size_t at, std::uint64_t ends,
                                                  std::int64_t offset, std::int64_t fileSize,
                                                  const Lanes64& k) {
  if (ends != 0) ends = Headers64(data + at, ends, k);
  return ends == 0 ? NoHeader : FirstHeaderOf(data, size, at, ends, offset, fileSize);
}

// 256 offsets a turn, while all their header bytes lie inside the data; before them, the
// offsets up to the first line that starts on a multiple of 64, when they are as well.
SWFPULL_AVX512 std::size_t FindHeaderAvx512(const unsigned char* data, std::size_t size,
                                            std::size_t& w, std::size_t last, std::int64_t offset,
                                            std::int64_t fileSize, unsigned char top) {
  const __m512i wLanes = Byte64('W'), sLanes = Byte64('S');
  const Lanes64 k = {Byte64('F'),  Byte64('C'), Byte64('Z'), Byte64(0x8F),
                     Byte64(0x08), Byte64(1),   Byte64(224), Byte64(top)};
  std::size_t at = w;
  if (at + 255 > last || at + 256 + HeaderBytes > size) return NoHeader;
  if (const std::size_t skew = reinterpret_cast<std::uintptr_t>(data + at + 2) % 64; skew != 0) {
    const std::size_t head = 64 - skew; // offsets before the first whole line
    const std::uint64_t ends =
        SignatureEnds64(data + at + 2, wLanes, sLanes) & ((std::uint64_t{1} << head) - 1);
    if (const std::size_t found = FirstHeaderOf64(data, size, at, ends, offset, fileSize, k);
        found != NoHeader)
      return found;
    at += head;
  }
  for (; at + 255 <= last && at + 256 + HeaderBytes <= size; at += 256) {
    const __mmask64 a = SignatureEnds64(data + at + 2, wLanes, sLanes);
    const __mmask64 b = SignatureEnds64(data + at + 66, wLanes, sLanes);
    const __mmask64 c = SignatureEnds64(data + at + 130, wLanes, sLanes);
    const __mmask64 d = SignatureEnds64(data + at + 194, wLanes, sLanes);
    if (_kortestz_mask64_u8(_kor_mask64(a, b), _kor_mask64(c, d))) continue;
    std::size_t found = FirstHeaderOf64(data, size, at, a, offset, fileSize, k);
    if (found == NoHeader) found = FirstHeaderOf64(data, size, at + 64, b, offset, fileSize, k);
    if (found == NoHeader) found = FirstHeaderOf64(data, size, at + 128, c, offset, fileSize, k);
    if (found == NoHeader) found = FirstHeaderOf64(data, size, at + 192, d, offset, fileSize, k);
    if (found != NoHeader) return found;
  }
  w = at;
  return NoHeader;
}
#endif

} // namespace

std::size_t FindMovieHeader(const unsigned char* data, std::size_t size, std::size_t from,
                            std::size_t last, std::int64_t offset, std::int64_t fileSize) {
  if (from > last || from >= size) return NoHeader;
  std::size_t w = from;
  // The top byte an L or C may have at the first offset holds for all later ones.
  [[maybe_unused]] const unsigned char top =
      LargestTopByte(offset + static_cast<std::int64_t>(from), fileSize);
#if defined(SWFPULL_AVX2)
  static const bool hasAvx512 = __builtin_cpu_supports("avx512bw");
  if (hasAvx512) {
    if (const std::size_t found = FindHeaderAvx512(data, size, w, last, offset, fileSize, top);
        found != NoHeader)
      return found;
  }
  static const bool hasAvx2 = __builtin_cpu_supports("avx2");
  if (hasAvx2) {
    if (const std::size_t found = FindHeaderAvx2(data, size, w, last, offset, fileSize, top);
        found != NoHeader)
      return found;
  }
#endif
#if defined(__SSE2__)
  if (const std::size_t found = FindHeaderSse2(data, size, w, last, offset, fileSize, top);
      found != NoHeader)
    return found;
#endif
  return FindHeaderPlain(data, size, w, last, offset, fileSize);
}
