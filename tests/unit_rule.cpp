// The one rule for a whole movie, as tables of byte strings: what each shape of FWS, CWS
// and ZWS movie is (whole, damaged and why, or none), shown to the checker whole and in
// small pieces; the tag walk fed in pieces of every size; and what every check costs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <zlib.h>

#include "lzma.h"
#include "lzma_sdk.h"
#include "rule.h"
#include "support/movies.h"

namespace {

// A byte that varies, so that neither zlib nor LZMA makes it smaller.
std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// A movie with one field of its header (at `at`, 32 bits) set to `value`.
std::string WithField(std::string movie, std::size_t at, std::uint32_t value) {
  movie.replace(at, 4, Le32Bytes(value));
  return movie;
}

// Checks the header at `at` of `file`, shown `piece` bytes at a time, with the file's
// end as the movie's.
MovieCheck CheckAt(const std::string& file, std::int64_t at, std::size_t piece,
                   std::uint64_t budgetUnits = 1u << 30) {
  StringSource source(file, piece);
  ValidationBudget budget(budgetUnits);
  MovieChecker checker;
  CheckSettings settings;
  settings.End = source.Size();
  return checker.Check(source, at, settings, budget);
}

// Every case is checked with the file shown whole and in small pieces, so that a header
// or a stream split between two views is read like any other.
constexpr std::size_t Pieces[] = {1, 7, 64, static_cast<std::size_t>(-1)};

// What a case should give: whole, or damaged (and why, and whether a search tells it).
struct Verdict {
  CheckState state;
  Damage why = Damage::None;
  bool sound = false;
};
const Verdict Whole{CheckState::Whole};
Verdict DamagedBy(Damage why, bool sound = false) {
  return {CheckState::Damaged, why, sound};
}

void ExpectVerdict(const MovieCheck& check, const Verdict& want, const std::string& where) {
  EXPECT_EQ(check.State, want.state) << where;
  EXPECT_EQ(check.Why, want.why) << where;
  if (want.state == CheckState::Damaged) EXPECT_EQ(check.Sound, want.sound) << where;
}

const std::string Tags =
    Tag(9, "\x01\x02\x03") + Tag(12, std::string(100, 'b')) + Tag(26, "x", true) + ShowFrame;

// FWS: the tags chain to L and end with End or ShowFrame; or End comes before L after a
// ShowFrame, and the bytes after it are the movie's unless a run of more than 64 zero
// bytes stands among them.
TEST(WholeMovieRule, Fws) {
  const std::string whole = FwsMovie(8, Tags + EndTag);
  const struct {
    const char* what;
    std::string movie;
    Verdict want;
  } cases[] = {
      {"the smallest movie", FwsMovie(1, EndTag), Whole},
      {"short, long and long-form tags", whole, Whole},
      {"a wide RECT", FwsMovie(8, Tags + EndTag, 0xF8), Whole},
      {"End with a body of its own", FwsMovie(8, ShowFrame + Tag(0, "xy")), Whole},
      {"ShowFrame last, no End tag", FwsMovie(8, Tags), Whole},
      {"a long run of ShowFrames, not ended", FwsMovie(8, Repeat(ShowFrame, 40)), Whole},
      {"runs of ShowFrames between others",
       FwsMovie(8, Repeat(ShowFrame, 37) + Tags + Repeat(ShowFrame, 16) + EndTag), Whole},
      {"End, then bytes up to L", FwsMovie(8, Tags + EndTag + "the movie's own bytes"), Whole},
      {"End, then 64 zero bytes", FwsMovie(8, Tags + EndTag + std::string(64, '\0')), Whole},
      {"End, then 65 zero bytes: cut short and padded",
       FwsMovie(8, Tags + EndTag + std::string(65, '\0')), DamagedBy(Damage::ZeroFilled, true)},
      {"End, then bytes that hold a long run of zeros",
       FwsMovie(8, Tags + EndTag + "xy" + std::string(200, '\0') + "z"),
       DamagedBy(Damage::ZeroFilled, true)},
      {"zero-filled after a tag of no known code: not sound",
       FwsMovie(8, Tag(500, "abcd") + Tags + EndTag + std::string(65, '\0')),
       DamagedBy(Damage::ZeroFilled, false)},
      {"a header followed by zero bytes", FwsMovie(8, std::string(60, '\0')),
       DamagedBy(Damage::Tags)},
      {"End before L, no ShowFrame before it", FwsMovie(8, EndTag + ShowFrame + EndTag),
       DamagedBy(Damage::Tags)},
      {"the last tag neither End nor ShowFrame", FwsMovie(8, Tag(9, "\x01\x02\x03")),
       DamagedBy(Damage::Tags)},
      {"no tag at all", FwsMovie(8, "", 0x50), DamagedBy(Damage::Tags)},
      {"L one byte short of the tags",
       FwsMovie(8, Tags + EndTag, 0, static_cast<std::int64_t>(whole.size()) - 1),
       DamagedBy(Damage::Tags)},
      {"a body running past L",
       FwsMovie(8, ShowFrame + Le16Bytes(0x3F) + Le32Bytes(1000) + EndTag), DamagedBy(Damage::Tags)},
      {"a long header cut by L", FwsMovie(8, ShowFrame + Le16Bytes(0x3F) + "\x01"),
       DamagedBy(Damage::Tags)},
      {"L below the smallest movie", FwsMovie(8, EndTag, 0, 14), DamagedBy(Damage::Length)},
      {"a frame header longer than L", FwsMovie(8, std::string(30, '\0'), 0xF8, 20),
       DamagedBy(Damage::Tags)},
  };
  for (const auto& c : cases) {
    const std::string file = "MZ" + std::string(50, 'x') + c.movie + "after the movie";
    for (std::size_t piece : Pieces) {
      const MovieCheck check = CheckAt(file, 52, piece);
      ExpectVerdict(check, c.want, std::string(c.what) + ", piece " + std::to_string(piece));
      EXPECT_EQ(check.Kind, MovieKind::Fws);
      if (c.want.state == CheckState::Whole)
        EXPECT_EQ(check.Length, static_cast<std::int64_t>(c.movie.size())) << c.what;
    }
  }
}

// A movie that the file's end cuts short is damaged; a search tells it when its tags chain
// as far as the file goes, with a ShowFrame among them and codes the format defines.
TEST(WholeMovieRule, CutShortByTheFilesEnd) {
  const std::string fws = FwsMovie(8, Tags + Tag(12, Noise(3000)) + ShowFrame + EndTag);
  const std::string cws = CwsMovie(fws);
  const std::string zws = ZwsOf(fws);
  // A ShowFrame, then a tag whose body runs past L.
  const std::string fwsBroken =
      FwsMovie(8, Tags + Le16Bytes(12 << 6 | 0x3F) + Le32Bytes(100000) + Noise(3000));
  const struct {
    const char* what;
    std::string file;
    Verdict want;
  } cases[] = {
      {"FWS, in its tags", fws.substr(0, fws.size() - 1000), DamagedBy(Damage::CutShort, true)},
      {"FWS, before a ShowFrame", fws.substr(0, 25), DamagedBy(Damage::CutShort, false)},
      {"FWS, inside its header", fws.substr(0, 9), DamagedBy(Damage::CutShort, false)},
      {"FWS, a tag of no known code", FwsMovie(8, ShowFrame + Tag(500, "abcd") + EndTag).substr(0, 19),
       DamagedBy(Damage::CutShort, false)},
      {"FWS, a tag whose body runs past L", fwsBroken.substr(0, 200),
       DamagedBy(Damage::CutShort, false)},
      {"FWS, the file ending in the body of a ShowFrame that reaches L",
       FwsMovie(8, Tags + Tag(1, Noise(500))).substr(0, 300), DamagedBy(Damage::CutShort, true)},
      {"FWS, the file ending in the body of an End tag that reaches L",
       FwsMovie(8, Tags + Tag(0, Noise(500))).substr(0, 300), DamagedBy(Damage::CutShort, true)},
      {"CWS, in its stream", cws.substr(0, cws.size() / 2), DamagedBy(Damage::CutShort, true)},
      {"CWS, inside its checksum", cws.substr(0, cws.size() - 1), DamagedBy(Damage::CutShort, true)},
      {"CWS, its tags broken", CwsMovie(fwsBroken).substr(0, CwsMovie(fwsBroken).size() / 2),
       DamagedBy(Damage::CutShort, false)},
      {"ZWS, in its data", zws.substr(0, zws.size() / 2), DamagedBy(Damage::CutShort, true)},
      {"ZWS, its data giving L - 8 bytes before the file's end, C claiming more",
       WithField(zws, 8, static_cast<std::uint32_t>(zws.size() - 17 + 100)),
       DamagedBy(Damage::CutShort, true)},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : Pieces) {
      const MovieCheck check = CheckAt(c.file, 0, piece);
      ExpectVerdict(check, c.want, std::string(c.what) + ", piece " + std::to_string(piece));
      EXPECT_EQ(check.Available, static_cast<std::int64_t>(c.file.size())) << c.what;
    }
  }
  const MovieCheck fwsCut = CheckAt(fws.substr(0, 1024), 0, 7);
  EXPECT_EQ(fwsCut.Length, static_cast<std::int64_t>(fws.size()));
  EXPECT_EQ(fwsCut.Decoded, 1024u - 8);
  EXPECT_EQ(fwsCut.SoundEnd, 1024);
}

