// Movie formats over bytes: signatures, the trailer, the PE image end, the quick header
// checks and the whole-movie checks, each as a table of byte strings.
#include <gtest/gtest.h>

#include <vector>

#include "movie.h"
#include "support/movies.h"

#include "lzma_sdk.h"

namespace {

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

std::string Repeat(const std::string& piece, int times) {
  std::string all;
  for (int i = 0; i < times; ++i)
    all += piece;
  return all;
}

std::string Version(const char* signature, int version) {
  return std::string(signature) + std::string(1, static_cast<char>(version));
}

TEST(MovieFormat, SignaturesAndVersions) {
  const struct {
    std::string bytes;
    MovieKind kind;
  } cases[] = {
      {Version("FWS", 0), MovieKind::None},  {Version("FWS", 1), MovieKind::Fws},
      {Version("CWS", 5), MovieKind::None},  {Version("CWS", 6), MovieKind::Cws},
      {Version("ZWS", 12), MovieKind::None}, {Version("ZWS", 13), MovieKind::Zws},
      {Version("ZWS", 255), MovieKind::Zws}, {Version("fws", 9), MovieKind::None},
      {Version("FWs", 9), MovieKind::None},  {Version("AWS", 9), MovieKind::None},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SignatureKind(Bytes(c.bytes)), c.kind) << c.bytes.substr(0, 3);
}

TEST(MovieFormat, Trailer) {
  const struct {
    std::string last;
    std::int64_t size;
    std::int64_t length;
  } cases[] = {
      {Trailer(15), 23, 15},
      {Trailer(14), 1000, -1},        // shorter than the smallest movie
      {Trailer(1000 - 8), 1000, 992}, // the movie starts at offset 0
      {Trailer(1000 - 7), 1000, -1},  // would start before the file
      {Trailer(0xFFFFFFFF), 1000, -1},
      {std::string("\x56\x34\x12\xFB", 4) + Le32Bytes(100), 1000, -1},
      {std::string("\xFA\x12\x34\x56", 4) + Le32Bytes(100), 1000, -1}, // bytes reversed
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrailerMovieLength(Bytes(c.last), c.size), c.length) << c.size;
}

TEST(MovieFormat, ImageEnd) {
  const std::string two = PeHeaders({{0x400, 0x1000}, {0x1400, 0x200}});
  std::string noPe = two;
  noPe[0x80] = 'X';
  std::string farPe = two;
  farPe.replace(0x3C, 4, Le32Bytes(0x7FFFFFF0));
  const struct {
    const char* what;
    std::string file;
    std::int64_t size; // the file's size, when more than the bytes given
    std::int64_t end;
  } cases[] = {
      {"sections end at the largest pointer + size", two, 0x10000, 0x1600},
      {"sections in any order", PeHeaders({{0x1400, 0x200}, {0x400, 0x1000}}), 0x10000, 0x1600},
      {"a section without raw data does not count", PeHeaders({{0x400, 0x100}, {0x9000, 0}}),
       0x10000, 0x500},
      {"no section with raw data", PeHeaders({{0x9000, 0}}), 0x10000, 0},
      {"an end past the file is the file's size", two, 0x1500, 0x1500},
      {"pointer + size summed in 64 bits", PeHeaders({{0xFFFFFFFF, 0xFFFFFFFF}}),
       std::int64_t{1} << 33, 0x1FFFFFFFE},
      {"optional header of another size", PeHeaders({{0x400, 0x1000}}, 0x100, 0xF0), 0x10000,
       0x1400},
      {"no PE signature", noPe, 0x10000, 0},
      {"e_lfanew past the file", farPe, 0x10000, 0},
      {"shorter than 0x40 bytes", two.substr(0, 0x3F), 0x3F, 0},
      {"section table cut by the file's end", two, static_cast<std::int64_t>(two.size()) - 1, 0},
      {"section table just inside (and the sections past the end)", two,
       static_cast<std::int64_t>(two.size()), static_cast<std::int64_t>(two.size())},
  };
  for (const auto& c : cases) {
    std::string file = c.file;
    file.resize(static_cast<std::size_t>(std::min<std::int64_t>(c.size, 1 << 20)), '\0');
    StringSource source(file);
    EXPECT_EQ(ImageEnd(source, c.size), c.end) << c.what;
  }
}

TEST(MovieFormat, QuickHeaderChecks) {
  const std::string fws = FwsMovie(8, EndTag); // 15 bytes
  const std::string cws = CwsMovie(FwsMovie(8, ShowFrame + EndTag));
  std::string zlibBad = cws;
  zlibBad[9] = static_cast<char>(zlibBad[9] + 1); // header no longer a multiple of 31
  std::string dictionary = cws;
  dictionary[8] = 0x78;
  dictionary[9] = static_cast<char>(0xBB); // FDICT set (0x78BB is a multiple of 31)
  const std::string zws = ZwsMovie(13, 100, 5, 93, std::string(5, '\0'));
  std::string zwsProps = zws;
  zwsProps[12] = static_cast<char>(225);
  std::string zwsFirst = zws;
  zwsFirst[17] = 1;
  const struct {
    const char* what;
    std::string header;
    std::int64_t room; // bytes from the header to the file's end
    MovieKind kind;
  } cases[] = {
      {"smallest FWS", fws, 15, MovieKind::Fws},
      {"FWS longer than the file", fws, 14, MovieKind::None},
      {"FWS with L below 15", FwsMovie(8, EndTag, 0, 14), 100, MovieKind::None},
      {"FWS whose frame header runs past L", FwsMovie(8, std::string(30, '\0'), 0xF8, 20), 100,
       MovieKind::None},
      {"CWS", cws, static_cast<std::int64_t>(cws.size()), MovieKind::Cws},
      {"CWS version 5", "CWS\x05" + cws.substr(4), 100, MovieKind::None},
      {"CWS with a zlib header that fails its check", zlibBad, 100, MovieKind::None},
      {"CWS with a preset dictionary", dictionary, 100, MovieKind::None},
      {"CWS whose stream is no deflate", cws.substr(0, 8) + "\x79\x9C" + cws.substr(10), 100,
       MovieKind::None},
      {"ZWS", zws, 22, MovieKind::Zws},
      {"ZWS one byte longer than the file", zws, 21, MovieKind::None},
      {"ZWS with C below 5", ZwsMovie(13, 100, 4, 93, std::string(5, '\0')), 100, MovieKind::None},
      {"ZWS properties 225", zwsProps, 100, MovieKind::None},
      {"ZWS properties 224",
       [&] {
         std::string z = zws;
         z[12] = static_cast<char>(224);
         return z;
       }(),
       100, MovieKind::Zws},
      {"ZWS data not starting with 0", zwsFirst, 100, MovieKind::None},
      {"ZWS version 12", ZwsMovie(12, 100, 5, 93, std::string(5, '\0')), 100, MovieKind::None},
      {"the bytes \"ZWS\" in text", "ZWS is a signature, not a movie", 100, MovieKind::None},
  };
  for (const auto& c : cases) {
    std::string header = c.header;
    header.resize(std::max<std::size_t>(header.size(), HeaderBytes), '\0');
    const auto available = static_cast<std::size_t>(
        std::min<std::int64_t>(c.room, static_cast<std::int64_t>(HeaderBytes)));
    EXPECT_EQ(QuickHeaderCheck(Bytes(header), available, 1000, 1000 + c.room), c.kind) << c.what;
  }
}

// Checks the header at `at` of `file`, shown `piece` bytes at a time.
MovieCheck CheckAt(const std::string& file, std::int64_t at, std::size_t piece,
                   std::uint64_t budgetUnits = 1u << 30) {
  StringSource source(file, piece);
  ValidationBudget budget(budgetUnits);
  MovieChecker checker;
  return checker.Check(source, at, source.Size(), budget);
}

// Every case is checked with the file shown whole and in small pieces, so that a header
// or a stream split between two views is read like any other.
constexpr std::size_t Pieces[] = {1, 7, 64, static_cast<std::size_t>(-1)};

TEST(MovieChecker, FwsTagsFillTheMovieAndEndWithAnEndTag) {
  const std::string body(100, 'b');
  const std::string tags = Tag(9, "\x01\x02\x03") + Tag(12, body) + Tag(26, "x", true) + ShowFrame;
  const struct {
    const char* what;
    std::string movie;
    bool valid;
  } cases[] = {
      {"the smallest movie", FwsMovie(1, EndTag), true},
      {"short, long and long-form tags", FwsMovie(8, tags + EndTag), true},
      {"a wide RECT", FwsMovie(8, tags + EndTag, 0xF8), true},
      {"End with a body of its own", FwsMovie(8, ShowFrame + Tag(0, "xy")), true},
      {"an End tag inside, and the last", FwsMovie(8, EndTag + ShowFrame + EndTag), true},
      {"long runs of empty tags between others",
       FwsMovie(8, Repeat(ShowFrame, 37) + tags + Repeat(ShowFrame, 16) + EndTag), true},
      {"a run of empty tags that ends with End", FwsMovie(8, Repeat(ShowFrame, 7) + EndTag), true},
      {"a long run of empty tags, not ended", FwsMovie(8, Repeat(ShowFrame, 40)), false},
      {"the last tag is not End", FwsMovie(8, tags), false},
      {"no tag at all", FwsMovie(8, ""), false},
      {"L one byte short of the tags",
       FwsMovie(8, tags + EndTag, 0,
                static_cast<std::int64_t>(FwsMovie(8, tags + EndTag).size()) - 1),
       false},
      {"L one byte past the tags", FwsMovie(8, tags + EndTag + std::string(1, '\0')), false},
      {"a body running past L", FwsMovie(8, ShowFrame + Le16Bytes(0x3F) + Le32Bytes(1000) + EndTag),
       false},
      {"a long header cut by L", FwsMovie(8, ShowFrame + Le16Bytes(0x3F) + "\x01"), false},
  };
  for (const auto& c : cases) {
    const std::string file = "MZ" + std::string(50, 'x') + c.movie + "after the movie";
    for (std::size_t piece : Pieces) {
      const MovieCheck check = CheckAt(file, 52, piece);
      EXPECT_EQ(check.State, c.valid ? CheckState::Valid : CheckState::Invalid)
          << c.what << ", piece " << piece;
      if (c.valid) {
        EXPECT_EQ(check.Kind, MovieKind::Fws);
        EXPECT_EQ(check.Length, static_cast<std::int64_t>(c.movie.size())) << c.what;
      }
    }
  }
  // The walk stops where the file does.
  const std::string movie = FwsMovie(8, tags + EndTag);
  EXPECT_EQ(CheckAt(movie.substr(0, movie.size() - 1), 0, 7).State, CheckState::Invalid);
}

TEST(MovieChecker, CwsStreamEndsInTheFileAndInflatesToL) {
  const std::string fws = FwsMovie(10, Tag(12, std::string(5000, 'a')) + ShowFrame + EndTag);
  const std::string cws = CwsMovie(fws);
  std::string badChecksum = cws;
  badChecksum.back() = static_cast<char>(badChecksum.back() ^ 1);
  std::string longer = cws, shorter = cws;
  longer.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(fws.size() + 1)));
  shorter.replace(4, 4, Le32Bytes(static_cast<std::uint32_t>(fws.size() - 1)));
  std::string notDeflate = cws;
  notDeflate.replace(10, 6, std::string(6, '\xFF')); // block type 3 does not exist
  const std::string stored = CwsMovie(fws, 6, 0);
  const auto whole = [](const std::string& movie) {
    return static_cast<std::int64_t>(movie.size());
  };
  const struct {
    const char* what;
    std::string file;
    std::int64_t length; // -1: not a movie
    int version;
  } cases[] = {
      {"a whole movie", cws, whole(cws), 10},
      {"data after the stream is not the movie's", cws + "trailing bytes", whole(cws), 10},
      {"stored, not compressed", stored, whole(stored), 6},
      {"the checksum does not hold", badChecksum, -1, 0},
      {"the stream gives one byte more than L - 8", shorter, -1, 0},
      {"the stream gives one byte less than L - 8", longer, -1, 0},
      {"the stream is not deflate", notDeflate, -1, 0},
      {"the file ends inside the checksum", cws.substr(0, cws.size() - 1), -1, 0},
      {"the file ends inside the stream", cws.substr(0, cws.size() / 2), -1, 0},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : Pieces) {
      const MovieCheck check = CheckAt(c.file, 0, piece);
      EXPECT_EQ(check.State, c.length < 0 ? CheckState::Invalid : CheckState::Valid)
          << c.what << ", piece " << piece;
      if (c.length >= 0) {
        EXPECT_EQ(check.Kind, MovieKind::Cws);
        EXPECT_EQ(check.Version, c.version);
        EXPECT_EQ(check.Length, c.length) << c.what;
      }
    }
  }
}

