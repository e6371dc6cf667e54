#include "UTypes.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

std::size_t FindMarker(const unsigned char* data, std::size_t size, std::size_t from) {
  if (size < WindowSize || from > size - WindowSize) return NoMarker;
  const std::size_t last = size - WindowSize; // last window start
  std::size_t w = from;
#if defined(__SSE2__)
  // Sixteen windows at a time: their last zero byte and "FWS" are compared at once,
  // and only the windows that pass are tested whole. Every load stays inside the data.
  const __m128i zero = _mm_setzero_si128();
  const __m128i f = _mm_set1_epi8('F');
  const __m128i W = _mm_set1_epi8('W');
  const __m128i s = _mm_set1_epi8('S');
  while (w + 15 <= last) {
    const unsigned char* p = data + w + 6;
    const __m128i z6 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
    const __m128i f7 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1)), f);
    const __m128i w8 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2)), W);
    const __m128i s9 = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3)), s);
    unsigned mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(z6, f7), _mm_and_si128(w8, s9))));
    while (mask != 0) {
      const std::size_t candidate = w + static_cast<std::size_t>(__builtin_ctz(mask));
      if (IsMovieMarker(data + candidate)) return candidate;
      mask &= mask - 1;
    }
    w += 16;
  }
#endif
  for (; w <= last; ++w) {
    if (data[w + 9] == 'S' && IsMovieMarker(data + w)) return w;
  }
  return NoMarker;
}
