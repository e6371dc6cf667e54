// A compressed movie's body decoded piece by piece, through a small window: zlib for a
// CWS movie, LZMA for a ZWS one. The rule's checks (which also write a movie out
// decompressed) and the description of a movie all decode through this one interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class BodyDecoder {
public:
  enum class Status {
    Going,  // more may come
    Ended,  // the stream says it has ended (zlib's end, LZMA's end marker); an LZMA
            // stream, which need not carry an end marker, also ends once `expected`
            // bytes are out
    Failed,      // the data is no stream of this kind
    BadChecksum, // a zlib stream whose Adler-32 does not hold its data
  };

  virtual ~BodyDecoder() = default;

  // Makes the decoder ready for a new stream that is to give `expected` bytes (L - 8).
  // A CWS stream starts with its zlib header, which the decoder reads, and ends with its
  // Adler-32, which it checks; `properties` is unused. A ZWS stream's five property bytes
  // (the header's bytes 12 to 16) come in `properties`, and its data starts at the
  // header's byte 17. False when the stream cannot be decoded at all (properties out of
  // range, no memory).
  virtual bool Start(const unsigned char* properties, std::uint64_t expected) = 0;

  // Takes at most `inSize` bytes from `in` and gives at most `outSize` bytes to `out`,
  // saying how many it took (`consumed`) and gave (`produced`).
  virtual Status Decode(const unsigned char* in, std::size_t inSize, std::size_t& consumed,
                        unsigned char* out, std::size_t outSize, std::size_t& produced) = 0;
};
