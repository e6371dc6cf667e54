// A movie of a file described, and written out uncompressed: the copy against zlib's own
// inflation, the ways a stream fails, and every read and write failed in turn.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <zlib.h>

#include "UTypes.h"
#include "decoders.h"
#include "decompress.h"
#include "support/faulty_platform.h"
#include "support/movies.h"
#include "support/temp_folder.h"

namespace {

// A stand-in for the LZMA decoder, for the ZWS paths: its data is the body as it is, and
// it keeps the properties it was started with. Like LZMA data without an end marker, it
// never says where the stream ends.
class StoredDecoder final : public BodyDecoder {
public:
  bool Start(const unsigned char* properties, std::uint64_t expected) override {
    Properties.assign(reinterpret_cast<const char*>(properties), 5);
    Expected = expected;
    return properties[0] < 225;
  }
  Status Decode(const unsigned char* in, std::size_t inSize, std::size_t& consumed,
                unsigned char* out, std::size_t outSize, std::size_t& produced) override {
    consumed = produced = std::min(inSize, outSize);
    std::memcpy(out, in, produced);
    return Status::Going;
  }
  std::string Properties;
  std::uint64_t Expected = 0;
};

// A body as zlib itself inflates it.
std::string ZlibInflated(const std::string& stream, std::size_t size) {
  std::string out(size, '\0');
  uLongf length = static_cast<uLongf>(size);
  if (uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                 reinterpret_cast<const Bytef*>(stream.data()),
                 static_cast<uLong>(stream.size())) != Z_OK)
    throw std::runtime_error("uncompress failed");
  out.resize(length);
  return out;
}

// The FWS form of a CWS movie, as zlib inflates it.
std::string ZlibFws(const std::string& cws) {
  const std::uint32_t length = Le32(reinterpret_cast<const unsigned char*>(cws.data()) + 4);
  return "FWS" + cws.substr(3, 5) + ZlibInflated(cws.substr(8), length - 8);
}

// A movie of `tags` bytes of data tags that compress some but not all: a 550 x 400
// stage, 24 fps, ActionScript 3.
std::string LargeMovie(std::size_t bytes, int version = 10) {
  std::string tags = FileAttributes(0x08);
  std::uint32_t seed = 12345;
  while (tags.size() < bytes) {
    std::string body(4000, '\0');
    for (std::size_t i = 0; i < body.size(); ++i) {
      seed = seed * 1103515245 + 12345;
      body[i] = static_cast<char>(i % 3 == 0 ? seed >> 24 : 'a' + i % 7);
    }
    tags += Tag(87, body); // DefineBinaryData
  }
  return StageMovie(version, Rect(0, 11000, 0, 8000), 0x1800, 1, tags + EndTag);
}

const std::string Small =
    StageMovie(9, Rect(0, 11000, 0, 8000), 0x1800, 120, FileAttributes(0x08) + EndTag);
const std::string Large = LargeMovie(300 * 1024);
const std::string Before = "MZ and the player's bytes";
const std::string After = "data after the movie" + Trailer(100);

// The same movie as ZWS for the stored stand-in: its "LZMA data" is its body, and C
// counts `extra` bytes more, which the copy must not decode.
std::string StoredZws(const std::string& fws, const std::string& extra = "") {
  const std::string data = fws.substr(8) + extra;
  return ZwsMovie(19, Le32(reinterpret_cast<const unsigned char*>(fws.data()) + 4),
                  static_cast<std::uint32_t>(data.size()), 93, data);
}

class DecompressTest : public ::testing::Test {
protected:
  void SetUp() override { savedWindow_ = DecodeWindowSize; }
  void TearDown() override { DecodeWindowSize = savedWindow_; }

  // Runs the copy over a file holding `file` into a new file; returns what it wrote.
  std::string Copy(const std::string& file, std::int64_t at, std::int64_t length, MovieKind kind,
                   BodyDecoder& decoder, DecompressedCopy& result) {
    WriteFileBytes("in.exe", file);
    ByteFile input, output;
    input.Bind("in.exe");
    input.OpenRead();
    output.Bind("out.swf");
    output.Create();
    result = CopyDecompressed(input, at, length, kind, decoder, output);
    output.Close();
    return ReadFileBytes("out.swf");
  }

  MovieDescription DescribeIn(const std::string& file, std::int64_t at, MovieKind kind,
                              BodyDecoder& decoder) {
    WriteFileBytes("in.exe", file);
    ByteFile input;
    input.Bind("in.exe");
    input.OpenRead();
    return DescribeMovieAt(input, at, kind, decoder);
  }

