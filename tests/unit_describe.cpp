// The movie described from its header and its first body bytes: each value against the one
// the movie was built with, and the text the line shows.
#include <gtest/gtest.h>

#include <optional>

#include "bytefile.h"
#include "decoders.h"
#include "describe.h"
#include "source.h"
#include "support/faulty_platform.h"
#include "support/movies.h"
#include "support/temp_folder.h"

namespace {

// Describes an FWS movie from its bytes, the body cut to `available` bytes when given.
MovieDescription Describe(const std::string& movie, std::size_t available = DescribedBodyBytes) {
  // A movie must have at least its 8 header bytes, or substr throws; with exactly 8 the body is
  // empty. The cut shortens only the bytes handed over and leaves L in the header as it was, so
  // the two limits can be tested apart.
  const std::string body = movie.substr(8);
  return DescribeMovie(Bytes(movie), Bytes(body), std::min(available, body.size()));
}

// The order is left, right, top, bottom, in twips of 1/20 pixel. 11000 needs 15 bits with its
// sign, so the RECT takes 5 + 4 * 15 = 65 bits, which fill 9 bytes. The cuts in the cases below
// count on this: the rate is at body bytes 9 and 10, the frame count at 11 and 12, and the first
// tag starts at 13.
const std::string Stage = Rect(0, 11000, 0, 8000); // 550 x 400 pixels
// Bit 0x08 is the one that says ActionScript 3; 0x01 alone, as in the second case below, gives
// ActionScript 1/2.
const std::string As3 = FileAttributes(0x08 | 0x01);
const std::string Background = Tag(9, "\x20\x40\xc0");

struct Expected {
  // An empty optional means that the bytes did not reach the value, which differs from a value of
  // 0: the RECT of no bits has a width and height of 0, both present.
  std::optional<std::int64_t> width, height; // twips
  std::optional<std::uint16_t> rate, frames;
  std::optional<bool> as3;
  // Absent values are left out of the text together with their separators, so a description
  // without any values is an empty string.
  const char* text;
};

TEST(Describe, ValuesFromTheHeaderAndTheFirstTag) {
  // The width is 0x3FFFFFFF + 1 = 0x40000000 and the height 0x3FFFFFFF + 0x40000000 = 0x7FFFFFFF,
  // larger than a 31-bit signed field can hold. The RECT takes 5 + 4 * 31 = 129 bits, or 17 bytes;
  // with 4 for rate and count, 6 for a long tag header and 1 for the flags, that makes the 28 body
  // bytes used in the cases.
  const std::string wide = Rect(-1, 0x3FFFFFFF, -0x40000000, 0x3FFFFFFF); // 31-bit fields
  // The size is a difference, not the right and bottom edges: 10810 + 200 = 11010 twips, or 550.5
  // pixels, and 8100 - 100 = 8000, or 400.
  const std::string odd = Rect(-200, 10810, 100, 8100);
  const struct {
    const char* what;
    std::string movie;
    // This limit and L are independent, and whichever ends first counts. An L of 8 + 3 leaves
    // three body bytes even though 28 are at hand.
    std::size_t available; // body bytes at hand
    Expected want;
  } cases[] = {
      {"every value, ActionScript 3",
       StageMovie(9, Stage, 0x1800, 120, As3 + EndTag),
       28,
       {11000, 8000, 0x1800, 120, true, "550x400, 24 fps, 120 frames, ActionScript 3"}},
      {"FileAttributes without ActionScript 3",
       StageMovie(8, Stage, 0x0C00, 1, FileAttributes(0x01) + EndTag),
       28,
       {11000, 8000, 0x0C00, 1, false, "550x400, 12 fps, 1 frame, ActionScript 1/2"}},
      {"FileAttributes in the long form",
       StageMovie(9, Stage, 0x1800, 2, FileAttributes(0x08, true)),
       28,
       {11000, 8000, 0x1800, 2, true, "550x400, 24 fps, 2 frames, ActionScript 3"}},
      {"no FileAttributes tag",
       StageMovie(6, Stage, 0x1800, 3, Background + EndTag),
       28,
       {11000, 8000, 0x1800, 3, std::nullopt, "550x400, 24 fps, 3 frames"}},
      {"FileAttributes that is not the first tag",
       StageMovie(9, Stage, 0x1800, 3, Background + As3 + EndTag),
       28,
       {11000, 8000, 0x1800, 3, std::nullopt, "550x400, 24 fps, 3 frames"}},
      {"an empty FileAttributes tag",
       StageMovie(9, Stage, 0x1800, 3, Tag(69) + EndTag),
       28,
       {11000, 8000, 0x1800, 3, std::nullopt, "550x400, 24 fps, 3 frames"}},
      {"fractions, and a RECT that does not start at 0",
       StageMovie(9, odd, 0x1DF8, 0, As3 + EndTag),
       28,
       {11010, 8000, 0x1DF8, 0, true, "550.5x400, 29.97 fps, 0 frames, ActionScript 3"}},
      {"the widest RECT and a long tag header: every byte a description reads",
       StageMovie(10, wide, 0x0001, 65535, FileAttributes(0x08, true)),
       DescribedBodyBytes,
       {0x40000000, 0x7FFFFFFF, 0x0001, 65535, true,
        "53687091.2x107374182.35, 0 fps, 65535 frames, ActionScript 3"}},
      {"a RECT of no bits",
       StageMovie(8, Rect(0, 0, 0, 0, 0), 0x0180, 1, EndTag),
       28,
       {0, 0, 0x0180, 1, std::nullopt, "0x0, 1.5 fps, 1 frame"}},
      // What the bytes cannot give is absent.
      {"L ends inside the RECT",
       StageMovie(9, Stage, 0x1800, 1, As3, 8 + 3),
       28,
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""}},
      {"the bytes end inside the RECT",
       StageMovie(9, Stage, 0x1800, 1, As3),
       3,
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""}},
      {"no body at all",
       StageMovie(9, Stage, 0x1800, 1, As3),
       0,
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""}},
      {"L ends inside the frame count",
       StageMovie(9, Stage, 0x1800, 1, As3, 8 + 9 + 3),
       28,
       {11000, 8000, 0x1800, std::nullopt, std::nullopt, "550x400, 24 fps"}},
      {"the bytes end inside the first tag's header",
       StageMovie(9, Stage, 0x1800, 5, As3),
       14,
       {11000, 8000, 0x1800, 5, std::nullopt, "550x400, 24 fps, 5 frames"}},
      {"L ends before the FileAttributes body",
       StageMovie(9, Stage, 0x1800, 5, As3, 8 + 15),
       28,
       {11000, 8000, 0x1800, 5, std::nullopt, "550x400, 24 fps, 5 frames"}},
      {"the long form's length cut short",
       StageMovie(9, Stage, 0x1800, 5, FileAttributes(0x08, true)),
       17,
       {11000, 8000, 0x1800, 5, std::nullopt, "550x400, 24 fps, 5 frames"}},
      {"L below 8",
       StageMovie(9, Stage, 0x1800, 5, As3, 7),
       28,
       {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, ""}},
  };
  for (const auto& c : cases) {
    const MovieDescription d = Describe(c.movie, c.available);
    // L is reported as the header states it, even when it is below 8 or the body is missing.
    EXPECT_EQ(d.UncompressedBytes, Le32(Bytes(c.movie) + 4)) << c.what;
    EXPECT_EQ(d.WidthTwips, c.want.width) << c.what;
    EXPECT_EQ(d.HeightTwips, c.want.height) << c.what;
    EXPECT_EQ(d.FrameRateFixed, c.want.rate) << c.what;
    EXPECT_EQ(d.FrameCount, c.want.frames) << c.what;
    EXPECT_EQ(d.ActionScript3, c.want.as3) << c.what;
    EXPECT_EQ(DescriptionText(d), c.want.text) << c.what;
  }
}

