// The movie checks against a plain reference: at every offset of any data, the header
// search and MovieChecker (fed through views of any size) agree with a check written
// straight from the format's rules over the bytes in memory (for ZWS, the LZMA SDK's
// one-call decoder over the whole data at once). And the description of the data read as
// a movie: fewer body bytes never give a value that more bytes contradict.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <zlib.h>

#include "lzma_sdk.h"
#include "describe.h"
#include "movie.h"
#include "scan.h"
#include "support/movies.h"

namespace {

std::uint32_t U16(const std::string& d, std::size_t at) {
  return static_cast<unsigned char>(d[at]) | static_cast<unsigned char>(d[at + 1]) << 8;
}
std::uint32_t U32(const std::string& d, std::size_t at) {
  return U16(d, at) | U16(d, at + 2) << 16;
}

// Whether a whole movie begins at `at`, and its length.
struct Answer {
  bool valid = false;
  std::int64_t length = 0;
};

Answer ReferenceFws(const std::string& d, std::size_t at, std::uint64_t length) {
  if (length > d.size() - at) return {};
  const std::uint64_t rect = (5 + 4 * (static_cast<unsigned char>(d[at + 8]) >> 3) + 7) / 8;
  std::uint64_t p = 8 + rect + 4;
  int last = -1;
  while (p < length) {
    if (p + 2 > length) return {};
    const std::uint32_t v = U16(d, at + p);
    std::uint64_t body = v & 63;
    p += 2;
    if (body == 63) {
      if (p + 4 > length) return {};
      body = U32(d, at + p);
      p += 4;
    }
    p += body;
    last = static_cast<int>(v >> 6);
  }
  if (p != length || last != 0) return {};
  return {true, static_cast<std::int64_t>(length)};
}

Answer ReferenceCws(const std::string& d, std::size_t at, std::uint64_t length) {
  if (d.size() - at < 10) return {};
  z_stream z{};
  if (inflateInit(&z) != Z_OK) std::abort();
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(d.data() + at + 8));
  z.avail_in = static_cast<uInt>(d.size() - at - 8);
  // Inflated 64 KiB at a time, as zlib's window check then sees the same history.
  std::vector<unsigned char> out(64 * 1024);
  int result = Z_OK;
  while (result == Z_OK) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_NO_FLUSH);
    if (z.total_out > length - 8) break;
  }
  const bool ends = result == Z_STREAM_END && z.total_out == length - 8;
  const std::int64_t movie = 8 + static_cast<std::int64_t>(z.total_in);
  inflateEnd(&z);
  if (!ends) return {};
  return {true, movie};
}

// The most a ZWS reference decodes; a movie that says it holds more, and whose data gives
// that much, is not compared.
constexpr std::uint64_t ReferenceBound = 1u << 20;

// A ZWS movie whose quick checks pass: its L - 8 bytes decoded at once by the SDK's
// one-call decoder from its C bytes of data, under the decoder's limits (lc + lp at most
// 4; the dictionary cap lies beyond what the bound lets decode). `known` is false when the
// data gives ReferenceBound bytes and more are expected.
Answer ReferenceZws(const std::string& d, std::size_t at, std::uint64_t length, bool& known) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data()) + at;
  const std::uint32_t c = U32(d, at + 8);
  if (p[12] % 9 + p[12] / 9 % 5 > 4) return {};
  static std::vector<unsigned char> out(ReferenceBound);
  const std::uint64_t expected = length - 8;
  SizeT outSize = std::min(expected, ReferenceBound), inSize = c;
  ELzmaStatus status;
  ISzAlloc alloc = {[](void*, std::size_t size) { return std::malloc(size); },
                    [](void*, void* address) { std::free(address); }};
  const SRes result = LzmaDecode(out.data(), &outSize, p + 17, &inSize, p + 12, LZMA_PROPS_SIZE,
                                 LZMA_FINISH_ANY, &status, &alloc);
  if (result != SZ_OK || outSize < std::min(expected, ReferenceBound)) return {};
  if (expected > ReferenceBound) {
    known = false;
    return {};
  }
  return {true, 17 + static_cast<std::int64_t>(c)};
}

