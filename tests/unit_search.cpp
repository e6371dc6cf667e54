// The search of a file by its container: every movie, the movie at an offset, and the
// first movie by each container's rules (the movie a file names, whole or damaged, before
// any other), read from real files in blocks of any size, each movie told as it is found.
#include <gtest/gtest.h>

#include "search.h"
#include "support/faulty_platform.h"
#include "support/movies.h"
#include "support/script_platform.h"
#include "support/temp_folder.h"

namespace {

// Counts what the search tells.
struct Recorder : ExtractEvents {
  int Lookings = 0;
  std::vector<std::int64_t> FoundAt;
  std::vector<std::int64_t> ReadTo;
  void Looking() override { ++Lookings; }
  void Found(std::int64_t offset, MovieKind, int) override { FoundAt.push_back(offset); }
  void Reading(std::int64_t offset) override { ReadTo.push_back(offset); }
};

// What a search gave: the movies its sink took, the container it was told, and the read
// that failed it.
struct SearchResult {
  Container What = Container::Data;
  std::vector<FoundMovie> Movies;
  bool ReadFailed = false;
  IoError Error;
};

class SearchTest : public ::testing::Test {
protected:
  void TearDown() override { ScanBlockSize = savedBlockSize; }

  // Searches `data` as `request` asks, read in blocks of `blockSize` through `platform`.
  static SearchResult Search(const std::string& data, SearchRequest request, std::size_t blockSize,
                             Platform& platform, Recorder& events) {
    ScanBlockSize = blockSize;
    WriteFileBytes("input", data);
    ScopedPlatform scope(platform);
    ByteFile input;
    input.Bind("input");
    input.OpenRead();
    SearchResult result;
    result.What = ContainerOf(reinterpret_cast<const unsigned char*>(data.data()),
                              std::min<std::size_t>(data.size(), ContainerBytes));
    try {
      const std::size_t told = FindMovies(input, result.What, request, events, [&](const FoundMovie& m) {
        result.Movies.push_back(m);
        return true;
      });
      EXPECT_EQ(told, result.Movies.size());
    } catch (const EInOutError& e) {
      result.ReadFailed = true;
      result.Error = e.Error();
    }
    input.Close();
    return result;
  }
  static SearchResult Search(const std::string& data, SearchRequest request,
                             std::size_t blockSize = 256 * 1024) {
    DelegatingPlatform platform;
    Recorder events;
    return Search(data, request, blockSize, platform, events);
  }

  TempFolder folder;
  std::size_t savedBlockSize = ScanBlockSize;
};

// Bytes with no movie header in them.
std::string Filler(std::size_t size, char seed = 'a') {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(seed + i % 7);
  return bytes;
}

const std::string Fws = FwsMovie(8, Tag(9, "\x20\x40\xC0") + ShowFrame + EndTag);
const std::string Cws = CwsMovie(FwsMovie(10, Tag(12, std::string(3000, 'c')) + EndTag), 9);
const std::string Zws = ZwsOf(FwsMovie(13, Tag(12, std::string(2000, 'z')) + EndTag), 17);

// A movie found at `offset`, `length` bytes long, of `kind` and `version`.
FoundMovie At(std::int64_t offset, std::int64_t length, MovieKind kind, int version) {
  FoundMovie movie;
  movie.Offset = offset;
  movie.Length = length;
  movie.Kind = kind;
  movie.Version = version;
  return movie;
}

SearchRequest Asked(SearchMode mode, std::int64_t at = 0) {
  SearchRequest request;
  request.Mode = mode;
  request.At = at;
  return request;
}

// Three movies at odd offsets of a data file: 101 (FWS), 1207 (CWS) and then ZWS.
struct ThreeMovies {
  std::string File;
  std::vector<FoundMovie> Movies;
  ThreeMovies() {
    File = Filler(101);
    for (const std::string* movie : {&Fws, &Cws, &Zws}) {
      Movies.push_back(At(static_cast<std::int64_t>(File.size()),
                          static_cast<std::int64_t>(movie->size()), SignatureKind(Bytes(*movie)),
                          (*movie)[3]));
      File += *movie + Filler(File.size() < 1000 ? 1207 - File.size() - movie->size() : 333, 'k');
    }
  }
};

void ExpectMovies(const SearchResult& result, const std::vector<FoundMovie>& want,
                  const std::string& what) {
  ASSERT_EQ(result.Movies.size(), want.size()) << what;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(result.Movies[i].Offset, want[i].Offset) << what << ", movie " << i;
    if (want[i].Why == Damage::None) {
      EXPECT_EQ(result.Movies[i].Length, want[i].Length) << what << ", movie " << i;
    } else {
      EXPECT_EQ(result.Movies[i].Available, want[i].Available) << what << ", movie " << i;
    }
    EXPECT_EQ(result.Movies[i].Kind, want[i].Kind) << what << ", movie " << i;
    EXPECT_EQ(result.Movies[i].Version, want[i].Version) << what << ", movie " << i;
    EXPECT_EQ(result.Movies[i].Why, want[i].Why) << what << ", movie " << i;
  }
}