// A CWS stream that the file's end cuts short gives all that its bytes inflate to, also
// where zlib, its window full, holds some back as the data ends.
TEST(WholeMovieRule, ACwsStreamCutShortGivesAllItsBytesInflateTo) {
  const std::string fws = FwsMovie(8, ShowFrame + Tag(12, std::string(400000, '\0')) + EndTag);
  const std::string cws = CwsMovie(fws);
  for (std::size_t cut = 20; cut + 4 < cws.size(); ++cut) {
    const std::string file = cws.substr(0, cut);
    z_stream z{};
    ASSERT_EQ(inflateInit(&z), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data())) + 8;
    z.avail_in = static_cast<uInt>(file.size() - 8);
    std::string out(fws.size(), '\0');
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    inflate(&z, Z_NO_FLUSH);
    const std::uint64_t inflated = z.total_out;
    inflateEnd(&z);
    for (std::size_t piece : {std::size_t{7}, static_cast<std::size_t>(-1)}) {
      const MovieCheck check = CheckAt(file, 0, piece);
      EXPECT_EQ(check.Why, Damage::CutShort) << "cut " << cut;
      EXPECT_EQ(check.Decoded, inflated) << "cut " << cut << ", piece " << piece;
    }
  }
}

TEST(WholeMovieRule, AZwsStreamCutShortGivesAllItsBytesDecodeTo) {
  const std::string fws = FwsMovie(8, ShowFrame + Tag(12, std::string(400000, '\0')) + EndTag);
  const std::string zws = ZwsOf(fws);
  ISzAlloc alloc = {[](void*, std::size_t size) { return std::malloc(size); },
                    [](void*, void* address) { std::free(address); }};
  for (std::size_t cut = 18; cut < zws.size(); ++cut) {
    const std::string file = zws.substr(0, cut);
    // What the data there decodes to in one call of the LZMA SDK.
    std::string out(fws.size() - 8, '\0');
    SizeT decoded = out.size();
    SizeT taken = cut - 17;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    LzmaDecode(reinterpret_cast<Byte*>(out.data()), &decoded,
               reinterpret_cast<const Byte*>(file.data()) + 17, &taken,
               reinterpret_cast<const Byte*>(file.data()) + 12, LZMA_PROPS_SIZE, LZMA_FINISH_ANY,
               &status, &alloc);
    for (std::size_t piece : {std::size_t{7}, static_cast<std::size_t>(-1)}) {
      const MovieCheck check = CheckAt(file, 0, piece);
      EXPECT_EQ(check.Why, Damage::CutShort) << "cut " << cut;
      EXPECT_EQ(check.Decoded, decoded) << "cut " << cut << ", piece " << piece;
    }
  }
}