// A byte that varies, so that neither zlib nor LZMA makes it smaller.
std::string Noise(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
  return bytes;
}

// A ZWS movie with one field of its header (at `at`, 32 bits) set to `value`.
std::string WithField(std::string movie, std::size_t at, std::uint32_t value) {
  movie.replace(at, 4, Le32Bytes(value));
  return movie;
}

TEST(MovieChecker, ZwsDataDecodesToLWithinC) {
  const std::string fws = FwsMovie(10, Tag(12, Noise(3000) + std::string(5000, 'a')) + EndTag);
  const auto l = static_cast<std::uint32_t>(fws.size());
  LzmaSettings noMark;
  noMark.EndMark = false;
  const std::string marked = ZwsOf(fws, 13);
  const std::string unmarked = ZwsOf(fws, 17, noMark);
  const auto c = static_cast<std::uint32_t>(marked.size() - 17);
  // lc = 4 and lp = 1: more context than the decoder takes.
  LzmaSettings wide;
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
    bool valid;
  } cases[] = {
      {"a whole movie, with an end marker", marked + "trailing bytes", true},
      {"a whole movie, without one", unmarked, true},
      {"L one less: the stream is read no further than L - 8", WithField(marked, 4, l - 1), true},
      {"the end marker before L - 8 bytes", WithField(marked, 4, l + 1), false},
      {"the data ends before L - 8 bytes", WithField(unmarked, 4, l + 1) + std::string(100, 'x'),
       false},
      {"C too short for the stream, the file going on",
       WithField(marked, 8, c - 8) + std::string(100, '\0'), false},
      {"the file ends inside the data", marked.substr(0, marked.size() - 1), false},
      {"properties with lc + lp above 4", ZwsOf(fws, 13, wide), false},
      {"a match that reaches past the dictionary", distantMovie, false},
      {"a match before any byte", matchFirst + std::string(1000, '\0'), false},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : Pieces) {
      const MovieCheck check = CheckAt(c.file, 0, piece);
      EXPECT_EQ(check.State, c.valid ? CheckState::Valid : CheckState::Invalid)
          << c.what << ", piece " << piece;
      if (c.valid) {
        EXPECT_EQ(check.Kind, MovieKind::Zws);
        EXPECT_EQ(check.Version, c.file[3]);
        EXPECT_EQ(check.Length, 17 + std::int64_t{Le32(Bytes(c.file) + 8)}) << c.what;
      }
    }
  }
  // Under a header that claims a dictionary as far as the repeats, the same data decodes.
  distant.Dictionary = 1u << 16;
  EXPECT_EQ(
      CheckAt(ZwsOf(FwsMovie(13, Tag(12, Noise(40000) + Noise(40000)) + EndTag), 13, distant), 0, 7)
          .State,
      CheckState::Valid);
}

