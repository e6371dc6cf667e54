// Which search for which request: the marker scan and the marker at a given location, in
// blocks of every size against the literal ten-byte window loop, the folder run's search
// for any projector's movie across block boundaries, and reads that fail.
#include <gtest/gtest.h>

#include <random>

#include "UTypes.h"
#include "locate.h"
#include "support/faulty_platform.h"
#include "support/movies.h"
#include "support/temp_folder.h"

namespace {

std::string WithMarkerAt(std::string data, std::size_t fws, std::size_t zeros = 7) {
  data.replace(fws - zeros, zeros, std::string(zeros, '\0'));
  data.replace(fws, 3, "FWS");
  return data;
}

// The scans over a real file, read in blocks of a given size: where they find the movie
// (its offset, -1 for none), what they tell of it, and a read that fails.
class ScanTest : public ::testing::Test {
protected:
  void TearDown() override { ScanBlockSize = savedBlockSize; }

  struct Located {
    std::int64_t Offset = -1;
    FoundMovie Movie;
    Reason Why = Reason::None;
    IoError Error;
  };

  // Runs the marker scan (or with `any` the first movie of a projector, as the folder run
  // asks) on `data` through `platform`.
  static Located RunScan(const std::string& data, std::size_t blockSize, Platform& platform,
                         bool any = false) {
    ScanBlockSize = blockSize;
    WriteFileBytes("input.exe", data);
    ScopedPlatform scope(platform);
    ExtractOptions options;
    options.How = any ? Search::First : Search::Marker;
    options.TellDamaged = false;
    ByteFile input;
    input.Bind("input.exe");
    input.OpenRead();
    ExtractEvents events;
    Located located;
    try {
      located.Why = LocateMovies(options, input, Container::Pe, events, [&](const FoundMovie& movie) {
                      located.Offset = movie.Offset;
                      located.Movie = movie;
                      return true;
                    }).Why;
    } catch (const EInOutError& e) {
      located.Why = Reason::SearchUnreadable;
      located.Error = e.Error();
    }
    input.Close();
    return located;
  }

  // Where the scan finds the marker's "FWS" in `data`, or -1.
  static std::int64_t Scan(const std::string& data, std::size_t blockSize) {
    DelegatingPlatform platform;
    const Located located = RunScan(data, blockSize, platform);
    EXPECT_EQ(located.Why, located.Offset < 0 ? Reason::NotFound : Reason::None);
    return located.Offset;
  }

