// The body of a ZWS movie decoded with the LZMA SDK's decoder (LzmaDec.c, compiled into
// the core), through a dictionary that grows with the bytes it gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "decoder.h"

// The most dictionary a stream may keep: 64 MiB, the largest that LZMA's usual writers
// use at their strongest settings. A stream whose properties ask for more keeps 64 MiB of
// history and fails where it refers further back than that.
constexpr std::uint64_t LzmaDictionaryCap = std::uint64_t{64} << 20;

// A raw LZMA stream (no .lzma or .xz container), as a ZWS movie stores it: the header's
// five property bytes, then the data, whose first byte is 0.
//
// Start refuses properties whose first byte is 225 or more, and those with more than four
// bits of literal context and position together (lc + lp above 4): the limit that LZMA's
// usual writers keep to. Above it the decoder's table of probabilities grows to 6 MiB,
// set up afresh for every stream, which a crafted file could ask for at every candidate
// header at no cost in the bytes fed; at the limit the table is 28 KiB.
//
// Memory: the dictionary is never allocated as the properties claim it. It starts at
// 64 KiB at most and doubles as the output reaches its end, up to the least of the
// dictionary size, the `expected` bytes and LzmaDictionaryCap; only there does it wrap.
// A header that claims 4 GiB costs nothing until bytes come out. The dictionary is kept
// from one stream to the next, so a run of candidates allocates it once. When it cannot
// grow, Decode raises std::bad_alloc.
//
// On Failed, `consumed` counts the bytes taken before the SDK's call that met the error;
// how far into the rest the error lay, the SDK does not tell.
//
// Decode never gives more than `expected` bytes in all. It returns Ended when the stream's
// end marker comes (perhaps before `expected` bytes: the caller compares), or once
// `expected` bytes are out: a stream need not carry an end marker, and what follows the
// expected bytes is not read. It returns Failed when the data is no LZMA stream (its first
// byte is not 0, a match reaches back before the stream's start or beyond the dictionary).
class LzmaDecoder : public BodyDecoder {
public:
  LzmaDecoder();
  ~LzmaDecoder() override;
  LzmaDecoder(const LzmaDecoder&) = delete;
  LzmaDecoder& operator=(const LzmaDecoder&) = delete;

  bool Start(const unsigned char* properties, std::uint64_t expected) override;
  Status Decode(const unsigned char* in, std::size_t inSize, std::size_t& consumed,
                unsigned char* out, std::size_t outSize, std::size_t& produced) override;

  // The bytes the dictionary holds now (for tests of its growth).
  std::size_t DictionaryBytes() const;

private:
  struct State;
  std::unique_ptr<State> state_;
};

std::unique_ptr<BodyDecoder> MakeLzmaDecoder();

// The entries of the table of probabilities that Start sets up for a stream of these five
// properties: 1846 + 768 x 2^(lc + lp); 0 for properties Start refuses.
std::uint64_t LzmaTableEntries(const unsigned char* properties);
