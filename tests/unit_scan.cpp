// The marker test and the scan, against the literal ten-byte window loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <new>
#include <random>

#include "UTypes.h"
#include "movie.h"
#include "scan.h"
#include "support/faulty_platform.h"
#include "support/movies.h"
#include "support/script_platform.h"
#include "support/temp_folder.h"

namespace {

const std::string Marker("\0\0\0\0\0\0\0FWS", 10);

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