  TempFolder folder_;
  std::unique_ptr<BodyDecoder> zlib_ = MakeZlibDecoder();
  StoredDecoder stored_;
  std::size_t savedWindow_ = 0;
};

const unsigned char* Bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// What the FWS bytes themselves describe.
MovieDescription FromFws(const std::string& fws) {
  return DescribeMovie(Bytes(fws), Bytes(fws) + 8, std::min(fws.size() - 8, DescribedBodyBytes));
}

// Every kind of a movie is described as its FWS form is, from the first bytes of its
// stream; a stream cut short gives only what it gave.
TEST_F(DecompressTest, DescriptionOfEachKind) {
  const std::string cws = CwsMovie(Small, 10);
  const std::string plainFws = FwsMovie(8, ShowFrame + EndTag);
  const struct {
    const char* what;
    std::string movie;
    MovieKind kind;
    MovieDescription want;
    bool last = false; // the movie ends the file: nothing follows it
  } cases[] = {
      {"FWS", Small, MovieKind::Fws, FromFws(Small)},
      {"FWS found by the marker", Small, MovieKind::None, FromFws(Small)},
      {"FWS without FileAttributes", plainFws, MovieKind::Fws, FromFws(plainFws)},
      {"CWS", cws, MovieKind::Cws, FromFws(Small)},
      {"CWS stored, not deflated", CwsMovie(Large, 10, 0), MovieKind::Cws, FromFws(Large)},
      {"CWS of a large movie", CwsMovie(Large, 10), MovieKind::Cws, FromFws(Large)},
      {"ZWS", StoredZws(Small), MovieKind::Zws, FromFws(Small)},
      {"CWS cut after its zlib header", cws.substr(0, 10), MovieKind::Cws,
       FromFws(Small.substr(0, 8)), true},
      {"ZWS whose data ends in the RECT", StoredZws(Small).substr(0, 17 + 4), MovieKind::Zws,
       FromFws(Small.substr(0, 8)), true},
      {"CWS that is no zlib stream", cws.substr(0, 8) + std::string(40, '\x07'), MovieKind::Cws,
       FromFws(Small.substr(0, 8))},
  };
  for (const auto& c : cases) {
    BodyDecoder& decoder = c.kind == MovieKind::Zws ? static_cast<BodyDecoder&>(stored_) : *zlib_;
    const std::string file = Before + c.movie + (c.last ? "" : After);
    const MovieDescription got = DescribeIn(file, Before.size(), c.kind, decoder);
    EXPECT_EQ(got, c.want) << c.what << ": " << DescriptionText(got);
    EXPECT_EQ(got.UncompressedBytes, Le32(Bytes(c.movie) + 4)) << c.what;
  }
  EXPECT_EQ(stored_.Properties, StoredZws(Small).substr(12, 5));
  EXPECT_EQ(DescriptionText(FromFws(Large)), "550x400, 24 fps, 1 frame, ActionScript 3");
}

// A description decodes only the start of a stream: a movie of a few hundred kilobytes
// costs a few small reads (the header's and a piece of the stream), not one a window.
TEST_F(DecompressTest, DescriptionReadsOnlyTheStart) {
  WriteFileBytes("in.exe", CwsMovie(Large, 10));
  FaultyPlatform faulty;
  ScopedPlatform scoped(faulty);
  ByteFile input;
  input.Bind("in.exe");
  input.OpenRead();
  faulty.Watch({FaultOp::ReadAt});
  faulty.Arm(0, 0);
  EXPECT_EQ(DescribeMovieAt(input, 0, MovieKind::Cws, *zlib_), FromFws(Large));
  EXPECT_LE(faulty.Counted(), 3u);
}