// CWS: the stream ends inside the file, its checksum holding, and inflates to exactly
// L - 8 bytes, at any version.
TEST(WholeMovieRule, Cws) {
  const std::string fws = FwsMovie(10, Tag(12, std::string(5000, 'a')) + ShowFrame + EndTag);
  const std::string cws = CwsMovie(fws);
  std::string badChecksum = cws;
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  std::string flipped = cws;
  flipped[cws.size() / 2] = static_cast<char>(flipped[cws.size() / 2] ^ 0x10);
  std::string notDeflate = cws;
  notDeflate.replace(10, 6, std::string(6, '\xFF')); // block type 3 does not exist
  const std::string stored = CwsMovie(fws, 6, 0);
  const std::string version5 = CwsMovie(fws, 5);
  const struct {
    const char* what;
    std::string file;
    Verdict want;
    std::int64_t length; // whole: the movie's bytes
  } cases[] = {
      {"a whole movie", cws, Whole, static_cast<std::int64_t>(cws.size())},
      {"data after the stream is not the movie's", cws + "trailing bytes", Whole,
       static_cast<std::int64_t>(cws.size())},
      {"stored, not compressed", stored, Whole, static_cast<std::int64_t>(stored.size())},
      {"version 5", version5, Whole, static_cast<std::int64_t>(version5.size())},
      {"the checksum does not hold", badChecksum, DamagedBy(Damage::Checksum), 0},
      {"the stream gives one byte more than L - 8", WithField(cws, 4, fws.size() - 1),
       DamagedBy(Damage::Length), 0},
      {"the stream gives one byte less than L - 8", WithField(cws, 4, fws.size() + 1),
       DamagedBy(Damage::Length), 0},
      {"the stream is not deflate", notDeflate, DamagedBy(Damage::Corrupt), 0},
      {"a zlib header that fails its check", WithField(cws, 8, 0x0000789D),
       DamagedBy(Damage::Corrupt), 0},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : Pieces) {
      const MovieCheck check = CheckAt(c.file, 0, piece);
      ExpectVerdict(check, c.want, std::string(c.what) + ", piece " + std::to_string(piece));
      EXPECT_EQ(check.Kind, MovieKind::Cws);
      if (c.want.state == CheckState::Whole) EXPECT_EQ(check.Length, c.length) << c.what;
    }
  }
  // A flipped byte is caught by zlib, whichever way.
  EXPECT_EQ(CheckAt(flipped, 0, 64).State, CheckState::Damaged);
}

