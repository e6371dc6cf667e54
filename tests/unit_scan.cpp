// The marker test and the scan, against the literal ten-byte window loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>

#include "UTypes.h"
#include "extract.h"
#include "movie.h"
#include "scan.h"
#include "support/faulty_platform.h"
#include "support/movies.h"
#include "support/script_platform.h"
#include "support/temp_folder.h"

namespace {

const std::string Marker("\0\0\0\0\0\0\0FWS", 10);

// The reference: a ten-byte window read at offsets 0, 1, 2 ... while the offset is
// below the size minus 10; the offset of "FWS" in the first matching window, or -1.
std::int64_t ReferenceScan(const std::string& data) {
  const auto size = static_cast<std::int64_t>(data.size());
  for (std::int64_t position = 0; position < size - 10; ++position) {
    if (IsMovieMarker(reinterpret_cast<const unsigned char*>(data.data() + position)))
      return position + 7;
  }
  return -1;
}

// FindMarker over the whole buffer, in the reference's terms.
std::int64_t FastFind(const std::string& data) {
  if (data.size() <= 10) return -1;
  // The reference never tests the window that ends with the last byte.
  const std::size_t w =
      FindMarker(reinterpret_cast<const unsigned char*>(data.data()), data.size() - 1, 0);
  return w == NoMarker ? -1 : static_cast<std::int64_t>(w) + 7;
}

std::string WithMarkerAt(std::string data, std::size_t fws, std::size_t zeros = 7) {
  data.replace(fws - zeros, zeros, std::string(zeros, '\0'));
  data.replace(fws, 3, "FWS");
  return data;
}

TEST(MovieMarker, SevenZerosAndFws) {
  EXPECT_TRUE(IsMovieMarker(reinterpret_cast<const unsigned char*>(Marker.data())));
  for (std::size_t i = 0; i < Marker.size(); ++i) {
    std::string broken = Marker;
    broken[i] = static_cast<char>(broken[i] ^ 0x01);
    EXPECT_FALSE(IsMovieMarker(reinterpret_cast<const unsigned char*>(broken.data()))) << i;
  }
  const std::string compressed("\0\0\0\0\0\0\0CWS", 10);
  const std::string lower("\0\0\0\0\0\0\0fws", 10);
  EXPECT_FALSE(IsMovieMarker(reinterpret_cast<const unsigned char*>(compressed.data())));
  EXPECT_FALSE(IsMovieMarker(reinterpret_cast<const unsigned char*>(lower.data())));
}

TEST(FindMarker, AgreesWithTheReferenceOnCraftedData) {
  const std::string ones(300, '\x01');
  const std::string zeros(300, '\0');
  struct Case {
    const char* what;
    std::string data;
  } cases[] = {
      {"marker at 107", WithMarkerAt(ones, 107)},
      {"six zeros only", WithMarkerAt(ones, 107, 6)},
      {"two markers", WithMarkerAt(WithMarkerAt(ones, 250), 40)},
      {"long zero run", WithMarkerAt(zeros, 200)},
      {"zeros then FWS at the very start", WithMarkerAt(ones, 7)},
      {"compressed only", std::string(100, '\0') + "CWS" + std::string(50, 'x')},
      {"FWS everywhere",
       [] {
         std::string s;
         while (s.size() < 300)
           s += std::string("\0FWS", 4);
         return s;
       }()},
      {"all F", std::string(300, 'F')},
      {"marker in the last three bytes", WithMarkerAt(ones, 297)},
      {"marker one byte earlier", WithMarkerAt(ones, 296)},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FastFind(c.data), ReferenceScan(c.data)) << c.what;
  EXPECT_EQ(ReferenceScan(WithMarkerAt(ones, 107)), 107);
  EXPECT_EQ(ReferenceScan(WithMarkerAt(ones, 297)), -1);
  EXPECT_EQ(ReferenceScan(WithMarkerAt(ones, 296)), 296);
  EXPECT_EQ(ReferenceScan(WithMarkerAt(zeros, 200)), 200);
}

TEST(FindMarker, AgreesWithTheReferenceOnSmallAndRandomData) {
  for (std::size_t size = 0; size <= 12; ++size) {
    std::string data(size, '\0');
    if (size >= 3) data.replace(size - 3, 3, "FWS");
    EXPECT_EQ(FastFind(data), ReferenceScan(data)) << "size " << size;
    if (size >= 4) {
      data = std::string(size, '\0');
      data.replace(size - 4, 3, "FWS");
      EXPECT_EQ(FastFind(data), ReferenceScan(data)) << "size " << size;
    }
  }
  std::mt19937 random(12345);
  // Bytes drawn mostly from {0, F, W, S} so that near-markers are common.
  const char alphabet[] = {'\0', '\0', '\0', '\0', '\0', 'F', 'W', 'S', 'x'};
  for (int round = 0; round < 3000; ++round) {
    std::string data(random() % 200, '\0');
    for (char& c : data)
      c = alphabet[random() % sizeof alphabet];
    ASSERT_EQ(FastFind(data), ReferenceScan(data)) << "round " << round;
    // From a start offset, with every window that fits (the last one included).
    const std::size_t from = data.size() > 10 ? random() % (data.size() - 10) : 0;
    std::size_t expected = NoMarker;
    for (std::size_t w = from; w + 10 <= data.size(); ++w) {
      if (IsMovieMarker(reinterpret_cast<const unsigned char*>(data.data() + w))) {
        expected = w;
        break;
      }
    }
    ASSERT_EQ(FindMarker(reinterpret_cast<const unsigned char*>(data.data()), data.size(), from),
              expected)
        << "round " << round << " from " << from;
  }
}

// LocateMovie's scan over a real file, read in blocks of a given size: where it finds
// the movie (the span's offset, -1 for none) and what it tells of it.
class ScanTest : public ::testing::Test {
protected:
  void TearDown() override { ScanBlockSize = savedBlockSize; }