  TempFolder folder;
  std::size_t savedBlockSize = ScanBlockSize;
};

TEST_F(ScanTest, FindsTheMarkerAcrossEveryBlockBoundary) {
  const std::string ones(200, '\x01');
  for (std::size_t block : {1u, 2u, 9u, 10u, 11u, 16u, 17u, 64u}) {
    for (std::size_t fws = 7; fws < ones.size(); ++fws) {
      const std::string data = WithMarkerAt(ones, fws);
      ASSERT_EQ(Scan(data, block), ReferenceScan(data)) << "block " << block << " fws " << fws;
    }
  }
}

TEST_F(ScanTest, AgreesWithTheReferenceOnRandomFiles) {
  std::mt19937 random(777);
  const char alphabet[] = {'\0', '\0', '\0', '\0', '\0', '\0', 'F', 'W', 'S', 'M'};
  for (int round = 0; round < 300; ++round) {
    std::string data(random() % 400, '\0');
    for (char& c : data)
      c = alphabet[random() % sizeof alphabet];
    const std::size_t block = 1 + random() % 70;
    ASSERT_EQ(Scan(data, block), ReferenceScan(data)) << "round " << round << " block " << block;
  }
}

// "/any" reads the file in blocks too: a header split between two blocks is seen whole,
// and one that lies in the file's last bytes is seen with what there is of it.
TEST_F(ScanTest, AnyProjectorsMovieAcrossEveryBlockBoundary) {
  const std::string movie = CwsMovie(FwsMovie(10, ShowFrame + EndTag));
  const std::string smallest = FwsMovie(3, EndTag); // 15 bytes
  for (std::size_t block : {1u, 7u, 17u, 18u, 19u, 64u}) {
    for (std::size_t at = 2; at < 42; ++at) {
      const std::string filler(at - 2, '\x01');
      for (const std::string* m : {&movie, &smallest}) {
        DelegatingPlatform platform;
        const Located located = RunScan("MZ" + filler + *m, block, platform, true);
        ASSERT_EQ(located.Offset, static_cast<std::int64_t>(at)) << "block " << block;
        ASSERT_EQ(MovieSignature(located.Movie.Kind), m->substr(0, 3));
        ASSERT_EQ(located.Movie.Version, (*m)[3]);
      }
    }
  }
  DelegatingPlatform platform;
  const Located cut = RunScan("MZ" + smallest.substr(0, 14), 7, platform, true);
  EXPECT_EQ(cut.Offset, -1);
  EXPECT_EQ(cut.Why, Reason::NotFound);
}

TEST_F(ScanTest, FilesOfTenBytesOrFewerHoldNoWindow) {
  for (std::size_t size = 0; size <= 12; ++size) {
    std::string data(size, '\0');
    if (size >= 3) data.replace(size - 3, 3, "FWS");
    EXPECT_EQ(Scan(data, 4), ReferenceScan(data)) << "size " << size;
  }
}

// The scan reads until a read comes back short or empty, asks the size only after a short
// read (where the file may end, or the system may have moved fewer bytes than it had),
// and reads no further once it has found the marker.
TEST_F(ScanTest, AsksTheSizeOnlyAfterAShortRead) {
  const std::string ones(1050, '\x01');
  struct Case {
    const char* what;
    std::string data;
    std::size_t most; // bytes one read moves at most (0: a whole block)
    std::size_t reads, sizes;
  } cases[] = {
      {"ten whole blocks, then nothing", ones.substr(0, 1000), 0, 11, 0},
      {"ten whole blocks and a short one", ones, 0, 11, 1},
      {"short transfers", ones, 60, 18, 18},
      {"a marker in the fourth block", WithMarkerAt(ones, 307), 0, 4, 0},
  };
  for (const auto& c : cases) {
    FaultyPlatform platform;
    platform.Watch({FaultOp::ReadAt, FaultOp::Size});
    platform.Arm(0, 0);
    platform.MaxTransfer = c.most;
    EXPECT_EQ(RunScan(c.data, 100, platform).Offset, ReferenceScan(c.data)) << c.what;
    std::size_t reads = 0, sizes = 0;
    for (const FaultyPlatform::Call& call : platform.Trace())
      ++(call.Op == FaultOp::ReadAt ? reads : sizes);
    EXPECT_EQ(reads, c.reads) << c.what;
    EXPECT_EQ(sizes, c.sizes) << c.what;
  }
}

// A read that fails in a search ends it with the failure, not with "nothing found": the
// core tells the read apart from a search that found nothing, and each way in decides.
TEST_F(ScanTest, AFailedReadIsToldApartFromNoMovie) {
  for (bool any : {false, true}) {
    FaultyPlatform platform;
    platform.Watch({FaultOp::ReadAt});
    platform.Arm(2, 5 /* EIO */, true);
    const Located located =
        RunScan(WithMarkerAt(std::string(1000, '\x01'), 700), 100, platform, any);
    EXPECT_EQ(located.Offset, -1) << any;
    EXPECT_EQ(located.Why, Reason::SearchUnreadable) << any;
    EXPECT_EQ(located.Error.Fault, IoFault::System) << any;
    EXPECT_EQ(located.Error.SystemCode, 5) << any;
    EXPECT_EQ(located.Error.Side, IoSide::Input) << any;
  }
}

// A given location: the marker is checked there and nowhere else.
TEST(GivenLocation, ChecksTheMarkerAtTheOffset) {
  TempFolder folder;
  const std::string ones(0x5C000 + 100, '\x01');
  const std::string good = WithMarkerAt(ones, 0x5C000);
  const std::string atEnd = WithMarkerAt(std::string(50, '\x01'), 47);
  struct Case {
    const std::string* data;
    std::int64_t location;
    Reason why; // None: the marker is there
  } cases[] = {
      {&good, 0x5C000, Reason::None},       {&ones, 0x5C000, Reason::NoMarkerAt},
      {&good, 0x5C001, Reason::NoMarkerAt}, {&good, 5, Reason::Unreadable},
      {&good, -1, Reason::Unreadable},      {&atEnd, 47, Reason::None},
      {&atEnd, 48, Reason::Unreadable},
  };
  for (const auto& c : cases) {
    WriteFileBytes("input.exe", *c.data);
    ExtractOptions options;
    options.How = Search::Location;
    options.Location = c.location;
    ByteFile input;
    input.Bind("input.exe");
    input.OpenRead();
    ExtractEvents events;
    std::int64_t offset = -1;
    const Reason why = LocateMovies(options, input, Container::Pe, events, [&](const FoundMovie& movie) {
                         offset = movie.Offset;
                         return true;
                       }).Why;
    input.Close();
    EXPECT_EQ(why, c.why) << c.location;
    EXPECT_EQ(offset, c.why == Reason::None ? c.location : -1) << c.location;
  }
}

} // namespace