// ZWS: the data gives L - 8 bytes within C, and their tags chain by the FWS rule: LZMA
// has no checksum, so a stream cut short and continued by other bytes shows only there.
TEST(WholeMovieRule, Zws) {
  const std::string fws = FwsMovie(10, Tag(12, Noise(3000) + std::string(5000, 'a')) + EndTag);
  const auto l = static_cast<std::uint32_t>(fws.size());
  LzmaSettings noMark;
  noMark.EndMark = false;
  const std::string marked = ZwsOf(fws, 13);
  const std::string unmarked = ZwsOf(fws, 17, noMark);
  const auto c = static_cast<std::uint32_t>(marked.size() - 17);
  LzmaSettings wide; // lc = 4 and lp = 1: more context than the decoder takes
  wide.Lc = 4;
  wide.Lp = 1;
  // Repeats 40,000 bytes apart, under a header that claims a 4 KiB dictionary.
  LzmaSettings distant;
  distant.Dictionary = 1u << 20;
  std::string distantMovie =
      ZwsOf(FwsMovie(13, Tag(12, Noise(40000) + Noise(40000)) + EndTag), 13, distant);
  distantMovie.replace(13, 4, Le32Bytes(4096));
  // A first symbol that is a match, with nothing before it to copy.
  const std::string matchFirst =
      ZwsMovie(13, 1000, 20, 93, std::string(1, '\0') + std::string(19, '\xFF'));
  const struct {
    const char* what;
    std::string file;
    Verdict want;
  } cases[] = {
      {"a whole movie, with an end marker", marked + "trailing bytes", Whole},
      {"a whole movie, without one", unmarked, Whole},
      {"version 5", ZwsOf(fws, 5), Whole},
      {"a movie that ends with ShowFrame", ZwsOf(FwsMovie(10, Tag(12, Noise(100)) + ShowFrame)),
       Whole},
      {"End, then more than 64 zero bytes",
       ZwsOf(FwsMovie(10, Tags + EndTag + std::string(100, '\0'))),
       DamagedBy(Damage::ZeroFilled, true)},
      {"zero-filled after a tag of no known code: not sound",
       ZwsOf(FwsMovie(10, Tag(500, "abcd") + Tags + EndTag + std::string(100, '\0'))),
       DamagedBy(Damage::ZeroFilled, false)},
      {"L one less: its tags do not reach it", WithField(marked, 4, l - 1), DamagedBy(Damage::Tags)},
      {"its data decodes, its tags do not chain", ZwsOf(FwsMovie(10, Noise(5000))),
       DamagedBy(Damage::Tags)},
      {"a body of zero bytes", ZwsOf(FwsMovie(10, std::string(100000, '\0'))), DamagedBy(Damage::Tags)},
      {"the end marker before L - 8 bytes", WithField(marked, 4, l + 1), DamagedBy(Damage::Tags)},
      {"the data ends before L - 8 bytes: its End tag comes first",
       WithField(unmarked, 4, l + 1000) + std::string(100, 'x'), DamagedBy(Damage::Tags)},
      {"C too short for the stream, the file going on",
       WithField(marked, 8, c - 8) + std::string(100, '\0'), DamagedBy(Damage::Length)},
      {"properties with lc + lp above 4", ZwsOf(fws, 13, wide), DamagedBy(Damage::Corrupt)},
      {"a match that reaches past the dictionary", distantMovie, DamagedBy(Damage::Corrupt)},
      {"a match before any byte", matchFirst + std::string(1000, '\0'), DamagedBy(Damage::Corrupt)},
  };
  for (const auto& k : cases) {
    for (std::size_t piece : Pieces) {
      const MovieCheck check = CheckAt(k.file, 0, piece);
      ExpectVerdict(check, k.want, std::string(k.what) + ", piece " + std::to_string(piece));
      EXPECT_EQ(check.Kind, MovieKind::Zws);
      if (k.want.state == CheckState::Whole)
        EXPECT_EQ(check.Length, 17 + std::int64_t{Le32(Bytes(k.file) + 8)}) << k.what;
    }
  }
  // Under a header that claims a dictionary as far as the repeats, the same data decodes.
  distant.Dictionary = 1u << 16;
  EXPECT_EQ(
      CheckAt(ZwsOf(FwsMovie(13, Tag(12, Noise(40000) + Noise(40000)) + EndTag), 13, distant), 0, 7)
          .State,
      CheckState::Whole);
}

