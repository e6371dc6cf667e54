// The movie checks against a plain reference (reference.h): at every offset of any data,
// MovieChecker, fed through views of any size and with the movie's end anywhere, tells
// what the rule does: whole (and how long), damaged (and a reason the rule allows, whether
// sound, and as far as the reference can tell plainly, how much of it stands in the file,
// decodes, and is sound), or none; and it tells the same with exactly the budget it cost,
// and is out of budget with one unit less. The header search stops at exactly the offsets whose
// quick checks pass, and those take every whole movie and every sound damaged one. And
// the description of the data read as a movie: fewer body bytes never give a value that
// more bytes contradict.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "describe.h"
#include "movie.h"
#include "reference.h"
#include "rule.h"
#include "scan.h"
#include "support/movies.h"
#include "tag_program.h"

namespace {

// The data checked now, written to the file SWFPULL_FUZZ_DUMP names on a mismatch.
const std::string* Checked = nullptr;

[[noreturn]] void Mismatch(const char* what, std::size_t at, std::size_t size) {
  std::fprintf(stderr, "mismatch (%s) at %zu of %zu bytes\n", what, at, size);
  if (const char* dump = std::getenv("SWFPULL_FUZZ_DUMP"); dump != nullptr && Checked != nullptr) {
    if (std::FILE* file = std::fopen(dump, "wb")) {
      std::fwrite(Checked->data(), 1, Checked->size(), file);
      std::fclose(file);
    }
  }
  std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 3 || size > 8192) return 0;
  // Byte 0: bits 0-5, how many bytes each view shows; bits 6-7, where the movies' end is
  // (2: 1 to 32 bytes before the data's end, by byte 2; 3: half way; else the data's end).
  // Byte 1: bit 4 makes the rest after byte 2 an FWS movie of its own (a RECT byte, then
  // tags made by TagsOf, tag_program.h, their bodies large when bits 5-7 are set). Then bit 0 makes
  // that (or the rest as is) the body of a CWS movie (deflated here at level bits 5-7, L moved by
  // byte 2), so that whole streams are common; else bit 2 of a ZWS movie (with an end marker when
  // bit 3 is set, L moved by byte 2); else bit 1 gives it an FWS header and an L up to 3 bytes
  // short of its end.
  const std::size_t piece = 1 + bytes[0] % 64;
  std::string data(reinterpret_cast<const char*>(bytes) + 3, size - 3);
  // Large tag bodies (bits 5-7 all set) only for a movie that is compressed, since every
  // offset is checked, and now and then, since they are slow to make.
  if ((bytes[1] & 16) != 0)
    data = FwsOfProgram(1 + bytes[2] % 16, bytes + 3, size - 3,
                        (bytes[1] & 0xE0) == 0xE0 && (bytes[1] & 5) != 0);
  if ((bytes[1] & 1) != 0 && data.size() >= 8) {
    std::string fws = data;
    const auto shift = static_cast<std::int8_t>(bytes[2]) / 32; // -4 to 3
    fws.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(fws.size() + shift)));
    data = "pad" + CwsMovie(fws, 1 + bytes[2] % 12, (bytes[1] >> 5) % 10) + data.substr(0, 8);
  } else if ((bytes[1] & 4) != 0 && data.size() >= 8) {
    std::string fws = data;
    const auto shift = static_cast<std::int8_t>(bytes[2]) / 32; // -4 to 3
    fws.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(fws.size() + shift)));
    LzmaSettings settings;
    settings.EndMark = (bytes[1] & 8) != 0;
    settings.Lc = bytes[2] % 5;
    settings.Dictionary = 4096;
    data = "pad" + ZwsOf(fws, 1 + bytes[2] % 20, settings) + data.substr(0, 8);
  } else if ((bytes[1] & 2) != 0 && data.size() >= 8) {
    data.replace(0, 4, "FWS\x08");
    data.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(data.size() - bytes[2] % 4)));
  }

  Checked = &data;
  const auto* raw = reinterpret_cast<const unsigned char*>(data.data());
  const auto fileSize = static_cast<std::int64_t>(data.size());
  std::int64_t end = fileSize;
  if (bytes[0] >> 6 == 2) end = std::max<std::int64_t>(0, fileSize - 1 - bytes[2] % 32);
  if (bytes[0] >> 6 == 3) end = fileSize / 2;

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

  // The quick checks at every offset, and the search for them from every offset that
  // passes, with the file's size and with none.
  for (const std::int64_t limit : {fileSize, NoSizeLimit}) {
    std::size_t from = 0;
    for (std::size_t at = 0; at < data.size(); ++at) {
      const bool passes = QuickHeaderCheck(raw + at, std::min(data.size() - at, HeaderBytes),
                                           static_cast<std::int64_t>(at), limit) != MovieKind::None;
      if (!passes) continue;
      if (FindMovieHeader(raw, data.size(), from, data.size() - 1, 0, limit) != at)
        Mismatch("search", at, data.size());
      from = at + 1;
    }
    if (from < data.size() &&
        FindMovieHeader(raw, data.size(), from, data.size() - 1, 0, limit) != NoHeader)
      Mismatch("search past the last header", from, data.size());
  }

  StringSource source(data, piece);
  MovieChecker checker;
  CheckSettings settings;
  settings.End = end;
  const auto checkWith = [&](std::size_t at, std::uint64_t units, std::uint64_t& cost) {
    ValidationBudget budget(units);
    const MovieCheck check = checker.Check(source, static_cast<std::int64_t>(at), settings, budget);
    cost = units - budget.Left();
    return check;
  };
  int edges = 0; // the checks whose budget edge is tried, the first few of each data
  for (std::size_t at = 0; at < data.size(); ++at) {
    const reference::Verdict want = reference::Check(raw, data.size(), at, end);
    std::uint64_t cost = 0, edgeCost = 0, lessCost = 0;
    const MovieCheck got = checkWith(at, ~std::uint64_t{0} >> 1, cost);
    // The same verdict with exactly the units it cost; out of budget, the budget spent,
    // with one less. A CWS stream that gives more than L - 8 bytes is charged the bytes
    // zlib took in by then, which with a budget to spare may include a byte or two it
    // read ahead: with less, the same verdict may cost less.
    if (cost > 0 && edges < 8) {
      ++edges;
      const bool readAhead = got.Kind == MovieKind::Cws && got.Why == Damage::Length;
      const MovieCheck exact = checkWith(at, cost, edgeCost);
      const MovieCheck less = checkWith(at, cost - 1, lessCost);
      const bool lessHolds = less.State == CheckState::OutOfBudget
                                 ? lessCost == cost - 1
                                 : readAhead && less.State == got.State && less.Why == got.Why;
      if (exact.State != got.State || exact.Why != got.Why ||
          (readAhead ? edgeCost > cost : edgeCost != cost) || !lessHolds) {
        std::fprintf(stderr,
                     "cost %llu: state %d, %s; with that: state %d, %s, cost %llu; with one "
                     "less: state %d, cost %llu\n",
                     static_cast<unsigned long long>(cost), static_cast<int>(got.State),
                     DamageName(got.Why), static_cast<int>(exact.State), DamageName(exact.Why),
                     static_cast<unsigned long long>(edgeCost), static_cast<int>(less.State),
                     static_cast<unsigned long long>(lessCost));
        Mismatch("the budget edge", at, data.size());
      }
    }
    if (!want.Known) continue;
    if (const char* what = reference::Differs(want, got, raw + at)) {
      std::fprintf(stderr, "%s", reference::Both(want, got).c_str());
      Mismatch(what, at, data.size());
    }
    // What a search takes: its quick checks pass every whole movie, and (with no limit to
    // the size) every sound damaged one whose header the data holds.
    const std::size_t held = std::min(data.size() - at, HeaderBytes);
    const auto quick = [&](std::int64_t limit) {
      return QuickHeaderCheck(raw + at, held, static_cast<std::int64_t>(at), limit) !=
             MovieKind::None;
    };
    if (got.State == CheckState::Whole && !quick(fileSize))
      Mismatch("whole, no candidate", at, data.size());
    if (got.State == CheckState::Damaged && got.Sound && held == HeaderBytes && !quick(NoSizeLimit))
      Mismatch("sound, no candidate", at, data.size());
  }
  return 0;
}