// The copy writes what zlib itself inflates, whatever the window; an FWS movie goes as
// it is.
TEST_F(DecompressTest, CopyIsZlibsOwnResult) {
  const std::string cws = CwsMovie(Small, 17);
  const std::string large = CwsMovie(Large, 10, 6);
  const std::string stored = CwsMovie(Large, 10, 0);
  const std::int64_t at = static_cast<std::int64_t>(Before.size());
  const struct {
    const char* what;
    std::string movie;
    std::int64_t length; // as the movie was found, or -1
    std::size_t window;
  } cases[] = {
      {"small, to the file's end", cws, -1, 256 * 1024},
      {"small, as found", cws, static_cast<std::int64_t>(cws.size()), 256 * 1024},
      {"small, a byte at a time", cws, -1, 1},
      {"large, many windows", large, -1, 4096},
      {"large, as found", large, static_cast<std::int64_t>(large.size()), 4096},
      {"large, the usual window", large, -1, 256 * 1024},
      {"stored blocks", stored, -1, 1000},
  };
  for (const auto& c : cases) {
    DecodeWindowSize = c.window;
    DecompressedCopy result;
    const std::string out =
        Copy(Before + c.movie + After, at, c.length, MovieKind::Cws, *zlib_, result);
    const std::string want = ZlibFws(c.movie);
    EXPECT_EQ(result.State, StreamState::Whole) << c.what;
    EXPECT_EQ(result.Bytes, static_cast<std::int64_t>(want.size())) << c.what;
    EXPECT_TRUE(out == want) << c.what << ": " << out.size() << " bytes, not " << want.size();
  }

  DecompressedCopy result;
  EXPECT_EQ(Copy(Before + Small + After, at, static_cast<std::int64_t>(Small.size()),
                 MovieKind::Fws, *zlib_, result),
            Small);
  EXPECT_EQ(result.State, StreamState::Whole);
  EXPECT_EQ(result.Bytes, static_cast<std::int64_t>(Small.size()));
  EXPECT_EQ(Copy(Before + Small + After, at, -1, MovieKind::None, *zlib_, result), Small + After);
  EXPECT_EQ(result.Bytes, static_cast<std::int64_t>((Small + After).size()));
}

// A ZWS stream is decoded to exactly L - 8 bytes, from the data after its 17-byte header,
// and no further.
TEST_F(DecompressTest, ZwsIsDecodedToItsLength) {
  DecodeWindowSize = 4096;
  const std::int64_t at = static_cast<std::int64_t>(Before.size());
  for (const std::string& fws : {Small, Large}) {
    const std::string zws = StoredZws(fws, "bytes after L - 8");
    DecompressedCopy result;
    EXPECT_TRUE(Copy(Before + zws + After, at, -1, MovieKind::Zws, stored_, result) ==
                "FWS\x13" + fws.substr(4));
    EXPECT_EQ(result.State, StreamState::Whole);
    EXPECT_EQ(result.Bytes, static_cast<std::int64_t>(fws.size()));
    EXPECT_EQ(stored_.Properties, zws.substr(12, 5));
    EXPECT_EQ(stored_.Expected, fws.size() - 8);
  }
}

// Streams that give too few bytes, too many, or are no stream: each its own state, never
// an I/O error, and nothing written past L.
TEST_F(DecompressTest, StreamFailures) {
  const std::string cws = CwsMovie(Small, 10);
  const std::uint32_t length = static_cast<std::uint32_t>(Small.size());
  std::string longer = cws, shorter = cws, badSum = cws, badBlock = cws, tiny = cws;
  longer.replace(4, 4, Le32Bytes(length + 1));
  shorter.replace(4, 4, Le32Bytes(length - 1));
  badSum[badSum.size() - 1] ^= 1;
  badBlock[10] = '\x07'; // a final block of the type that does not exist
  tiny.replace(4, 4, Le32Bytes(7));
  const std::string zws = StoredZws(Small);
  std::string zwsProperties = zws;
  zwsProperties[12] = static_cast<char>(225);
  std::string dictionary = cws;
  dictionary[8] = 0x78;
  dictionary[9] = static_cast<char>(0xBB); // a preset dictionary
  const auto whole = [](const std::string& s) { return static_cast<std::int64_t>(s.size()); };
  const struct {
    const char* what;
    std::string file;
    std::int64_t length;
    MovieKind kind;
    StreamState state;
  } cases[] = {
      {"CWS whose L is a byte more than it gives", longer, -1, MovieKind::Cws, StreamState::Short},
      {"CWS whose L is a byte less than it gives", shorter, -1, MovieKind::Cws, StreamState::Long},
      {"CWS whose Adler-32 does not hold", badSum, -1, MovieKind::Cws, StreamState::Corrupt},
      {"CWS with a block of no type", badBlock, -1, MovieKind::Cws, StreamState::Corrupt},
      {"CWS with a preset dictionary", dictionary, -1, MovieKind::Cws, StreamState::Corrupt},
      {"CWS with L below 8", tiny, -1, MovieKind::Cws, StreamState::Corrupt},
      {"CWS cut by the file's end before its checksum", cws.substr(0, cws.size() - 2), -1,
       MovieKind::Cws, StreamState::Short},
      {"CWS cut by the file's end in its data", cws.substr(0, 20), -1, MovieKind::Cws,
       StreamState::Short},
      {"CWS cut by the length found", cws + After, whole(cws) - 1, MovieKind::Cws,
       StreamState::Short},
      {"CWS followed by other bytes", cws + After, -1, MovieKind::Cws, StreamState::Whole},
      {"ZWS whose data is shorter than L - 8", zws.substr(0, zws.size() - 1), -1, MovieKind::Zws,
       StreamState::Short},
      {"ZWS cut by the length found", zws + After, whole(zws) - 1, MovieKind::Zws,
       StreamState::Short},
      {"ZWS whose properties the decoder refuses", zwsProperties, -1, MovieKind::Zws,
       StreamState::Corrupt},
  };
  for (const auto& c : cases) {
    BodyDecoder& decoder = c.kind == MovieKind::Zws ? static_cast<BodyDecoder&>(stored_) : *zlib_;
    DecompressedCopy result;
    const std::string out = Copy(c.file, 0, c.length, c.kind, decoder, result);
    EXPECT_EQ(result.State, c.state) << c.what;
    EXPECT_EQ(result.Bytes, static_cast<std::int64_t>(out.size())) << c.what;
    EXPECT_LE(out.size(), Small.size()) << c.what;
  }
}