// The walk gives one verdict however its bytes come: whole, a byte at a time, or in
// pieces that split tag headers anywhere.
TEST(WholeMovieRule, TheWalkTakesItsBytesInAnyPieces) {
  const std::string movies[] = {
      FwsMovie(8, Tags + EndTag),
      FwsMovie(8, Tags),
      FwsMovie(8, Repeat(ShowFrame, 50) + Tag(12, std::string(70, 'q')) + EndTag + "after"),
      FwsMovie(8, Tags + EndTag + std::string(100, '\0')),
      FwsMovie(8, EndTag + ShowFrame + EndTag),
      FwsMovie(8, Tag(12, "abc") + Le16Bytes(0x3F) + Le32Bytes(5)),
  };
  for (const std::string& movie : movies) {
    TagWalk whole(movie.size(), nullptr, false);
    whole.Feed(Bytes(movie) + 8, 8, movie.size() - 8);
    ASSERT_TRUE(whole.Done());
    for (std::size_t piece : {1, 2, 3, 5, 7, 16, 17}) {
      TagWalk walk(movie.size(), nullptr, false);
      for (std::size_t at = 8; at < movie.size() && !walk.Done(); at += piece)
        walk.Feed(Bytes(movie) + at, at, std::min(piece, movie.size() - at));
      EXPECT_EQ(walk.Now(), whole.Now()) << "piece " << piece;
      EXPECT_EQ(walk.ChainEnd(), whole.ChainEnd()) << "piece " << piece;
    }
  }
}

// What a check costs, from the budget's definition: a CWS stream of D bytes (its zlib
// header and Adler-32 included) costs D - 6 for the bytes fed and one unit for every
// sixteen inflated, rounded down over the check; an FWS movie four units a tag stepped
// over and one a byte after an End tag that comes before L; a ZWS movie its decoder's
// table, then a unit for every byte of LZMA data fed and one for every sixteen decoded.
std::uint64_t CwsCost(const std::string& cws, std::uint64_t inflated) {
  return (cws.size() - 8 - 6) + inflated / 16;
}

