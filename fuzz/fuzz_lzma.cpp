// The ZWS check and the LZMA decoder behind it, against the plain reference (reference.h:
// the LZMA SDK's one-call decoder given the whole data at once, and the tags of what it
// gives walked by the FWS rule): the same verdict for the movie, the same bytes from the
// decoder fed in pieces of any size, and a budget charged to the unit. A whole movie costs
// its decoder's table, the bytes the reference took and one unit per sixteen decoded; any
// check that sets up its decoder costs the table at least; any check comes to the same
// outcome with exactly the budget it cost, and is out of budget, the budget spent, with
// one unit less; and a checker tells the same of a stream after another stream as alone.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lzma.h"
#include "movie.h"
#include "reference.h"
#include "rule.h"
#include "support/movies.h"
#include "tag_program.h"

namespace {

[[noreturn]] void Mismatch(const char* what) {
  std::fprintf(stderr, "mismatch: %s\n", what);
  std::abort();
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
  CheckSettings settings;
  settings.End = source.Size();
  const MovieCheck check = checker.Check(source, 0, settings, budget);
  return {check, units - budget.Left()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 8 || size > 8192) return 0;
  // Byte 0: the view size and the decoder's input piece; byte 1: its output piece. Byte 2:
  // bit 0 compresses the rest with the SDK's encoder (bit 1: with an end marker; bits 2-4:
  // lc, bit 5: lp 1; bit 6: the rest is first made an FWS body by TagsOf, tag_program.h,
  // with large bodies when bit 7 is set), else the rest is the LZMA data as is, its
  // properties from bytes 3-7. After the encoder, byte 3 moves L (-4 to 3) and byte 4
  // cuts C (bits 0-1: 0 to 3 bytes) or, with bit 2, lets the data run past the file's end
  // by 1 to 32 bytes (bits 3-7).
  const std::size_t piece = 1 + bytes[0] % 64;
  const std::size_t outPiece = 1 + bytes[1] * 37 % 5000;
  std::string rest(reinterpret_cast<const char*>(bytes) + 8, size - 8);
  std::string movie;
  bool past = false;
  if ((bytes[2] & 1) != 0) {
    if ((bytes[2] & 64) != 0)
      rest = FwsOfProgram(10, bytes + 8, size - 8, (bytes[2] & 128) != 0).substr(8);
    LzmaSettings settings;
    settings.EndMark = (bytes[2] & 2) != 0;
    settings.Lc = (bytes[2] >> 2) % 8;
    settings.Lp = (bytes[2] >> 5) & 1;
    settings.Dictionary = 4096;
    const std::string stream = LzmaCompress(rest, settings);
    const auto length = static_cast<std::uint32_t>(rest.size() + 8 + bytes[3] % 8 - 4);
    past = (bytes[4] & 4) != 0;
    const std::int64_t change = past ? 1 + (bytes[4] >> 3) : -(bytes[4] % 4);
    const auto data =
        static_cast<std::uint32_t>(static_cast<std::int64_t>(stream.size()) - 5 + change);
    movie = "ZWS\x0D" + Le32Bytes(length) + Le32Bytes(data) + stream;
  } else {
    movie = "ZWS\x0D" + Le32Bytes(static_cast<std::uint32_t>(Le32(bytes + 3) % (1u << 21))) +
            Le32Bytes(static_cast<std::uint32_t>(rest.size())) +
            std::string(reinterpret_cast<const char*>(bytes) + 3, 5) + rest;
  }
  if (!past) movie += "trailing";
  const auto* p = reinterpret_cast<const unsigned char*>(movie.data());
  if (QuickHeaderCheck(p, HeaderBytes, 0,
                       past ? NoSizeLimit : static_cast<std::int64_t>(movie.size())) !=
      MovieKind::Zws)
    return 0;

  const reference::Verdict want =
      reference::Check(p, movie.size(), 0, static_cast<std::int64_t>(movie.size()));
  MovieChecker checker;
  const Checked got = CheckWith(checker, movie, piece, ~std::uint64_t{0} >> 1);
  const std::uint64_t expected = Le32(p + 4) - 8;
  const std::uint64_t entries = LzmaTableEntries(p + 12);
  // A checker that has checked another stream first (the same one, told to give a few
  // bytes, which leaves the decoder a small dictionary) tells the same, at the same cost.
  {
    std::string small = movie;
    small.replace(4, 4, Le32Bytes(15 + bytes[1] % 200));
    MovieChecker used;
    CheckWith(used, small, piece, ~std::uint64_t{0} >> 1);
    const Checked again = CheckWith(used, movie, piece, ~std::uint64_t{0} >> 1);
    if (again.Check.State != got.Check.State || again.Check.Why != got.Check.Why ||
        again.Check.Sound != got.Check.Sound || again.Check.Decoded != got.Check.Decoded ||
        again.Cost != got.Cost)
      Mismatch("a check after another stream");
  }
  if (want.Known) {
    if (const char* what = reference::Differs(want, got.Check, p)) {
      std::fprintf(stderr, "%s", reference::Both(want, got.Check).c_str());
      Mismatch(what);
    }
    if (want.State == CheckState::Whole) {
      const reference::LzmaResult decoded =
          reference::LzmaAtOnce(p + 12, p + 17, Le32(p + 8), expected);
      if (got.Cost != entries + decoded.Fed + expected / 16) Mismatch("cost of a whole movie");
    }
  }
  if (got.Cost < entries) Mismatch("the decoder's table is charged");
  // The same outcome with exactly the units it cost, and out of budget with one less.
  const Checked exact = CheckWith(checker, movie, piece, got.Cost);
  if (exact.Check.State != got.Check.State) {
    std::fprintf(stderr, "cost %llu: state %d, %s; with exactly that: state %d, %s, cost %llu\n",
                 static_cast<unsigned long long>(got.Cost), static_cast<int>(got.Check.State),
                 DamageName(got.Check.Why), static_cast<int>(exact.Check.State),
                 DamageName(exact.Check.Why), static_cast<unsigned long long>(exact.Cost));
    Mismatch("the budget it cost");
  }
  if (got.Cost > 0) {
    const Checked less = CheckWith(checker, movie, piece, got.Cost - 1);
    if (less.Check.State != CheckState::OutOfBudget || less.Cost != got.Cost - 1)
      Mismatch("one unit less");
  }

  // The decoder fed in pieces gives the reference's bytes.
  LzmaDecoder decoder;
  const std::size_t end = std::min<std::size_t>(17 + Le32(p + 8), movie.size());
  const reference::LzmaResult whole =
      reference::LzmaAtOnce(p + 12, p + 17, end - 17, std::min(expected, reference::LzmaBound));
  if (decoder.Start(p + 12, std::min(expected, reference::LzmaBound))) {
    std::string out(outPiece, '\0'), given;
    std::size_t at = 17;
    for (;;) {
      std::size_t consumed = 0, produced = 0;
      const BodyDecoder::Status status =
          decoder.Decode(p + at, std::min(piece, end - at), consumed,
                         reinterpret_cast<unsigned char*>(out.data()), out.size(), produced);
      at += consumed;
      given.append(out, 0, produced);
      if (status != BodyDecoder::Status::Going || (consumed == 0 && produced == 0)) break;
    }
    // Before an error, the SDK keeps back the bytes of the symbols its last call decoded.
    const std::size_t common = std::min(given.size(), whole.Out.size());
    if (whole.Result != SZ_ERROR_DATA ? given != whole.Out
                                      : given.compare(0, common, whole.Out, 0, common) != 0)
      Mismatch("decoded bytes");
  } else if (entries != 0) {
    Mismatch("start");
  }
  return 0;
}
