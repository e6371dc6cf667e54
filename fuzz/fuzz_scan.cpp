// The marker searches against the literal ten-byte window: FindMarker on any buffer from
// any start offset; LocateMovies' block-wise marker scan of a file, with any block size,
// for the first window that holds the marker while the window starts below the size minus
// 10, and what it tells of the movie there; and the marker at a given location. And the
// header search against the quick checks made at every offset in turn: FindMovieHeader
// from any start, on data at any place against the 64-byte lines of memory, at the file's
// end or before it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <unistd.h>

#include "UTypes.h"
#include "bytefile.h"
#include "locate.h"
#include "movie.h"
#include "scan.h"
#include "search.h"

namespace {

bool MarkerAt(const std::vector<unsigned char>& data, std::size_t w) {
  for (std::size_t i = 0; i < 7; ++i)
    if (data[w + i] != 0) return false;
  return data[w + 7] == 'F' && data[w + 8] == 'W' && data[w + 9] == 'S';
}

[[noreturn]] void Mismatch(const char* what, std::size_t size) {
  std::fprintf(stderr, "mismatch (%s) on %zu bytes\n", what, size);
  std::abort();
}

// What a search told as it went.
class Recorder : public ExtractEvents {
public:
  int Looks = 0;
  std::vector<std::int64_t> Offsets; // of the movies found, with their kind and version
  std::vector<MovieKind> Kinds;
  std::vector<int> Versions;
  std::int64_t LastRead = 0;
  bool ReadBackwards = false;