// What a check costs, from the budget's definition: a CWS stream of D bytes (its zlib
// header and Adler-32 included) costs D - 6 for the bytes fed and one unit for every
// sixteen inflated, rounded down over the check; an FWS movie four units a tag stepped
// over; a ZWS movie a unit for every byte of LZMA data fed and one for every sixteen
// decoded.
std::uint64_t CwsCost(const std::string& cws, std::uint64_t inflated) {
  return (cws.size() - 8 - 6) + inflated / 16;
}

// A whole ZWS movie feeds the decoder the bytes it needs to give L - 8 bytes, which the
// SDK's one-call decoder counts, given them all at once.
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
  return fed + out / 16;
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
  const CheckState state = checker.Check(source, at, source.Size(), budget).State;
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
  const std::string zwsLonger =
      zws.substr(0, 4) + Le32Bytes(Le32(Bytes(zws) + 4) + 1) + zws.substr(8);
  const std::string zwsWide = ZwsOf(FwsMovie(8, fwsBody), 13, wide);
  const struct {
    const char* what;
    std::string file;
    CheckState state;
    std::uint64_t cost;
  } cases[] = {
      {"FWS, a whole movie", FwsMovie(8, tags + EndTag), CheckState::Valid, 4 * 41},
      {"FWS, the last tag not End", FwsMovie(8, tags), CheckState::Invalid, 4 * 40},
      {"FWS, a body running past L", FwsMovie(8, tags + Le16Bytes(0x3F) + Le32Bytes(1000) + EndTag),
       CheckState::Invalid, 4 * 40},
      {"FWS, the first of a chain of 50 headers", chain, CheckState::Invalid, 4 * 97},
      {"FWS, the next to last of the chain", chain.substr(48 * 13), CheckState::Invalid, 4 * 1},
      {"CWS, a whole stored movie", stored, CheckState::Valid, CwsCost(stored, storedOut)},
      {"CWS, the checksum does not hold", badChecksum, CheckState::Invalid,
       CwsCost(stored, storedOut)},
      {"CWS, the stream gives one byte less than L - 8", longer, CheckState::Invalid,
       CwsCost(stored, storedOut)},
      {"ZWS, a whole movie", zws, CheckState::Valid, ZwsCost(zws)},
      {"ZWS, a whole movie without an end marker", zwsUnmarked, CheckState::Valid,
       ZwsCost(zwsUnmarked)},
      {"ZWS, the end marker before L - 8: every byte fed", zwsLonger, CheckState::Invalid,
       zwsLonger.size() - 17 + (FwsMovie(8, fwsBody).size() - 8) / 16},
      {"ZWS, properties the decoder refuses", zwsWide, CheckState::Invalid, 0},
      {"a header the quick checks refuse", "FWS\x08" + Le32Bytes(14) + "\x03\x00\x0C\x01\x00",
       CheckState::Invalid, 0},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : Pieces) {
      const Charged check = CheckCharged(c.file + "after", 0, piece, 1u << 30);
      EXPECT_EQ(check.State, c.state) << c.what << ", piece " << piece;
      EXPECT_EQ(check.Cost, c.cost) << c.what << ", piece " << piece;
    }
  }
}