TEST_F(SearchTest, EveryGivesEachWholeMovieInOrder) {
  const ThreeMovies three;
  ASSERT_EQ(three.Movies[1].Offset, 1207);
  // A whole movie inside another's tag is part of it; a header that is not whole is passed.
  const std::string outer = FwsMovie(8, Tag(12, Fws + "and more") + EndTag);
  const std::string notWhole = Fws.substr(0, Fws.size() - 1) + "x";
  for (std::size_t block : {std::size_t{7}, std::size_t{64}, std::size_t{256 * 1024}}) {
    const std::string where = "block " + std::to_string(block);
    Recorder events;
    DelegatingPlatform platform;
    const SearchResult result = Search(three.File, Asked(SearchMode::Every), block, platform, events);
    ExpectMovies(result, three.Movies, where);
    EXPECT_FALSE(result.ReadFailed) << where;
    EXPECT_EQ(events.Lookings, 1);
    EXPECT_EQ(events.FoundAt, (std::vector<std::int64_t>{101, 1207, three.Movies[2].Offset}));
    // Reading tells the blocks' ends, in order, to the file's end.
    ASSERT_FALSE(events.ReadTo.empty()) << where;
    EXPECT_TRUE(std::is_sorted(events.ReadTo.begin(), events.ReadTo.end())) << where;
    EXPECT_EQ(events.ReadTo.back(), static_cast<std::int64_t>(three.File.size())) << where;

    ExpectMovies(Search("ab" + outer + notWhole + Fws, Asked(SearchMode::Every), block),
                 {At(2, static_cast<std::int64_t>(outer.size()), MovieKind::Fws, 8),
                  At(static_cast<std::int64_t>(2 + outer.size() + notWhole.size()),
                     static_cast<std::int64_t>(Fws.size()), MovieKind::Fws, 8)},
                 where + ", nested");
    ExpectMovies(Search(Filler(5000), Asked(SearchMode::Every), block), {}, where + ", none");
    // Back to back, the last ending the file.
    ExpectMovies(Search(Zws + Fws + Cws, Asked(SearchMode::Every), block),
                 {At(0, static_cast<std::int64_t>(Zws.size()), MovieKind::Zws, 17),
                  At(static_cast<std::int64_t>(Zws.size()), static_cast<std::int64_t>(Fws.size()),
                     MovieKind::Fws, 8),
                  At(static_cast<std::int64_t>(Zws.size() + Fws.size()),
                     static_cast<std::int64_t>(Cws.size()), MovieKind::Cws, 9)},
                 where + ", back to back");
  }
}

TEST_F(SearchTest, AtTakesTheWholeMovieThereAndNothingElse) {
  const ThreeMovies three;
  for (const FoundMovie& movie : three.Movies) {
    Recorder events;
    DelegatingPlatform platform;
    const SearchResult result =
        Search(three.File, Asked(SearchMode::At, movie.Offset), 64, platform, events);
    ExpectMovies(result, {movie}, std::string("at ") + MovieSignature(movie.Kind));
    EXPECT_EQ(events.Lookings, 0); // not a search
    for (std::int64_t off : {movie.Offset - 1, movie.Offset + 1})
      ExpectMovies(Search(three.File, Asked(SearchMode::At, off)), {}, "one byte off");
  }
  // The trailer's movie is not looked at, nor anything past the file.
  const std::string projector = Filler(300) + Fws + Trailer(static_cast<std::uint32_t>(Fws.size()));
  for (std::int64_t at : {std::int64_t{0}, std::int64_t{-1},
                          static_cast<std::int64_t>(projector.size()), std::int64_t{1} << 40})
    ExpectMovies(Search(projector, Asked(SearchMode::At, at)), {}, "at " + std::to_string(at));
  // A header whose movie is not whole is that movie, damaged; one cut short by the file's
  // end too.
  FoundMovie broken = At(0, 0, MovieKind::Cws, 9);
  broken.Why = Damage::Checksum;
  const SearchResult damaged = Search(Cws.substr(0, Cws.size() - 1) + "!", Asked(SearchMode::At));
  ASSERT_EQ(damaged.Movies.size(), 1u);
  EXPECT_EQ(damaged.Movies[0].Why, Damage::Checksum);
  const SearchResult cut = Search(Cws.substr(0, Cws.size() / 2), Asked(SearchMode::At));
  ASSERT_EQ(cut.Movies.size(), 1u);
  EXPECT_EQ(cut.Movies[0].Why, Damage::CutShort);
  EXPECT_EQ(cut.Movies[0].Available, static_cast<std::int64_t>(Cws.size() / 2));
}

