// The LZMA decoder behind the ZWS check: what it gives in pieces of any size, when it
// ends, what it refuses, and how much dictionary it holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "lzma.h"
#include "support/movies.h"

namespace {

// Bytes with repeats near and far, so that the stream holds literals and matches.
std::string Sample(std::size_t size) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < size; ++i) {
    bytes += "frame " + std::to_string(i * i % 977) + " ";
    if (i % 50 == 0) bytes += std::string(i % 300, static_cast<char>(i));
  }
  bytes.resize(size);
  return bytes;
}

struct Decoded {
  BodyDecoder::Status Last = BodyDecoder::Status::Going;
  std::string Bytes;
  std::size_t Fed = 0;
};

// Decodes `stream` (properties, then data) to at most `expected` bytes, `inPiece` bytes in
// and `outPiece` bytes out a turn, until the decoder ends, fails or stops taking input.
Decoded DecodeInPieces(LzmaDecoder& decoder, const std::string& stream, std::uint64_t expected,
                       std::size_t inPiece, std::size_t outPiece) {
  Decoded result;
  const auto* properties = reinterpret_cast<const unsigned char*>(stream.data());
  if (!decoder.Start(properties, expected)) {
    result.Last = BodyDecoder::Status::Failed;
    return result;
  }
  std::string out(outPiece, '\0');
  std::size_t at = 5;
  for (;;) {
    const std::size_t in = std::min(inPiece, stream.size() - at);
    std::size_t consumed = 0, produced = 0;
    result.Last =
        decoder.Decode(properties + at, in, consumed, reinterpret_cast<unsigned char*>(out.data()),
                       out.size(), produced);
    EXPECT_LE(consumed, in);
    EXPECT_LE(produced, out.size());
    at += consumed;
    result.Fed += consumed;
    result.Bytes.append(out, 0, produced);
    if (result.Last != BodyDecoder::Status::Going) return result;
    if (consumed == 0 && produced == 0) return result;
  }
}

TEST(LzmaDecoder, GivesTheSameBytesInPiecesOfAnySize) {
  const std::string data = Sample(200000);
  LzmaSettings noMark;
  noMark.EndMark = false;
  const struct {
    const char* what;
    std::string stream;
    std::uint64_t expected;
    BodyDecoder::Status last;
    std::size_t gives;
  } cases[] = {
      {"with an end marker", LzmaCompress(data), data.size(), BodyDecoder::Status::Ended,
       data.size()},
      {"without one", LzmaCompress(data, noMark), data.size(), BodyDecoder::Status::Ended,
       data.size()},
      {"fewer bytes expected: no more are given", LzmaCompress(data), 1000,
       BodyDecoder::Status::Ended, 1000},
      {"more bytes expected: the end marker ends it", LzmaCompress(data), data.size() + 1,
       BodyDecoder::Status::Ended, data.size()},
      {"more bytes expected, no end marker: the data runs out", LzmaCompress(data, noMark),
       data.size() + 1, BodyDecoder::Status::Going, data.size()},
  };
  LzmaDecoder decoder; // one decoder for every stream, as one check serves a file
  for (const auto& c : cases) {
    for (const auto& [in, out] : {std::pair<std::size_t, std::size_t>{1, 1},
                                  {7, 4096},
                                  {19, 3},
                                  {4096, 100000},
                                  {1u << 20, 1u << 20}}) {
      const Decoded got = DecodeInPieces(decoder, c.stream, c.expected, in, out);
      EXPECT_EQ(got.Last, c.last) << c.what << ", pieces " << in << "/" << out;
      ASSERT_EQ(got.Bytes.size(), c.gives) << c.what << ", pieces " << in << "/" << out;
      EXPECT_EQ(got.Bytes, data.substr(0, c.gives)) << c.what;
      if (got.Last == BodyDecoder::Status::Ended) {
        // Once ended, it takes and gives nothing more.
        std::size_t consumed = 1, produced = 1;
        unsigned char byte = 0;
        EXPECT_EQ(decoder.Decode(&byte, 1, consumed, &byte, 1, produced),
                  BodyDecoder::Status::Ended);
        EXPECT_EQ(consumed + produced, 0u) << c.what;
      }
    }
  }
}

TEST(LzmaDecoder, RefusesWhatItCannotDecode) {
  const std::string data = Sample(5000);
  std::string firstByte = LzmaCompress(data);
  firstByte[5] = 1; // the data's first byte is always 0
  const struct {
    const char* what;
    std::string stream;
    bool starts;
  } cases[] = {
      {"properties byte 225", std::string("\xE1\x00\x00\x01\x00", 5) + LzmaCompress(data).substr(5),
       false},
      {"lc 8 and lp 4", std::string("\xE0\x00\x00\x01\x00", 5) + LzmaCompress(data).substr(5),
       false},
      {"lc 4, lp 0: the largest lc + lp", LzmaCompress(data, {4, 0, 2, 1u << 16, true, 5}), true},
      {"lc 0, lp 4", LzmaCompress(data, {0, 4, 2, 1u << 16, true, 5}), true},
      {"lc 3, lp 2", LzmaCompress(data, {3, 2, 2, 1u << 16, true, 5}), false},
      {"a first data byte that is not 0", firstByte, true},
  };
  LzmaDecoder decoder;
  for (const auto& c : cases) {
    const Decoded got = DecodeInPieces(decoder, c.stream, data.size(), 64, 4096);
    if (!c.starts) {
      EXPECT_EQ(got.Last, BodyDecoder::Status::Failed) << c.what;
    } else if (c.stream[5] == 0) {
      EXPECT_EQ(got.Bytes, data) << c.what;
    } else {
      EXPECT_EQ(got.Last, BodyDecoder::Status::Failed) << c.what;
      EXPECT_TRUE(got.Bytes.empty()) << c.what;
    }
  }
}