// A movie whose check costs one unit less than the budget is found; one unit more, and it
// is not, and the budget is spent. Each kind of cost decides once: bytes fed (a stored
// stream), bytes inflated (a stream of zeros, over many turns of the inflater), tags
// walked (bulk-stepped runs of empty tags among others), and an LZMA stream's bytes fed
// and decoded.
TEST(ValidationBudget, TheEdgeToTheUnit) {
  const std::string fedBody = Tag(12, Noise(70000)) + EndTag;
  const std::string fed = CwsMovie(FwsMovie(8, fedBody), 8, 0);
  const std::string zeros = Tag(12, std::string(300001, '\0')) + EndTag;
  const std::string inflated = CwsMovie(FwsMovie(8, zeros), 8, 9);
  const std::string tags = Repeat(Tag(9, "\x01\x02\x03") + Repeat(ShowFrame, 21), 300) + EndTag;
  const std::string zwsFed = ZwsOf(FwsMovie(13, fedBody));
  const std::string zwsDecoded = ZwsOf(FwsMovie(13, zeros));
  const struct {
    const char* what;
    std::string movie;
    std::uint64_t cost;
  } cases[] = {
      {"bytes fed", fed, CwsCost(fed, FwsMovie(8, fedBody).size() - 8)},
      {"bytes inflated", inflated, CwsCost(inflated, FwsMovie(8, zeros).size() - 8)},
      {"tags walked", FwsMovie(8, tags), 4 * (300 * 22 + 1)},
      {"LZMA bytes fed", zwsFed, ZwsCost(zwsFed)},
      {"LZMA bytes decoded", zwsDecoded, ZwsCost(zwsDecoded)},
  };
  for (const auto& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{4096}, static_cast<std::size_t>(-1)}) {
      const std::string where = std::string(c.what) + ", piece " + std::to_string(piece);
      const Charged under = CheckCharged(c.movie, 0, piece, c.cost + 1);
      EXPECT_EQ(under.State, CheckState::Valid) << where;
      EXPECT_EQ(under.Cost, c.cost) << where;
      EXPECT_EQ(CheckCharged(c.movie, 0, piece, c.cost).State, CheckState::Valid) << where;
      const Charged over = CheckCharged(c.movie, 0, piece, c.cost - 1);
      EXPECT_EQ(over.State, CheckState::OutOfBudget) << where;
      EXPECT_EQ(over.Cost, c.cost - 1) << where << ": the budget is spent";
    }
  }
}

} // namespace