  struct Located {
    std::int64_t Offset = -1;
    ExtractResult Result;
  };

  // Runs the scan (or with `any` the search for any projector's movie) on `data` through
  // `platform`.
  static Located RunScan(const std::string& data, std::size_t blockSize, Platform& platform,
                         bool any = false) {
    ScanBlockSize = blockSize;
    WriteFileBytes("input.exe", data);
    ScopedPlatform scope(platform);
    ExtractOptions options;
    options.How = any ? Search::Any : Search::Marker;
    ByteFile input;
    input.Bind("input.exe");
    input.OpenRead();
    ExtractEvents events;
    Located located;
    located.Offset = LocateMovie(options, input, events, located.Result).Offset;
    input.Close();
    return located;
  }

  // Where the scan finds the marker's "FWS" in `data`, or -1.
  static std::int64_t Scan(const std::string& data, std::size_t blockSize) {
    DelegatingPlatform platform;
    const Located located = RunScan(data, blockSize, platform);
    EXPECT_EQ(located.Result.Why, located.Offset < 0 ? Reason::NotFound : Reason::None);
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
        ASSERT_EQ(MovieSignature(located.Result.Kind), m->substr(0, 3));
        ASSERT_EQ(located.Result.Version, (*m)[3]);
      }
    }
  }
  DelegatingPlatform platform;
  const Located cut = RunScan("MZ" + smallest.substr(0, 14), 7, platform, true);
  EXPECT_EQ(cut.Offset, -1);
  EXPECT_EQ(cut.Result.Why, Reason::NotFound);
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
    EXPECT_EQ(located.Result.Why, Reason::SearchUnreadable) << any;
    EXPECT_EQ(located.Result.Error.Fault, IoFault::System) << any;
    EXPECT_EQ(located.Result.Error.SystemCode, 5) << any;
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
    ExtractResult result;
    const MovieSpan span = LocateMovie(options, input, events, result);
    input.Close();
    EXPECT_EQ(result.Why, c.why) << c.location;
    EXPECT_EQ(span.Offset, c.why == Reason::None ? c.location : -1) << c.location;
  }
}

} // namespace