Answer Reference(const std::string& d, std::size_t at, bool& known) {
  if (d.size() - at < 15) return {};
  const unsigned char sig = static_cast<unsigned char>(d[at]);
  const unsigned char version = static_cast<unsigned char>(d[at + 3]);
  if (d[at + 1] != 'W' || d[at + 2] != 'S') return {};
  const std::uint64_t length = U32(d, at + 4);
  if (length < 15) return {};
  if (sig == 'F' && version >= 1) return ReferenceFws(d, at, length);
  if (sig == 'C' && version >= 6) return ReferenceCws(d, at, length);
  if (sig == 'Z' && version >= 13 && d.size() - at >= 18) {
    const std::uint64_t c = U32(d, at + 8);
    if (c >= 5 && 17 + c <= d.size() - at && static_cast<unsigned char>(d[at + 12]) < 225 &&
        d[at + 17] == 0)
      return ReferenceZws(d, at, length, known);
  }
  return {};
}

[[noreturn]] void Mismatch(const char* what, std::size_t at, std::size_t size) {
  std::fprintf(stderr, "mismatch (%s) at %zu of %zu bytes\n", what, at, size);
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3 || size > 8192) return 0;
  // Byte 0: how many bytes each view shows. Byte 1: bit 0 turns the rest after byte 2
  // into a CWS movie (its body deflated here, L taken from it and moved by byte 2), so
  // that whole streams are common; bit 1 does the same with the FWS movie as is; bit 2
  // makes it a ZWS movie (with an end marker when bit 3 is set, L moved by byte 2).
  const std::size_t piece = 1 + bytes[0] % 64;
  std::string data(reinterpret_cast<const char*>(bytes) + 3, size - 3);
  if ((bytes[1] & 1) != 0 && data.size() >= 8) {
    std::string fws = data;
    const auto shift = static_cast<std::int8_t>(bytes[2]) / 32; // -4 to 3
    fws.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(fws.size() + shift)));
    data = "pad" + CwsMovie(fws, 6 + bytes[2] % 8, (bytes[1] >> 4) % 10) + data.substr(0, 8);
  } else if ((bytes[1] & 4) != 0 && data.size() >= 8) {
    std::string fws = data;
    const auto shift = static_cast<std::int8_t>(bytes[2]) / 32; // -4 to 3
    fws.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(fws.size() + shift)));
    LzmaSettings settings;
    settings.EndMark = (bytes[1] & 8) != 0;
    settings.Lc = bytes[2] % 5;
    settings.Dictionary = 4096;
    data = "pad" + ZwsOf(fws, 13 + bytes[2] % 8, settings) + data.substr(0, 8);
  } else if ((bytes[1] & 2) != 0 && data.size() >= 8) {
    data.replace(0, 4, "FWS\x08");
    data.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(data.size() - bytes[2] % 4)));
  }

  const auto* raw = reinterpret_cast<const unsigned char*>(data.data());
  const auto fileSize = static_cast<std::int64_t>(data.size());
  if (data.size() >= 8) {
    const std::size_t body = std::min(data.size() - 8, DescribedBodyBytes);
    const MovieDescription whole = DescribeMovie(raw, raw + 8, body);
    const MovieDescription cut = DescribeMovie(raw, raw + 8, std::min(body, piece - 1));
    const auto agrees = [](const auto& part, const auto& all) { return !part || part == all; };
    if (!agrees(cut.WidthTwips, whole.WidthTwips) || !agrees(cut.HeightTwips, whole.HeightTwips) ||
        !agrees(cut.FrameRateFixed, whole.FrameRateFixed) ||
        !agrees(cut.FrameCount, whole.FrameCount) ||
        !agrees(cut.ActionScript3, whole.ActionScript3))
      Mismatch("description", piece - 1, data.size());
    (void)DescriptionText(whole).size();
  }
  StringSource source(data, piece);
  MovieChecker checker;
  std::size_t searchFrom = 0;
  for (std::size_t at = 0; at < data.size(); ++at) {
    bool known = true;
    const Answer want = Reference(data, at, known);
    ValidationBudget budget(~std::uint64_t{0} >> 1);
    const MovieCheck got = checker.Check(source, static_cast<std::int64_t>(at), fileSize, budget);
    if (!known) continue;
    if ((got.State == CheckState::Valid) != want.valid) Mismatch("validity", at, data.size());
    if (want.valid && got.Length != want.length) Mismatch("length", at, data.size());
    // Every whole movie passes the quick checks, so the search stops at or before it.
    if (want.valid && searchFrom <= at) {
      const std::size_t found =
          FindMovieHeader(raw, data.size(), searchFrom, data.size() - 1, 0, fileSize);
      if (found == NoHeader || found > at) Mismatch("search", at, data.size());
      searchFrom = at + 1;
    }
  }
  return 0;
}