// An ELF player of 0x400 bytes of image (its last segment ends there) holding a whole
// movie of its own at 0x200, as players hold their own resources.
std::string ElfPlayer() {
  ElfLayout layout;
  layout.Segments = {{0, 0x180}, {0x180, 0x280}};
  std::string image = ElfHeaders(layout);
  image += Filler(0x200 - image.size());
  image += Fws + Filler(0x400 - 0x200 - Fws.size(), 'p');
  return image;
}

std::string Header32(const std::string& movie) {
  return Le32Bytes(static_cast<std::uint32_t>(movie.size())) + std::string("\x56\x34\x12\xFA", 4);
}
std::string Header64(const std::string& movie) {
  return Le32Bytes(static_cast<std::uint32_t>(movie.size())) + Le32Bytes(0) +
         std::string("\x56\x34\x12\xFA\xFF\xFF\xFF\xFF", 8);
}

TEST_F(SearchTest, FirstByTheContainersRules) {
  const std::string player = ElfPlayer();
  const auto at = [](std::size_t offset, const std::string& movie, Damage why = Damage::None) {
    FoundMovie found = At(static_cast<std::int64_t>(offset), static_cast<std::int64_t>(movie.size()),
                          SignatureKind(reinterpret_cast<const unsigned char*>(movie.data())),
                          movie[3]);
    found.Why = why;
    found.Available = found.Length;
    return found;
  };
  const auto trailer = [](const std::string& movie) {
    return Trailer(static_cast<std::uint32_t>(movie.size()));
  };
  const std::string broken = Cws.substr(0, Cws.size() - 1) + "!";
  std::string pe = PeHeaders({{0x400, 0x200}}); // the image ends at 0x600
  pe += Filler(0x600 - pe.size());
  const struct {
    const char* what;
    std::string file;
    Container container;
    std::vector<FoundMovie> first; // none or one
  } cases[] = {
      {"elf: the 32-bit projector header at the image's end",
       player + Header32(Cws) + Cws,
       Container::Elf,
       {at(0x408, Cws)}},
      {"elf: the 64-bit form", player + Header64(Zws) + Zws, Container::Elf, {at(0x410, Zws)}},
      {"elf: the header's movie before the trailer's",
       player + Header32(Cws) + Cws + Zws + trailer(Zws),
       Container::Elf,
       {at(0x408, Cws)}},
      {"elf: a header one byte past the image's end is none: the trailer's movie",
       player + "x" + Header32(Cws) + Cws + Zws + trailer(Zws),
       Container::Elf,
       {at(0x409 + Cws.size(), Zws)}},
      {"elf: the header's movie, damaged, is still the file's movie",
       player + Header32(broken) + broken + Zws + trailer(Zws),
       Container::Elf,
       {at(0x408, broken, Damage::Checksum)}},
      {"elf: M shorter than the movie: damaged, as the header names it",
       player + Le32Bytes(static_cast<std::uint32_t>(Cws.size() - 1)) +
           std::string("\x56\x34\x12\xFA", 4) + Cws,
       Container::Elf,
       {at(0x408, Cws.substr(0, Cws.size() - 1), Damage::CutShort)}},
      {"elf: no header, no trailer: the first whole movie after the image",
       player + Filler(50) + Zws + Cws,
       Container::Elf,
       {at(0x400 + 50, Zws)}},
      {"elf: none after the image: the first before it",
       player + Filler(50),
       Container::Elf,
       {at(0x200, Fws)}},
      {"pe: the trailer, then after the image, then before it",
       pe + Zws + Cws + trailer(Cws),
       Container::Pe,
       {at(pe.size() + Zws.size(), Cws)}},
      {"pe: after the image", pe + Zws + Cws, Container::Pe, {at(pe.size(), Zws)}},
      {"mach-o: the trailer's movie",
       std::string("\xCF\xFA\xED\xFE", 4) + Filler(40) + Fws + Cws + trailer(Cws),
       Container::MachO,
       {at(44 + Fws.size(), Cws)}},
      {"mach-o: the first whole movie",
       std::string("\xCA\xFE\xBA\xBE\0\0\0\x02", 8) + Fws + Cws,
       Container::MachO,
       {at(8, Fws)}},
      {"data: the trailer's movie",
       Filler(9) + Zws + Fws + trailer(Fws),
       Container::Data,
       {at(9 + Zws.size(), Fws)}},
      {"data: the first whole movie, from the first byte",
       Cws + Fws,
       Container::Data,
       {at(0, Cws)}},
      {"data: none", Filler(3000), Container::Data, {}},
      {"data: empty", "", Container::Data, {}},
  };
  for (const auto& c : cases) {
    for (std::size_t block : {std::size_t{64}, std::size_t{256 * 1024}}) {
      Recorder events;
      DelegatingPlatform platform;
      const SearchResult result = Search(c.file, Asked(SearchMode::First), block, platform, events);
      EXPECT_EQ(result.What, c.container) << c.what;
      ExpectMovies(result, c.first, c.what);
      EXPECT_EQ(events.FoundAt.size(), c.first.size()) << c.what;
    }
  }
}