namespace {

// The header search against the quick checks made at every offset in turn.
std::size_t ReferenceHeader(const std::string& data, std::size_t from, std::size_t last,
                            std::int64_t offset, std::int64_t fileSize) {
  for (std::size_t w = from; w <= last && w < data.size(); ++w) {
    const std::size_t available = std::min(data.size() - w, HeaderBytes);
    if (QuickHeaderCheck(reinterpret_cast<const unsigned char*>(data.data() + w), available,
                         offset + static_cast<std::int64_t>(w), fileSize) != MovieKind::None)
      return w;
  }
  return NoHeader;
}

// Bytes where headers and near-headers abound: signatures, versions around their limits,
// zlib headers, small and large lengths.
std::string HeaderSoup(std::mt19937& random, std::size_t size) {
  static const std::string pieces[] = {"FWS",
                                       "CWS",
                                       "ZWS",
                                       "WS",
                                       "S",
                                       std::string(1, '\0'),
                                       "\x01",
                                       "\x05",
                                       "\x06",
                                       "\x0C",
                                       "\x0D",
                                       "\x78\xDA",
                                       "\x78\x9C",
                                       "\x78\x01",
                                       "\x88\x01",
                                       std::string("\x20\0\0\0", 4),
                                       std::string("\x05\0\0\0", 4),
                                       std::string("\x0F\0\0\0", 4),
                                       "\xFF\xFF\xFF\x7F",
                                       std::string("\x5D\0\0\x01\0\0", 6),
                                       "\xE0",
                                       "\xE1",
                                       "x"};
  std::string data;
  while (data.size() < size)
    data += pieces[random() % std::size(pieces)];
  data.resize(size);
  return data;
}

TEST(FindMovieHeader, AgreesWithTheQuickChecksAtEveryOffset) {
  std::mt19937 random(4242);
  int found = 0; // rounds with a header that passes
  for (int round = 0; round < 20000; ++round) {
    const std::string data = HeaderSoup(random, random() % 300);
    const std::size_t from = random() % (data.size() + 1);
    // The data either reaches the file's end or holds HeaderBytes past the last offset.
    const bool atFileEnd = random() % 2 == 0;
    const std::int64_t offset = random() % 3 == 0 ? std::int64_t{5} << 30 : random() % 1000;
    std::int64_t fileSize = offset + static_cast<std::int64_t>(data.size());
    std::size_t last = data.size() == 0 ? 0 : random() % data.size();
    if (!atFileEnd) {
      if (data.size() < HeaderBytes) continue;
      last = std::min(last, data.size() - HeaderBytes);
      fileSize += random() % 3 == 0 ? 0x7FFFFFFF : random() % 100;
    }
    const std::size_t expected = ReferenceHeader(data, from, last, offset, fileSize);
    if (expected != NoHeader) ++found;
    ASSERT_EQ(FindMovieHeader(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                              from, last, offset, fileSize),
              expected)
        << "round " << round;
  }
  EXPECT_GT(found, 500) << "the soup should hold headers that pass";
}

// `bytes` copied to `shift` bytes past a multiple of 64 in memory, in memory of exactly
// their size from there (a read past them is caught under AddressSanitizer): the vector
// search takes whole lines of 64 bytes, and the offsets before the first one on their own.
class ShiftedBytes {
public:
  ShiftedBytes(const std::string& bytes, std::size_t shift)
      : memory_(static_cast<unsigned char*>(
            ::operator new (shift + bytes.size(), std::align_val_t{64}))),
        data_(memory_ + shift) {
    std::copy(bytes.begin(), bytes.end(), data_);
  }
  ~ShiftedBytes() { ::operator delete (memory_, std::align_val_t{64}); }
  ShiftedBytes(const ShiftedBytes&) = delete;
  ShiftedBytes& operator=(const ShiftedBytes&) = delete;
  const unsigned char* Data() const { return data_; }

private:
  unsigned char* memory_;
  unsigned char* data_;
};

// A header wherever it stands against the lines, its "WS" across two of them included, is
// found from any offset up to it and not from the one after it.
TEST(FindMovieHeader, FindsAHeaderWhereverItStandsAgainstTheLines) {
  const std::string headers[] = {FwsMovie(3, EndTag).substr(0, HeaderBytes),
                                 CwsMovie(FwsMovie(10, ShowFrame + EndTag)).substr(0, HeaderBytes),
                                 ZwsOf(FwsMovie(13, ShowFrame + EndTag)).substr(0, HeaderBytes)};
  constexpr std::size_t Size = 600;
  constexpr std::size_t Last = Size - HeaderBytes;
  for (const std::string& header : headers) {
    for (std::size_t at = 0; at <= 320; ++at) {
      std::string bytes(Size, '\0');
      bytes.replace(at, header.size(), header);
      ASSERT_EQ(ReferenceHeader(bytes, 0, Last, 0, Size), at);
      for (std::size_t shift = 0; shift < 64; ++shift) {
        const ShiftedBytes data(bytes, shift);
        for (std::size_t from : {std::size_t{0}, at / 2, at}) {
          ASSERT_EQ(FindMovieHeader(data.Data(), Size, from, Last, 0, Size), at)
              << header.substr(0, 3) << " at " << at << " shift " << shift << " from " << from;
        }
        ASSERT_EQ(FindMovieHeader(data.Data(), Size, at + 1, Last, 0, Size), NoHeader)
            << header.substr(0, 3) << " at " << at << " shift " << shift;
      }
    }
  }
}

// Longer soups, from any start and at any shift: several turns of the widest search, with
// headers and near-headers across every line.
TEST(FindMovieHeader, AgreesWithTheQuickChecksAtEveryShift) {
  std::mt19937 random(2024);
  for (int round = 0; round < 4000; ++round) {
    const std::string bytes = HeaderSoup(random, 200 + random() % 1200);
    const std::size_t shift = random() % 64;
    const std::size_t from = random() % bytes.size();
    const std::size_t last = bytes.size() - HeaderBytes;
    const std::int64_t fileSize = static_cast<std::int64_t>(bytes.size()) + random() % 100;
    const ShiftedBytes data(bytes, shift);
    ASSERT_EQ(FindMovieHeader(data.Data(), bytes.size(), from, last, 0, fileSize),
              ReferenceHeader(bytes, from, last, 0, fileSize))
        << "round " << round << " shift " << shift << " from " << from;
  }
}

} // namespace
