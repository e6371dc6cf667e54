// What a movie is, as its header tells: its uncompressed length, its stage, its frame
// rate and frame count, and whether it uses ActionScript 3. Read from the 8-byte header
// and the first bytes of the body as it is uncompressed; functions over bytes, with no
// logging and no system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "decoder.h"
#include "movie.h"

// The most body bytes a description looks at: the largest RECT (5 + 4 x 31 bits, 17
// bytes), the frame rate and count (4), a tag's long header (6) and the first byte of its
// body (1).
constexpr std::size_t DescribedBodyBytes = 17 + 4 + 6 + 1;

// A value the bytes cannot give (a RECT or a count cut short, no FileAttributes tag) is
// absent, never a guess.
struct MovieDescription {
  // L: the whole movie's length when uncompressed, header included.
  std::uint32_t UncompressedBytes = 0;
  // Xmax - Xmin and Ymax - Ymin of the frame's RECT, in twips (1/20 pixel); both or
  // neither, as the RECT is whole or not.
  std::optional<std::int64_t> WidthTwips;
  std::optional<std::int64_t> HeightTwips;
  // The frame rate as stored: 8.8 fixed point (0x1800 is 24 frames a second).
  std::optional<std::uint16_t> FrameRateFixed;
  std::optional<std::uint16_t> FrameCount;
  // Bit 0x08 of a FileAttributes tag that comes first; absent when the first tag is
  // another one, or its bytes are not there.
  std::optional<bool> ActionScript3;

  // Pixels and frames a second as numbers (550.5, 29.96875).
  std::optional<double> Width() const;
  std::optional<double> Height() const;
  std::optional<double> FrameRate() const;

  friend bool operator==(const MovieDescription&, const MovieDescription&) = default;
};

// Describes a movie from `header`, its first 8 bytes, and `body`, the first `available`
// bytes of its body uncompressed (what follows the header in its FWS form). Only the
// first L - 8 body bytes count: the bytes after L are no part of the movie.
MovieDescription DescribeMovie(const unsigned char* header, const unsigned char* body,
                               std::size_t available);

// The description as the line shows it: "550x400, 24 fps, 120 frames, ActionScript 3",
// absent values left out ("" when none is there). Sizes and rates are shown in decimal,
// rounded to hundredths (halves up) with trailing zeros dropped: 550.5x400, 29.97 fps
// (0x1DF8, 29.96875), 12.5 fps. A movie that says it does not use ActionScript 3 shows
// "ActionScript 1/2": its scripts, if any, are of the earlier kinds.
std::string DescriptionText(const MovieDescription& description);

// The description of the movie of `kind` whose header is at `at` in `file`: an FWS
// movie's from its own bytes; a CWS or ZWS movie's from the first DescribedBodyBytes bytes
// its stream gives (through `decoder`, of its kind), or as many as its first 64 KiB give
// (a stream that ends or fails sooner gives what it gave). Another kind is read as FWS
// (the marker finds "FWS" of any version). The file ending inside the header gives the
// description of what there is.
MovieDescription DescribeMovieAt(ByteSource& file, std::int64_t at, MovieKind kind,
                                 BodyDecoder& decoder);