// Every check of a file is charged to one budget, which the movies found, the headers
// that were not movies and the movie after them all share: with one unit less than they
// cost together, the last movie is not found.
TEST_F(SearchTest, EveryShareOneBudget) {
  const std::string first = FwsMovie(8, ShowFrame + EndTag); // two tags: 8 units
  const int chain = 2053;                                    // 4 x 2052^2 units
  std::string noise(3000, '\0');
  for (std::size_t i = 0; i < noise.size(); ++i)
    noise[i] = static_cast<char>((i * 2654435761u) >> 13);
  const std::string last = CwsMovie(FwsMovie(8, Tag(12, noise) + EndTag), 8, 0);
  const std::uint64_t lastCost =
      (last.size() - 14) + (Le32(reinterpret_cast<const unsigned char*>(last.data()) + 4) - 8) / 16;
  const std::uint64_t cost = 8 + 4ull * (chain - 1) * (chain - 1) + lastCost;
  const std::string head = first + FwsChain(chain) + last;
  // The budget is twice the file's size plus 16 MiB: zero bytes after the last movie
  // raise it two units each.
  const std::uint64_t padding = (cost - (16u << 20) - 2 * head.size() + 1) / 2;
  for (std::uint64_t pad : {padding, padding - 1}) {
    const std::uint64_t budget = 2 * (head.size() + pad) + (16u << 20);
    const SearchResult result = Search(head + std::string(pad, '\0'), Asked(SearchMode::Every));
    ASSERT_GE(result.Movies.size(), 1u);
    EXPECT_EQ(result.Movies.size(), budget >= cost ? 2u : 1u) << "pad " << pad;
  }
}

// A read that fails ends the search with the failure, never with "no movie", and keeps
// what was found before it.
TEST_F(SearchTest, AFailedReadIsToldWithWhatWasFound) {
  const ThreeMovies three;
  for (SearchMode mode : {SearchMode::First, SearchMode::Every}) {
    FaultyPlatform platform;
    platform.Watch({FaultOp::ReadAt});
    // First fails at its first read; Every once it has found the first movie.
    platform.Arm(mode == SearchMode::First ? 1 : 12, 5 /* EIO */, true);
    Recorder events;
    const SearchResult result = Search(three.File, Asked(mode), 64, platform, events);
    EXPECT_TRUE(result.ReadFailed);
    EXPECT_EQ(result.Error.Fault, IoFault::System);
    EXPECT_EQ(result.Error.SystemCode, 5);
    if (mode == SearchMode::First) {
      EXPECT_TRUE(result.Movies.empty());
    } else {
      ASSERT_FALSE(result.Movies.empty());
      EXPECT_LT(result.Movies.size(), three.Movies.size());
      EXPECT_EQ(result.Movies[0].Offset, 101);
    }
  }
}

} // namespace
