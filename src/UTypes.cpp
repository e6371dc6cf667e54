#include "UTypes.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// AVX2 doubles the scan's width where the processor has it (checked at run time, so the
// one program runs on every x86-64). Not on Windows: GCC there does not align the stack
// to the 32 bytes an AVX2 value may need when it is spilled.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
#define SWFPULL_AVX2 1
#include <immintrin.h>
#endif

RunState State;

namespace {

const char LineEnd[] = "\r\n";

// Writes every byte to the report; a failure drops this line and nothing more.
void ReportWrite(const std::string& line) {
  std::size_t offset = 0;
  while (offset < line.size()) {
    std::size_t done = 0;
    if (Sys().FileWrite(State.ReportFile, line.data() + offset, line.size() - offset, done) != 0 ||
        done == 0)
      return;
    offset += done;
  }
}

} // namespace

void WriteLog(const std::string& message) {
  const std::string line = message + LineEnd;
  Sys().ConsoleWrite(line.data(), line.size());
  if (State.ReportOK) ReportWrite(line);
}

void RaiseError(const std::string& message) {
  WriteLog("-- Error: " + message + LineEnd);
  throw Exception(message);
}

void CreateReport() {
  State.ReportOK = true;
  if (Sys().ReportCreate(State.ReportFile) != 0) State.ReportOK = false;
}

void CloseReport() {
  if (!State.ReportOK) return;
  Sys().FileClose(State.ReportFile);
}

std::string Decimal(std::int64_t value) {
  return std::to_string(value);
}

bool IsMovieMarker(const unsigned char* window) {
  static const unsigned char Marker[WindowSize] = {0, 0, 0, 0, 0, 0, 0, 'F', 'W', 'S'};
  return std::memcmp(window, Marker, WindowSize) == 0;
}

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