  void Looking() override { ++Looks; }
  void Found(std::int64_t offset, MovieKind kind, int version) override {
    Offsets.push_back(offset);
    Kinds.push_back(kind);
    Versions.push_back(version);
  }
  void Reading(std::int64_t offset) override {
    if (offset < LastRead) ReadBackwards = true;
    LastRead = offset;
  }
};

// The file the scan reads, in a folder of its own (in memory where the system has one).
char Folder[4096];
char Input[4200];

void RemoveInput() {
  unlink(Input);
  rmdir(Folder);
}

const char* InputPath() {
  if (Input[0] == '\0') {
    // SWFPULL_FUZZ_TMP names the place; a crash leaves the folder there.
    const char* place = std::getenv("SWFPULL_FUZZ_TMP");
    if (place == nullptr) place = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::snprintf(Folder, sizeof Folder, "%s/swfpull-fuzz-XXXXXX", place);
    if (mkdtemp(Folder) == nullptr) std::abort();
    std::snprintf(Input, sizeof Input, "%s/input.exe", Folder);
    std::atexit(RemoveInput);
  }
  return Input;
}

// LocateMovies on the input file as `options` ask: what it came to, the movies it gave
// the sink, and what it told.
struct Scanned {
  Located Result;
  std::vector<FoundMovie> Movies;
  Recorder Told;
};
Scanned Locate(const ExtractOptions& options) {
  Scanned search;
  ByteFile input;
  input.Bind(InputPath());
  input.OpenRead();
  search.Result = LocateMovies(options, input, Container::Data, search.Told,
                               [&search](const FoundMovie& movie) {
                                 search.Movies.push_back(movie);
                                 return true;
                               });
  input.Close();
  return search;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  // Byte 0: bit 0 maps the data onto zeros and "FWS", so that near-markers abound; bit 1
  // puts the data before the file's end for the header search, bits 2 to 7 give the
  // data's place past a multiple of 64 in memory. Byte 1: the scan's block size. Byte 2:
  // FindMarker's start offset, the header search's, and the location whose marker is
  // looked at.
  const bool dense = (bytes[0] & 1) != 0;
  const std::size_t blockSize = 1 + bytes[1] % 80;
  std::vector<unsigned char> data(bytes + 3, bytes + size);
  if (dense) {
    static const unsigned char Alphabet[8] = {0, 0, 0, 0, 0, 'F', 'W', 'S'};
    for (unsigned char& b : data)
      b = Alphabet[b & 7];
  }
  const std::size_t n = data.size();

  // FindMarker from every kind of start, the last window included.
  const std::size_t from = bytes[2];
  std::size_t want = NoMarker;
  for (std::size_t w = from; w + 10 <= n; ++w) {
    if (MarkerAt(data, w)) {
      want = w;
      break;
    }
  }
  if (FindMarker(data.data(), n, from) != want) Mismatch("FindMarker", n);

  // FindMovieHeader: where the data ends the file, every offset to the last; else the
  // offsets whose header the data holds whole, in a file with room for any length.
  const bool atFileEnd = (bytes[0] & 2) == 0;
  if (atFileEnd || n >= HeaderBytes) {
    const std::size_t last = atFileEnd ? (n == 0 ? 0 : n - 1) : n - HeaderBytes;
    const auto fileSize = static_cast<std::int64_t>(n) + (atFileEnd ? 0 : 0x7FFFFFFF);
    std::size_t header = NoHeader;
    for (std::size_t w = from; w <= last && w < n; ++w) {
      if (QuickHeaderCheck(data.data() + w, std::min(n - w, HeaderBytes),
                           static_cast<std::int64_t>(w), fileSize) != MovieKind::None) {
        header = w;
        break;
      }
    }
    // Exactly as many bytes as the data from the place on, so that a read past them is
    // caught.
    const std::size_t place = bytes[0] >> 2;
    auto* memory = static_cast<unsigned char*>(::operator new (place + n, std::align_val_t{64}));
    std::copy(data.begin(), data.end(), memory + place);
    const std::size_t found = FindMovieHeader(memory + place, n, from, last, 0, fileSize);
    ::operator delete (memory, std::align_val_t{64});
    if (found != header) Mismatch("FindMovieHeader", n);
  }

  std::FILE* file = std::fopen(InputPath(), "wb");
  if (file == nullptr || std::fwrite(data.data(), 1, n, file) != n || std::fclose(file) != 0)
    std::abort();

  // The scan of the file: windows 0, 1, 2 ... while the window starts below size - 10.
  std::int64_t first = -1;
  for (std::size_t w = 0; w + 10 < n; ++w) {
    if (MarkerAt(data, w)) {
      first = static_cast<std::int64_t>(w);
      break;
    }
  }
  ScanBlockSize = blockSize;
  ExtractOptions options;
  options.How = Search::Marker;
  const Scanned scan = Locate(options);
  if (scan.Told.Looks != 1 || scan.Told.ReadBackwards ||
      scan.Told.LastRead > static_cast<std::int64_t>(n))
    Mismatch("scan events", n);
  if (first < 0) {
    if (scan.Result.Movies != 0 || scan.Result.Why != Reason::NotFound || !scan.Movies.empty() ||
        !scan.Told.Offsets.empty())
      Mismatch("scan found a marker", n);
  } else {
    const std::int64_t fws = first + 7;
    // The window ends before the file's last byte: the version is always there.
    const int version = data[static_cast<std::size_t>(first) + 10];
    if (scan.Result.Movies != 1 || scan.Result.Why != Reason::None || scan.Movies.size() != 1)
      Mismatch("scan found no marker", n);
    const FoundMovie& movie = scan.Movies[0];
    if (movie.Offset != fws || movie.Kind != MovieKind::None || movie.Version != version ||
        !movie.ToEnd || movie.Named || movie.Why != Damage::None)
      Mismatch("scan's movie", n);
    if (scan.Told.Offsets != std::vector<std::int64_t>{fws} ||
        scan.Told.Kinds != std::vector<MovieKind>{MovieKind::None} ||
        scan.Told.Versions != std::vector<int>{version})
      Mismatch("scan's line", n);
  }

  // The marker at a given location: its window starts seven bytes before it; a window
  // that the file does not hold is unreadable.
  options.How = Search::Location;
  options.Location = bytes[2];
  const Scanned at = Locate(options);
  const std::int64_t start = options.Location - 7;
  const bool held = start >= 0 && static_cast<std::size_t>(start) + 10 <= n;
  const bool marked = held && MarkerAt(data, static_cast<std::size_t>(start));
  if (!held     ? at.Result.Why != Reason::Unreadable || !at.Movies.empty()
      : !marked ? at.Result.Why != Reason::NoMarkerAt || !at.Movies.empty()
                : at.Result.Why != Reason::None || at.Movies.size() != 1)
    Mismatch("location", n);
  if (marked) {
    const auto after = static_cast<std::size_t>(start) + 10;
    const FoundMovie& movie = at.Movies[0];
    if (movie.Offset != options.Location || !movie.ToEnd ||
        movie.Version != (after < n ? data[after] : -1))
      Mismatch("location's movie", n);
  }
  if (at.Told.Looks != 0 || !at.Told.Offsets.empty()) Mismatch("a location is no search", n);
  return 0;
}