// Every read and write of the copy and of the description failed in turn: the error is
// raised with its code, and nothing more is read or written after it. Transfers cut
// short by the system are completed.
TEST_F(DecompressTest, EveryReadAndWriteFailsInTurn) {
  DecodeWindowSize = 1024;
  const std::string cws = CwsMovie(LargeMovie(20 * 1024), 10);
  const std::string zws = StoredZws(LargeMovie(5 * 1024));
  const std::string file = Before + cws + zws + Small + After;
  const std::int64_t atCws = static_cast<std::int64_t>(Before.size());
  const std::int64_t atZws = atCws + static_cast<std::int64_t>(cws.size());
  const std::int64_t atFws = atZws + static_cast<std::int64_t>(zws.size());
  WriteFileBytes("in.exe", file);

  FaultyPlatform faulty;
  ScopedPlatform scoped(faulty);
  faulty.Watch({FaultOp::ReadAt, FaultOp::Write, FaultOp::Copy, FaultOp::Size});
  faulty.CopyChunk = 4096;
  const struct {
    const char* what;
    std::int64_t at, length;
    MovieKind kind;
    bool describe;
  } cases[] = {
      {"CWS copy", atCws, -1, MovieKind::Cws, false},
      {"ZWS copy", atZws, -1, MovieKind::Zws, false},
      {"FWS copy", atFws, static_cast<std::int64_t>(Small.size()), MovieKind::Fws, false},
      {"CWS description", atCws, -1, MovieKind::Cws, true},
      {"FWS description", atFws, -1, MovieKind::Fws, true},
  };
  for (const auto& c : cases) {
    BodyDecoder& decoder = c.kind == MovieKind::Zws ? static_cast<BodyDecoder&>(stored_) : *zlib_;
    std::string clean;
    std::size_t calls = 0;
    for (std::size_t n = 0;; ++n) {
      ByteFile input, output;
      input.Bind("in.exe");
      input.OpenRead();
      output.Bind("out.swf");
      output.Create();
      faulty.Arm(n, EIO);
      int code = 0;
      MovieDescription description;
      try {
        if (c.describe) {
          description = DescribeMovieAt(input, c.at, c.kind, decoder);
        } else {
          EXPECT_EQ(CopyDecompressed(input, c.at, c.length, c.kind, decoder, output).State,
                    StreamState::Whole);
        }
      } catch (const EInOutError& e) {
        code = e.Code();
      }
      const std::size_t counted = faulty.Counted();
      faulty.Disarm();
      output.Close();
      const std::string where = std::string(c.what) + ", call " + std::to_string(n);
      if (n == 0) {
        clean = c.describe ? DescriptionText(description) : ReadFileBytes("out.swf");
        calls = counted;
        ASSERT_GT(calls, c.describe ? 1u : 2u) << where;
        // Short transfers, a few bytes at a time, give the same.
        faulty.MaxTransfer = 7;
        ByteFile again, copy;
        again.Bind("in.exe");
        again.OpenRead();
        copy.Bind("short.swf");
        copy.Create();
        if (c.describe) {
          EXPECT_EQ(DescriptionText(DescribeMovieAt(again, c.at, c.kind, decoder)), clean);
        } else {
          CopyDecompressed(again, c.at, c.length, c.kind, decoder, copy);
        }
        copy.Close();
        faulty.MaxTransfer = 0;
        if (!c.describe) EXPECT_TRUE(ReadFileBytes("short.swf") == clean) << where;
        continue;
      }
      if (n > calls) {
        EXPECT_FALSE(faulty.Fired()) << where;
        break;
      }
      EXPECT_TRUE(faulty.Fired()) << where;
      EXPECT_EQ(code, EIO) << where;
      EXPECT_EQ(counted, n) << where << ": calls after the failed one";
    }
  }
}

} // namespace