// A stream gives the same bytes whatever the decoder decoded before it, up to an error
// too: the SDK gives none of the bytes of a call that meets one, and the decoder's calls
// end where the dictionary does, so a dictionary of 92 bytes left by the stream before
// must not cut the first call short. The failing data is the movie fuzzer's find: it
// meets its error some 150 bytes into its output.
TEST(LzmaDecoder, WhatAStreamGivesDoesNotHangOnTheStreamsBefore) {
  const std::string failing = std::string("\x00\x5D\x00\x00\x01", 5) + std::string(7, '\0') +
                              "ZWS\x0D" "dFWS" + std::string(3, '\0') +
                              std::string("\x05\x00\x00\x80\x5D\x00\x00\x01", 8) +
                              std::string(16, '\0');
  LzmaDecoder fresh;
  const Decoded alone = DecodeInPieces(fresh, failing, 25605, 4096, 65536);
  ASSERT_EQ(alone.Last, BodyDecoder::Status::Failed);
  LzmaDecoder decoder;
  ASSERT_EQ(DecodeInPieces(decoder, LzmaCompress(Sample(92)), 92, 4096, 65536).Bytes, Sample(92));
  const Decoded after = DecodeInPieces(decoder, failing, 25605, 4096, 65536);
  EXPECT_EQ(after.Last, BodyDecoder::Status::Failed);
  EXPECT_EQ(after.Bytes, alone.Bytes);
}

// The dictionary grows with the output, to the least of the dictionary the properties
// claim, the bytes expected and the cap, whatever the header claims.
TEST(LzmaDecoder, HoldsNoMoreDictionaryThanTheOutputNeeds) {
  const std::string data = Sample(1u << 20);
  const auto withClaim = [](std::string stream, std::uint32_t dictionary) {
    return stream.replace(1, 4, Le32Bytes(dictionary));
  };
  const std::string claims4GiB = withClaim(LzmaCompress(data), 0xFFFFFFFF);
  LzmaSettings small;
  small.Dictionary = 1u << 17;
  const struct {
    const char* what;
    std::string stream;
    std::uint64_t expected;
    std::size_t gives;
    std::size_t held;
  } cases[] = {
      {"4 GiB claimed, 20,000 bytes expected", claims4GiB, 20000, 20000, 20000},
      {"4 GiB claimed, 4 GiB expected, 100,000 bytes given",
       withClaim(LzmaCompress(data.substr(0, 100000)), 0xFFFFFFFF), 0xFFFFFFFF, 100000, 128 * 1024},
      {"4 GiB claimed, 1 MiB expected", claims4GiB, data.size(), data.size(), 1u << 20},
      {"128 KiB claimed, 1 MiB expected: the dictionary wraps", LzmaCompress(data, small),
       data.size(), data.size(), 1u << 17},
  };
  for (const auto& c : cases) {
    LzmaDecoder decoder;
    const Decoded got = DecodeInPieces(decoder, c.stream, c.expected, 4096, 65536);
    EXPECT_EQ(got.Bytes, data.substr(0, c.gives)) << c.what;
    EXPECT_EQ(decoder.DictionaryBytes(), c.held) << c.what;
  }
}

TEST(LzmaDecoder, TheDictionaryStopsAtTheCap) {
  // 72 MiB of zero bytes, under properties that claim a dictionary of 4 GiB.
  const std::uint64_t size = LzmaDictionaryCap + (8u << 20);
  LzmaSettings fast;
  fast.Level = 0;
  fast.Dictionary = 1u << 16;
  std::string stream = LzmaCompress(std::string(size, '\0'), fast);
  stream.replace(1, 4, Le32Bytes(0xFFFFFFFF));
  LzmaDecoder decoder;
  ASSERT_TRUE(decoder.Start(reinterpret_cast<const unsigned char*>(stream.data()), size));
  std::string out(1u << 20, '\0');
  std::uint64_t given = 0, nonZero = 0;
  std::size_t at = 5;
  BodyDecoder::Status status = BodyDecoder::Status::Going;
  while (status == BodyDecoder::Status::Going) {
    std::size_t consumed = 0, produced = 0;
    status = decoder.Decode(reinterpret_cast<const unsigned char*>(stream.data()) + at,
                            stream.size() - at, consumed,
                            reinterpret_cast<unsigned char*>(out.data()), out.size(), produced);
    at += consumed;
    given += produced;
    nonZero += static_cast<std::uint64_t>(
        std::count_if(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(produced),
                      [](char c) { return c != 0; }));
    ASSERT_TRUE(consumed != 0 || produced != 0);
  }
  EXPECT_EQ(status, BodyDecoder::Status::Ended);
  EXPECT_EQ(given, size);
  EXPECT_EQ(nonZero, 0u);
  EXPECT_EQ(decoder.DictionaryBytes(), LzmaDictionaryCap);
}

} // namespace