// These values are not rounded as the text is. 0x1DF8 is 29 + 248/256 = 29.96875, shown elsewhere
// as 29.97. All the numbers here are exact in binary, so plain equality holds.
TEST(Describe, NumbersForJson) {
  const MovieDescription d = Describe(StageMovie(9, Rect(-200, 10810, 0, 8000), 0x1DF8, 1, As3));
  EXPECT_EQ(d.Width(), 550.5);
  EXPECT_EQ(d.Height(), 400.0);
  EXPECT_EQ(d.FrameRate(), 29.96875);
  EXPECT_EQ(Describe(FwsMovie(8, EndTag), 0).Width(), std::nullopt);
}

// Rates are shown rounded to hundredths, halves up, without trailing zeros.
TEST(Describe, FrameRateText) {
  // The rate is 8.8 fixed point, so the unit is 1/256 fps: 1 is about 0.004 and shows as 0, while
  // 2 is about 0.008 and shows as 0.01. 0xFFFF is about 255.996, where the rounding must carry
  // into the whole part and give 256.
  const struct {
    std::uint16_t fixed;
    const char* text;
  } cases[] = {
      {0x0000, "0 fps"},     {0x0001, "0 fps"},     {0x0002, "0.01 fps"},
      {0x0C80, "12.5 fps"},  {0x1DF8, "29.97 fps"}, {0x1E00, "30 fps"},
      {0x3BF6, "59.96 fps"}, {0xFFFF, "256 fps"},   {0x0103, "1.01 fps"},
  };
  for (const auto& c : cases) {
    // With only the rate set, the text is the rate alone, with no comma before or after it.
    MovieDescription d;
    d.FrameRateFixed = c.fixed;
    EXPECT_EQ(DescriptionText(d), c.text) << c.fixed;
  }
}

// What the FWS bytes themselves describe.
MovieDescription FromFws(const std::string& fws) {
  // This is the reference for the kinds in a file, so those cases show agreement with
  // DescribeMovie; the values themselves are checked against constants in the tests above.
  return Describe(fws);
}

// Built during static initialization from Stage, which must stay above it: objects in one file are
// initialized in the order of their definitions.
const std::string Small = StageMovie(9, Stage, 0x1800, 120, FileAttributes(0x08) + EndTag);

