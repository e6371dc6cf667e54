// The marker search against the literal ten-byte window loop: FindMarker on any buffer
// from any start offset, and LocateMovie's block-wise scan of a file with any block size.
// And the header search against the quick checks made at every offset in turn:
// FindMovieHeader from any start, on data at any place against the 64-byte lines of
// memory, at the file's end or before it.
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
#include "extract.h"
#include "folder_run.h"
#include "movie.h"
#include "scan.h"
#include "support/delegating_platform.h"

namespace {

class ConsolePlatform : public DelegatingPlatform {
public:
  std::string Console;
  bool ConsoleWrite(const char* data, std::size_t size) override {
    Console.append(data, size);
    return true;
  }
};

bool MarkerAt(const std::vector<unsigned char>& data, std::size_t w) {
  for (std::size_t i = 0; i < 7; ++i)
    if (data[w + i] != 0) return false;
  return data[w + 7] == 'F' && data[w + 8] == 'W' && data[w + 9] == 'S';
}

[[noreturn]] void Mismatch(const char* what, std::size_t size) {
  std::fprintf(stderr, "mismatch (%s) on %zu bytes\n", what, size);
  std::abort();
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3) return 0;
  // Byte 0: bit 0 maps the data onto zeros and "FWS", so that near-markers abound; bit 1
  // puts the data before the file's end for the header search, bits 2 to 7 give the
  // data's place past a multiple of 64 in memory. Byte 1: the scan's block size. Byte 2:
  // the start offset of FindMarker and of the header search.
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

  // The scan of a file: windows 0, 1, 2 ... while the window starts below size - 10.
  std::int64_t first = -1;
  for (std::size_t w = 0; w + 10 < n; ++w) {
    if (MarkerAt(data, w)) {
      first = static_cast<std::int64_t>(w);
      break;
    }
  }
  std::FILE* file = std::fopen(InputPath(), "wb");
  if (file == nullptr || std::fwrite(data.data(), 1, n, file) != n || std::fclose(file) != 0)
    std::abort();

  static ConsolePlatform platform{};
  static ScopedPlatform scope(platform);
  platform.Console.clear();
  ScanBlockSize = blockSize;
  RunState state;
  state.Location = -1;
  ExtractOptions options;
  options.How = Search::Marker;
  ByteFile input;
  input.Bind(InputPath());
  input.OpenRead();
  FolderRunPrinter events(state, options.How);
  ExtractResult result;
  const bool raised = LocateMovie(options, input, events, result).Offset < 0;
  if (raised) LogOutcome(state, result, options.How);
  FlushLog(state);
  input.Close();

  const std::string expected =
      ">> Looking for SWF data...\r\n" +
      (first < 0 ? std::string("-- Error: SWF data not found!\r\n\r\n")
                 : ">> SWF data found at " + std::to_string(first + 7) + "\r\n");
  if (platform.Console != expected) Mismatch("scan lines", n);
  if (raised != (first < 0)) Mismatch("scan result", n);
  if (first >= 0 && state.Location != first + 7) Mismatch("scan location", n);
  return 0;
}