// A whole ZWS movie sets up its decoder's table and feeds it the bytes it needs to give
// L - 8 bytes, which the SDK's one-call decoder counts, given them all at once.
std::uint64_t ZwsCost(const std::string& zws) {
  const auto* bytes = Bytes(zws);
  const std::uint64_t out = Le32(bytes + 4) - 8;
  std::vector<unsigned char> decoded(out);
  SizeT decodedSize = out, fed = Le32(bytes + 8);
  ELzmaStatus status;
  ISzAlloc alloc = {[](void*, std::size_t size) { return std::malloc(size); },
                    [](void*, void* address) { std::free(address); }};
  if (LzmaDecode(decoded.data(), &decodedSize, bytes + 17, &fed, bytes + 12, LZMA_PROPS_SIZE,
                 LZMA_FINISH_ANY, &status, &alloc) != SZ_OK ||
      decodedSize != out)
    ADD_FAILURE() << "not a whole ZWS movie";
  return LzmaTableEntries(bytes + 12) + fed + out / 16;
}

// A check with `units` to spend: its outcome, and the units it took.
struct Charged {
  CheckState State;
  std::uint64_t Cost;
};
Charged CheckCharged(const std::string& file, std::int64_t at, std::size_t piece,
                     std::uint64_t units) {
  StringSource source(file, piece);
  ValidationBudget budget(units);
  MovieChecker checker;
  CheckSettings settings;
  settings.End = source.Size();
  const CheckState state = checker.Check(source, at, settings, budget).State;
  return {state, units - budget.Left()};
}

// Every check is charged what it costs, whether it finds a movie or not, wherever its
// bytes are held: a walk that fails inside one view is charged like one over many.
TEST(ValidationBudget, EveryCheckIsChargedWhatItCosts) {
  const std::string tags = Tag(9, "\x01\x02\x03") + Tag(12, std::string(100, 'b')) +
                           Repeat(ShowFrame, 37) + Tag(26, "x", true);
  const std::string fwsBody = Tag(12, Noise(3000)) + EndTag; // 3006 bytes inflated
  const std::string stored = CwsMovie(FwsMovie(8, fwsBody), 8, 0);
  const std::uint64_t storedOut = FwsMovie(8, fwsBody).size() - 8;
  std::string badChecksum = stored;
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  std::string longer = stored; // L one more than the stream gives: inflated to its end
  longer.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(storedOut + 9)));
  const std::string chain = FwsChain(50);
  const std::string zws = ZwsOf(FwsMovie(8, fwsBody));
  LzmaSettings noMark, wide;
  noMark.EndMark = false;
  wide.Lc = 5;
  const std::string zwsUnmarked = ZwsOf(FwsMovie(8, fwsBody), 13, noMark);
  const std::string zwsWide = ZwsOf(FwsMovie(8, fwsBody), 13, wide);
  const struct {
    const char* what;
    std::string file;
    CheckState state;
    std::uint64_t cost;
  } cases[] = {
      {"FWS, a whole movie", FwsMovie(8, tags + EndTag), CheckState::Whole, 4 * 41},
      {"FWS, the last tag neither End nor ShowFrame", FwsMovie(8, tags), CheckState::Damaged, 4 * 40},
      {"FWS, a body running past L", FwsMovie(8, tags + Le16Bytes(0x3F) + Le32Bytes(1000) + EndTag),
       CheckState::Damaged, 4 * 40},
      {"FWS, End and 100 bytes after it", FwsMovie(8, ShowFrame + EndTag + std::string(100, 'x')),
       CheckState::Whole, 4 * 2 + 100},
      {"FWS, the first of a chain of 50 headers", chain, CheckState::Damaged, 4 * 97},
      {"FWS, the next to last of the chain", chain.substr(48 * 13), CheckState::Damaged, 4 * 1},
      {"CWS, a whole stored movie", stored, CheckState::Whole, CwsCost(stored, storedOut)},
      {"CWS, the checksum does not hold", badChecksum, CheckState::Damaged,
       CwsCost(stored, storedOut)},
      {"CWS, the stream gives one byte less than L - 8", longer, CheckState::Damaged,
       CwsCost(stored, storedOut)},
      {"ZWS, a whole movie", zws, CheckState::Whole, ZwsCost(zws)},
      {"ZWS, a whole movie without an end marker", zwsUnmarked, CheckState::Whole,
       ZwsCost(zwsUnmarked)},
      {"ZWS, properties the decoder refuses", zwsWide, CheckState::Damaged, 0},
      {"a header whose L is below the smallest movie's",
       "FWS\x08" + Le32Bytes(14) + "\x03\x00\x0C\x01\x00", CheckState::Damaged, 0},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : Pieces) {
      const Charged check = CheckCharged(c.file + "after", 0, piece, 1u << 30);
      EXPECT_EQ(check.State, c.state) << c.what << ", piece " << piece;
      EXPECT_EQ(check.Cost, c.cost) << c.what << ", piece " << piece;
    }
  }
}

