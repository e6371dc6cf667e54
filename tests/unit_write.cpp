// A movie written out: copied as it stands, or decompressed as the rule checks it (the
// copy against zlib's own inflation, against the LZMA data's length, and as far as the
// data goes for a damaged movie), with every read and write failed in turn.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include <zlib.h>

#include "UTypes.h"
#include "source.h"
#include "support/faulty_platform.h"
#include "support/movies.h"
#include "support/temp_folder.h"
#include "write.h"

namespace {

// A body as zlib itself inflates it, or as much of it as it gives.
std::string ZlibInflated(const std::string& stream, std::size_t size) {
  z_stream z{};
  std::string out(size, '\0');
  inflateInit(&z);
  z.next_in = const_cast<Bytef*>(Bytes(stream));
  z.avail_in = static_cast<uInt>(stream.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(size);
  inflate(&z, Z_FINISH);
  out.resize(size - z.avail_out);
  inflateEnd(&z);
  return out;
}

// The FWS form of a CWS movie, as zlib inflates it.
std::string ZlibFws(const std::string& cws) {
  const std::uint32_t length = Le32(Bytes(cws) + 4);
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

// The movie of `kind` whose signature is at `at`, whole or damaged as given.
FoundMovie Found(std::int64_t at, MovieKind kind, std::int64_t length,
                 Damage why = Damage::None, std::uint64_t decoded = 0) {
  FoundMovie movie;
  movie.Offset = at;
  movie.Kind = kind;
  movie.Length = length;
  movie.Available = length;
  movie.Why = why;
  movie.Decoded = decoded;
  return movie;
}

class WriteTest : public ::testing::Test {
protected:
  // Decompresses the movie at `at` of `file`, shown `piece` bytes at a time, into a new
  // file; returns what it wrote.
  std::string Decompress(const std::string& file, const FoundMovie& movie, bool salvaged,
                         WrittenMovie& written, std::size_t piece = static_cast<std::size_t>(-1)) {
    StringSource source(file, piece);
    ByteFile output;
    output.Bind("out.swf");
    output.Create();
    ExtractEvents events;
    written = DecompressMovie(source, source.Size(), movie, salvaged, output, events);
    output.Close();
    return ReadFileBytes("out.swf");
  }

  TempFolder folder_;
};

// The copy writes what zlib itself inflates, however the input is seen.
TEST_F(WriteTest, DecompressedIsZlibsOwnResult) {
  const std::string cws = CwsMovie(Small, 17);
  const std::string large = CwsMovie(Large, 10, 6);
  const std::string stored = CwsMovie(Large, 10, 0);
  const std::int64_t at = static_cast<std::int64_t>(Before.size());
  const struct {
    const char* what;
    std::string movie;
    std::size_t piece;
  } cases[] = {
      {"small", cws, static_cast<std::size_t>(-1)},
      {"small, a byte at a time", cws, 1},
      {"large, in pieces", large, 4096},
      {"large", large, static_cast<std::size_t>(-1)},
      {"stored blocks", stored, 1000},
  };
  for (const auto& c : cases) {
    WrittenMovie written;
    const std::string out =
        Decompress(Before + c.movie + After, Found(at, MovieKind::Cws, c.movie.size()), false,
                   written, c.piece);
    const std::string want = ZlibFws(c.movie);
    EXPECT_EQ(written.Check.State, CheckState::Whole) << c.what;
    EXPECT_EQ(written.Bytes, static_cast<std::int64_t>(want.size())) << c.what;
    EXPECT_TRUE(out == want) << c.what << ": " << out.size() << " bytes, not " << want.size();
  }
}

// A ZWS stream is decoded to exactly L - 8 bytes, with an end marker or without, and no
// further.
TEST_F(WriteTest, ZwsIsDecodedToItsLength) {
  const std::int64_t at = static_cast<std::int64_t>(Before.size());
  LzmaSettings noMark;
  noMark.EndMark = false;
  for (const std::string& fws : {Small, Large}) {
    for (const std::string& zws : {ZwsOf(fws, 19), ZwsOf(fws, 19, noMark)}) {
      WrittenMovie written;
      const std::string out =
          Decompress(Before + zws + After, Found(at, MovieKind::Zws, zws.size()), false, written, 4096);
      EXPECT_TRUE(out == "FWS\x13" + fws.substr(4));
      EXPECT_EQ(written.Check.State, CheckState::Whole);
      EXPECT_EQ(written.Bytes, static_cast<std::int64_t>(fws.size()));
    }
  }
}

// A stream that does not give its movie whole says why, and nothing is written past L; a
// damaged movie written all the same (salvaged) is decoded as far as its data goes, and
// its L says how far.
TEST_F(WriteTest, DamagedStreamsAndSalvage) {
  const std::string cws = CwsMovie(Large, 10);
  const auto length = static_cast<std::uint32_t>(Large.size());
  std::string longer = cws, shorter = cws, badSum = cws, badBlock = cws;
  longer.replace(4, 4, Le32Bytes(length + 1));
  shorter.replace(4, 4, Le32Bytes(length - 1));
  badSum[badSum.size() - 1] ^= 1;
  badBlock[10] = '\x07'; // a final block of the type that does not exist
  const std::string zws = ZwsOf(Large, 13);
  const struct {
    const char* what;
    std::string file;
    MovieKind kind;
    Damage why;
  } cases[] = {
      {"CWS whose L is a byte more than it gives", longer, MovieKind::Cws, Damage::Length},
      {"CWS whose L is a byte less than it gives", shorter, MovieKind::Cws, Damage::Length},
      {"CWS whose Adler-32 does not hold", badSum, MovieKind::Cws, Damage::Checksum},
      {"CWS with a block of no type", badBlock, MovieKind::Cws, Damage::Corrupt},
      {"CWS cut by the file's end in its data", cws.substr(0, cws.size() / 2), MovieKind::Cws,
       Damage::CutShort},
      {"ZWS cut by the file's end in its data", zws.substr(0, zws.size() / 2), MovieKind::Zws,
       Damage::CutShort},
  };
  for (const auto& c : cases) {
    WrittenMovie written;
    const FoundMovie movie = Found(0, c.kind, c.file.size());
    const std::string out = Decompress(c.file, movie, false, written);
    EXPECT_EQ(written.Check.State, CheckState::Damaged) << c.what;
    EXPECT_EQ(written.Check.Why, c.why) << c.what;
    EXPECT_EQ(written.Bytes, static_cast<std::int64_t>(out.size())) << c.what;
    EXPECT_LE(out.size(), Large.size()) << c.what;
    // Salvaged, as far as the data goes.
    const std::uint64_t decoded = written.Check.Decoded;
    const std::string salvaged = Decompress(
        c.file, Found(0, c.kind, c.file.size(), c.why, decoded), true, written, 777);
    ASSERT_EQ(salvaged.size(), 8 + decoded) << c.what;
    EXPECT_EQ(Le32(Bytes(salvaged) + 4), 8 + decoded) << c.what;
    EXPECT_TRUE(salvaged.substr(8) == Large.substr(8, decoded)) << c.what;
  }
}

// A copy moves the movie as it stands: its length, a damaged one's bytes at hand, or to
// the input's end; an input that ends sooner than the movie is a short read.
TEST_F(WriteTest, CopiedAsItStands) {
  const std::string file = Before + Small + After;
  WriteFileBytes("in.exe", file);
  ByteFile input;
  input.Bind("in.exe");
  input.OpenRead();
  const std::int64_t at = static_cast<std::int64_t>(Before.size());
  ExtractEvents events;
  const auto copy = [&](const FoundMovie& movie) {
    ByteFile output;
    output.Bind("out.swf");
    output.Create();
    const std::int64_t bytes = CopyMovie(input, movie, output, events).Bytes;
    EXPECT_EQ(bytes, output.Size());
    output.Close();
    return ReadFileBytes("out.swf");
  };
  EXPECT_EQ(copy(Found(at, MovieKind::Fws, Small.size())), Small);
  FoundMovie cut = Found(at, MovieKind::Fws, 100000, Damage::CutShort);
  cut.Available = 20;
  EXPECT_EQ(copy(cut), file.substr(Before.size(), 20));
  FoundMovie toEnd = Found(at, MovieKind::None, 0);
  toEnd.ToEnd = true;
  EXPECT_EQ(copy(toEnd), Small + After);
  FoundMovie past = Found(at, MovieKind::Fws, static_cast<std::int64_t>(file.size()));
  try {
    copy(past);
    ADD_FAILURE() << "a copy past the input's end";
  } catch (const EInOutError& e) {
    EXPECT_EQ(e.Fault(), IoFault::ShortRead);
    EXPECT_EQ(e.Side(), IoSide::Input);
  }
}

// Every read and write of the copies failed in turn: the error is raised with its code
// and whose file it was, and nothing more is read or written after it. Transfers cut short
// by the system are completed.
TEST_F(WriteTest, EveryReadAndWriteFailsInTurn) {
  const std::string cws = CwsMovie(LargeMovie(20 * 1024), 10);
  const std::string zws = ZwsOf(LargeMovie(5 * 1024), 13);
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
    FoundMovie movie;
  } cases[] = {
      {"CWS decompressed", Found(atCws, MovieKind::Cws, cws.size())},
      {"ZWS decompressed", Found(atZws, MovieKind::Zws, zws.size())},
      {"FWS copied", Found(atFws, MovieKind::Fws, Small.size())},
  };
  ExtractEvents events;
  for (const auto& c : cases) {
    std::string clean;
    std::size_t calls = 0;
    const auto write = [&](const char* name) {
      ByteFile input, output;
      input.Bind("in.exe");
      input.OpenRead();
      output.Bind(name);
      output.Create();
      IoError error;
      try {
        if (c.movie.Kind == MovieKind::Fws) {
          CopyMovie(input, c.movie, output, events);
        } else {
          FileWindow window(input, static_cast<std::int64_t>(file.size()), 1024);
          const MovieCheck check = DecompressMovie(window, static_cast<std::int64_t>(file.size()),
                                                   c.movie, false, output, events)
                                       .Check;
          EXPECT_EQ(check.State, CheckState::Whole) << c.what << " " << DamageName(check.Why);
        }
      } catch (const EInOutError& e) {
        error = e.Error();
      }
      output.Close();
      return error;
    };
    for (std::size_t n = 0;; ++n) {
      faulty.Arm(n, EIO);
      const IoError error = write("out.swf");
      const std::size_t counted = faulty.Counted();
      const bool fired = faulty.Fired();
      const FaultOp op = fired ? faulty.FiredCall().Op : FaultOp::ReadAt;
      faulty.Disarm();
      const std::string where = std::string(c.what) + ", call " + std::to_string(n);
      if (n == 0) {
        clean = ReadFileBytes("out.swf");
        calls = counted;
        ASSERT_GT(calls, 2u) << where;
        // Short transfers, a few bytes at a time, give the same.
        faulty.MaxTransfer = 7;
        write("short.swf");
        faulty.MaxTransfer = 0;
        EXPECT_TRUE(ReadFileBytes("short.swf") == clean) << where;
        continue;
      }
      if (n > calls) {
        EXPECT_FALSE(fired) << where;
        break;
      }
      EXPECT_TRUE(fired) << where;
      EXPECT_EQ(error.SystemCode, EIO) << where;
      EXPECT_EQ(error.Side, op == FaultOp::Write ? IoSide::Output : IoSide::Input) << where;
      EXPECT_EQ(counted, n) << where << ": calls after the failed one";
    }
  }
}

} // namespace
