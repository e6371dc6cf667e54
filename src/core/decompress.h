// A movie of a file, described and written out uncompressed: the description read from
// its header and its first decoded bytes, and the decompressing copy that writes a CWS or
// ZWS movie as an FWS one, decoded through a small window and never held whole. Reads and
// writes go through ByteFile and raise EInOutError as it does; what the data is (a stream
// that gives too few or too many bytes, or is no stream) is told apart in the result.
//
// The decoder passed in must be of the movie's kind (the zlib one for CWS, the LZMA one
// for ZWS); an FWS movie needs none and leaves it untouched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bytefile.h"
#include "decoder.h"
#include "describe.h"
#include "extract.h"
#include "movie.h"

// How many bytes the copy reads, and decodes, at a time (tests shrink it to reach the
// window's edges with small movies).
extern std::size_t DecodeWindowSize;

// The description of the movie of `kind` whose header is at `at` in `input`: an FWS
// movie's from its own bytes; a CWS or ZWS movie's from the first DescribedBodyBytes bytes
// its stream gives, or as many as its first 64 KiB give (a stream that ends or fails
// sooner gives what it gave). Another kind is read as FWS (the marker finds "FWS" of any
// version). Raises EInOutError when a read fails or the file ends inside the header.
MovieDescription DescribeMovieAt(ByteFile& input, std::int64_t at, MovieKind kind,
                                 BodyDecoder& decoder);

// What the decoded stream was.
enum class StreamState {
  Whole,   // exactly L - 8 bytes, and the stream's end where it must be
  Short,   // the stream ended, or its data ran out, before it gave L - 8 bytes (or, for
           // CWS, before its end and checksum)
  Long,    // a CWS stream that gives more than L - 8 bytes
  Corrupt, // no stream of its kind: bad data, a checksum that does not hold, properties
           // the decoder refuses, an L below 8
};

struct DecompressedCopy {
  StreamState State = StreamState::Corrupt;
  std::int64_t Bytes = 0; // the bytes written to the output
};

// Writes the movie of `kind` at `at` of `input` to `output` (a file open for writing, at
// the position where the movie is to start) uncompressed:
//  - CWS and ZWS: "FWS", the same version, the header's L, then exactly L - 8 bytes
//    decoded from the stream (CWS: the zlib stream after the 8-byte header; ZWS: the LZMA
//    data after the 17-byte header, its five properties from the header's bytes 12 to 16).
//    The stream is read from `at` on, within `length` bytes when that is not negative (the
//    movie as found), and otherwise to the file's end (CWS) or to 17 + C (ZWS). A CWS
//    stream must then end, its Adler-32 holding; a ZWS stream is decoded to exactly
//    L - 8 bytes, as players decode it, since LZMA data without an end marker does not
//    say where it ends. Whole writes L bytes.
//  - FWS (or any other kind): the `length` bytes from `at` as they are, or all to the
//    file's end when `length` is negative; always Whole.
// Anything but Whole leaves an output the caller must not keep. Raises EInOutError when a
// read or a write fails, with nothing more read or written.
// When it raises, `writeFailed` (if given) tells whether the output's write failed (else
// the input's read); `events` (if given) hears how far the input has been read.
DecompressedCopy CopyDecompressed(ByteFile& input, std::int64_t at, std::int64_t length,
                                  MovieKind kind, BodyDecoder& decoder, ByteFile& output,
                                  bool* writeFailed = nullptr, ExtractEvents* events = nullptr);
