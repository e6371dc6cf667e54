// The ZWS check and the LZMA decoder behind it, against the LZMA SDK's one-call decoder
// given the whole data at once: the same verdict and length for the movie, the same bytes
// from the decoder fed in pieces of any size, and a budget charged to the unit (a whole
// movie costs the bytes the reference needed plus one unit per sixteen decoded; any check
// is found with the budget it cost and is out of budget with one unit less).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lzma_sdk.h"
#include "lzma.h"
#include "movie.h"
#include "support/movies.h"

namespace {

// The most the reference decodes: a movie that says it holds more is compared only in
// what it must not do (crash, or be found whole with less data than the reference saw).
constexpr std::uint64_t Bound = 1u << 20;

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "mismatch: %s\n", what);
  std::abort();
}

struct Reference {
  bool Known = true; // false: more bytes expected than the bound lets decode
  bool Valid = false;
  bool Broken = false; // the data is no LZMA stream: the decoder meets an error
  std::uint64_t Fed = 0;
  // What the data gives, up to L - 8 (and the bound). Before an error, the bytes of the
  // symbols decoded in the SDK's last call are not given: a decoder fed in other pieces
  // may give more of them.
  std::string Bytes;
};

Reference Decode(const std::string& movie) {
  Reference r;
  const auto* p = reinterpret_cast<const unsigned char*>(movie.data());
  const std::uint64_t expected = Le32(p + 4) - 8;
  if (p[12] % 9 + p[12] / 9 % 5 > 4) return r;
  static std::vector<unsigned char> out(Bound);
  SizeT outSize = std::min(expected, Bound), inSize = Le32(p + 8);
  ELzmaStatus status;
  ISzAlloc alloc = {[](void*, std::size_t size) { return std::malloc(size); },
                    [](void*, void* address) { std::free(address); }};
  const SRes result = LzmaDecode(out.data(), &outSize, p + 17, &inSize, p + 12, LZMA_PROPS_SIZE,
                                 LZMA_FINISH_ANY, &status, &alloc);
  r.Bytes.assign(reinterpret_cast<const char*>(out.data()), outSize);
  r.Broken = result == SZ_ERROR_DATA;
  r.Fed = inSize;
  if (result == SZ_OK && outSize == std::min(expected, Bound)) {
    r.Known = expected <= Bound;
    r.Valid = r.Known;
  }
  return r;
}

// The check of `movie` at 0 with `units` to spend, seen `piece` bytes at a time.
struct Checked {
  MovieCheck Check;
  std::uint64_t Cost = 0;
};
Checked CheckWith(MovieChecker& checker, const std::string& movie, std::size_t piece,
                  std::uint64_t units) {
  StringSource source(movie, piece);
  ValidationBudget budget(units);
  const MovieCheck check = checker.Check(source, 0, source.Size(), budget);
  return {check, units - budget.Left()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 8 || size > 8192) return 0;
  // Byte 0: the view size and the decoder's input piece; byte 1: its output piece. Byte 2:
  // bit 0 compresses the rest with the SDK's encoder (bit 1: with an end marker; bits 2-4:
  // lc, bit 5: lp 1), else the rest is the LZMA data as is, its properties from bytes 3-7.
  // Byte 3 moves L (-4 to 3) and byte 4 cuts C (0 to 3 bytes) after the encoder.
  const std::size_t piece = 1 + bytes[0] % 64;
  const std::size_t outPiece = 1 + bytes[1] * 37 % 5000;
  std::string rest(reinterpret_cast<const char*>(bytes) + 8, size - 8);
  std::string movie;
  if ((bytes[2] & 1) != 0) {
    LzmaSettings settings;
    settings.EndMark = (bytes[2] & 2) != 0;
    settings.Lc = (bytes[2] >> 2) % 8;
    settings.Lp = (bytes[2] >> 5) & 1;
    settings.Dictionary = 4096;
    const std::string stream = LzmaCompress(rest, settings);
    const auto length = static_cast<std::uint32_t>(rest.size() + 8 + bytes[3] % 8 - 4);
    const auto data = static_cast<std::uint32_t>(stream.size() - 5 - bytes[4] % 4);
    movie = "ZWS\x0D" + Le32Bytes(length) + Le32Bytes(data) + stream;
  } else {
    movie = "ZWS\x0D" + Le32Bytes(static_cast<std::uint32_t>(Le32(bytes + 3) % (1u << 21))) +
            Le32Bytes(static_cast<std::uint32_t>(rest.size())) +
            std::string(reinterpret_cast<const char*>(bytes) + 3, 5) + rest;
  }
  movie += "trailing";
  if (QuickHeaderCheck(reinterpret_cast<const unsigned char*>(movie.data()), HeaderBytes, 0,
                       static_cast<std::int64_t>(movie.size())) != MovieKind::Zws)
    return 0;

  const Reference want = Decode(movie);
  MovieChecker checker;
  const Checked got = CheckWith(checker, movie, piece, ~std::uint64_t{0} >> 1);
  const std::uint64_t expected = Le32(reinterpret_cast<const unsigned char*>(movie.data()) + 4) - 8;
  if (want.Known) {
    if ((got.Check.State == CheckState::Valid) != want.Valid) Mismatch("validity");
    if (want.Valid &&
        got.Check.Length !=
            17 + std::int64_t{Le32(reinterpret_cast<const unsigned char*>(movie.data()) + 8)})
      Mismatch("length");
    if (want.Valid && got.Cost != want.Fed + expected / 16) Mismatch("cost of a whole movie");
  }
  // The same outcome with exactly the units it cost, and out of budget with one less.
  if (CheckWith(checker, movie, piece, got.Cost).Check.State != got.Check.State)
    Mismatch("the budget it cost");
  if (got.Cost > 0) {
    const Checked less = CheckWith(checker, movie, piece, got.Cost - 1);
    if (less.Check.State != CheckState::OutOfBudget || less.Cost != got.Cost - 1)
      Mismatch("one unit less");
  }

  // The decoder fed in pieces gives the reference's bytes.
  LzmaDecoder decoder;
  const auto* p = reinterpret_cast<const unsigned char*>(movie.data());
  if (decoder.Start(p + 12, std::min(expected, Bound))) {
    std::string out(outPiece, '\0'), given;
    std::size_t at = 17;
    const std::size_t end = 17 + Le32(p + 8);
    for (;;) {
      std::size_t consumed = 0, produced = 0;
      const BodyDecoder::Status status =
          decoder.Decode(p + at, std::min(piece, end - at), consumed,
                         reinterpret_cast<unsigned char*>(out.data()), out.size(), produced);
      at += consumed;
      given.append(out, 0, produced);
      if (status != BodyDecoder::Status::Going || (consumed == 0 && produced == 0)) break;
    }
    if (!want.Broken ? given != want.Bytes
                     : given.compare(0, std::min(given.size(), want.Bytes.size()), want.Bytes, 0,
                                     std::min(given.size(), want.Bytes.size())) != 0)
      Mismatch("decoded bytes");
  } else if (p[12] % 9 + p[12] / 9 % 5 <= 4) {
    Mismatch("start");
  }
  return 0;
}