// A body that breaks the rule in its first bytes is told there: the decoder stops, and
// the check costs its table and about a piece of data, not the stream.
TEST(ValidationBudget, AZwsBodyIsWalkedAsItIsDecoded) {
  const std::string zeros = ZwsOf(FwsMovie(10, std::string(8 << 20, '\0')));
  const Charged check = CheckCharged(zeros, 0, static_cast<std::size_t>(-1), 1u << 30);
  EXPECT_EQ(check.State, CheckState::Damaged);
  EXPECT_LE(check.Cost, LzmaTableEntries(Bytes(zeros) + 12) + 4096 + 65536 / 16);
}

// A movie whose check costs one unit less than the budget is found (or told damaged) as
// with the budget it costs; one unit more, and it is not, and the budget is spent. Each
// kind of cost decides once: bytes fed (a stored stream), bytes inflated (a stream of
// zeros, over many turns of the inflater), tags walked (ShowFrame runs stepped over in
// bulk among others), bytes after an End tag, and an LZMA stream's table, bytes fed and
// decoded, up to the data's end.
TEST(ValidationBudget, TheEdgeToTheUnit) {
  const std::string fedBody = Tag(12, Noise(70000)) + EndTag;
  const std::string fed = CwsMovie(FwsMovie(8, fedBody), 8, 0);
  const std::string zeros = Tag(12, std::string(300001, '\0')) + EndTag;
  const std::string inflated = CwsMovie(FwsMovie(8, zeros), 8, 9);
  const std::string tags = Repeat(Tag(9, "\x01\x02\x03") + Repeat(ShowFrame, 21), 300) + EndTag;
  const std::string tail = ShowFrame + EndTag + Noise(5000);
  const std::string zwsFed = ZwsOf(FwsMovie(13, fedBody));
  const std::string zwsDecoded = ZwsOf(FwsMovie(13, zeros));
  // LZMA data without an end marker that gives 1000 bytes fewer than L - 8: all of it is
  // fed and decoded before its end tells.
  LzmaSettings noMark;
  noMark.EndMark = false;
  const std::string zwsShortBody = ShowFrame + Tag(12, Noise(20000)) + EndTag;
  std::string zwsShort = ZwsOf(FwsMovie(13, zwsShortBody), 13, noMark);
  zwsShort.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(13 + zwsShortBody.size() + 1000)));
  const struct {
    const char* what;
    std::string movie;
    std::uint64_t cost;
    CheckState state;
  } cases[] = {
      {"bytes fed", fed, CwsCost(fed, FwsMovie(8, fedBody).size() - 8), CheckState::Whole},
      {"bytes inflated", inflated, CwsCost(inflated, FwsMovie(8, zeros).size() - 8),
       CheckState::Whole},
      {"tags walked", FwsMovie(8, tags), 4 * (300 * 22 + 1), CheckState::Whole},
      {"bytes after End", FwsMovie(8, tail), 4 * 2 + 5000, CheckState::Whole},
      {"LZMA bytes fed", zwsFed, ZwsCost(zwsFed), CheckState::Whole},
      {"LZMA bytes decoded", zwsDecoded, ZwsCost(zwsDecoded), CheckState::Whole},
      {"LZMA data that ends before L - 8 bytes", zwsShort,
       LzmaTableEntries(Bytes(zwsShort) + 12) + (zwsShort.size() - 17) +
           (5 + zwsShortBody.size()) / 16,
       CheckState::Damaged},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, static_cast<std::size_t>(-1)}) {
      const std::string where = std::string(c.what) + ", piece " + std::to_string(piece);
      const Charged under = CheckCharged(c.movie, 0, piece, c.cost + 1);
      EXPECT_EQ(under.State, c.state) << where;
      EXPECT_EQ(under.Cost, c.cost) << where;
      EXPECT_EQ(CheckCharged(c.movie, 0, piece, c.cost).State, c.state) << where;
      const Charged over = CheckCharged(c.movie, 0, piece, c.cost - 1);
      EXPECT_EQ(over.State, CheckState::OutOfBudget) << where;
      EXPECT_EQ(over.Cost, c.cost - 1) << where << ": the budget is spent";
    }
  }
}

} // namespace