// A movie with a large body that does not compress to nothing.
std::string LargeMovie() {
  // FileAttributes has to come first, since it is read only as the first tag; behind the data tags
  // the movie would be described without its ActionScript version.
  std::string tags = FileAttributes(0x08);
  for (int i = 0; tags.size() < 300 * 1024; ++i) {
    std::string body(4000, '\0');
    for (std::size_t k = 0; k < body.size(); ++k)
      body[k] = static_cast<char>((k * 2654435761u + i) >> 13);
    tags += Tag(87, body);
  }
  return StageMovie(10, Stage, 0x1800, 1, tags + EndTag);
}

// Every kind of a movie in a file is described as its FWS form is, from the first bytes of
// its stream; a stream cut short gives only what it gave.
TEST(Describe, EachKindInAFile) {
  const std::string large = LargeMovie();
  const std::string cws = CwsMovie(Small, 10);
  const std::string zws = ZwsOf(Small, 19);
  const std::string plainFws = FwsMovie(8, ShowFrame + EndTag);
  // These bytes put the movie at a nonzero offset, so a read that forgets to add the movie's
  // position finds the wrong data.
  const std::string before = "MZ and the player's bytes";
  const std::string after = "data after the movie" + Trailer(100);
  const struct {
    const char* what;
    std::string movie;
    // None stands for a movie found by the marker and is described in the same way as Fws.
    MovieKind kind;
    MovieDescription want;
    // A cut stream needs this, or the bytes of `after` would be taken as its continuation. The CWS
    // cut to 10 bytes keeps 8 header bytes and the 2 of the zlib header, so nothing inflates and
    // only L is known. The FWS cut to 6 bytes has no whole L either, so its description is empty.
    bool last = false; // the movie ends the file: nothing follows it
  } cases[] = {
      {"FWS", Small, MovieKind::Fws, FromFws(Small)},
      {"FWS found by the marker", Small, MovieKind::None, FromFws(Small)},
      {"FWS without FileAttributes", plainFws, MovieKind::Fws, FromFws(plainFws)},
      {"CWS", cws, MovieKind::Cws, FromFws(Small)},
      {"CWS stored, not deflated", CwsMovie(large, 10, 0), MovieKind::Cws, FromFws(large)},
      {"CWS of a large movie", CwsMovie(large, 10), MovieKind::Cws, FromFws(large)},
      {"ZWS", zws, MovieKind::Zws, FromFws(Small)},
      {"CWS cut after its zlib header", cws.substr(0, 10), MovieKind::Cws,
       FromFws(Small.substr(0, 8)), true},
      {"CWS that is no zlib stream", cws.substr(0, 8) + std::string(40, '\x07'), MovieKind::Cws,
       FromFws(Small.substr(0, 8))},
      {"FWS cut inside its header", Small.substr(0, 6), MovieKind::Fws, MovieDescription{}, true},
  };
  for (const auto& c : cases) {
    // The result must not depend on the piece size: 1 splits every field of more than one byte,
    // and -1 converted to size_t is the largest value there is.
    for (std::size_t piece : {std::size_t{1}, std::size_t{64}, static_cast<std::size_t>(-1)}) {
      StringSource file(before + c.movie + (c.last ? "" : after), piece);
      // A new decoder for each run, so that no state passes from one piece size or case to the
      // next.
      const std::unique_ptr<BodyDecoder> decoder = MakeDecoder(c.kind);
      const MovieDescription got =
          DescribeMovieAt(file, static_cast<std::int64_t>(before.size()), c.kind, *decoder);
      EXPECT_EQ(got, c.want) << c.what << ", piece " << piece << ": " << DescriptionText(got);
    }
  }
  // The comparisons above would also hold if both sides were empty, so the large movie's
  // description is checked once against fixed text.
  EXPECT_EQ(DescriptionText(FromFws(large)), "550x400, 24 fps, 1 frame, ActionScript 3");
}

// A description decodes only the start of a stream: a movie of a few hundred kilobytes
// costs a read or two, not one a window.
TEST(Describe, ReadsOnlyTheStart) {
  TempFolder folder;
  const std::string cws = CwsMovie(LargeMovie(), 10);
  WriteFileBytes("in.exe", cws);
  FaultyPlatform faulty;
  ScopedPlatform scoped(faulty);
  ByteFile input;
  input.Bind("in.exe");
  input.OpenRead();
  // Only ReadAt is counted, so opening the file or asking for its size does not use up the limit.
  faulty.Watch({FaultOp::ReadAt});
  // 0 makes no call fail and starts the count. It comes before the window is made, so reads done
  // while setting that up would count too.
  faulty.Arm(0, 0);
  FileWindow window(input, static_cast<std::int64_t>(cws.size()), 64 * 1024);
  const std::unique_ptr<BodyDecoder> zlib = MakeDecoder(MovieKind::Cws);
  // LargeMovie has no random input and gives the same bytes at each call, so the expected movie is
  // the one in the file.
  EXPECT_EQ(DescribeMovieAt(window, 0, MovieKind::Cws, *zlib), FromFws(LargeMovie()));
  EXPECT_LE(faulty.Counted(), 2u);
}

} // namespace
