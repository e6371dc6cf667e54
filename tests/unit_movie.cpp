// Movie formats over bytes: signatures, the trailer, the PE image end and the quick header
// checks, each as a table of byte strings.
#include <gtest/gtest.h>

#include <vector>

#include "movie.h"
#include "support/movies.h"


namespace {

// The version is added as a string of length 1, so version 0 stays in as a real zero byte instead
// of ending the text, and 255 becomes the byte 0xFF.
std::string Version(const char* signature, int version) {
  return std::string(signature) + std::string(1, static_cast<char>(version));
}

// Each signature is tried at version 0, which is refused, and at 1, the lowest accepted. Letter
// case counts.
TEST(MovieFormat, SignaturesAndVersions) {
  const struct {
    std::string bytes;
    MovieKind kind;
  } cases[] = {
      // Every kind from version 1: a compressed movie is proven by its content.
      {Version("FWS", 0), MovieKind::None},  {Version("FWS", 1), MovieKind::Fws},
      {Version("CWS", 0), MovieKind::None},  {Version("CWS", 1), MovieKind::Cws},
      {Version("CWS", 5), MovieKind::Cws},   {Version("ZWS", 0), MovieKind::None},
      {Version("ZWS", 1), MovieKind::Zws},   {Version("ZWS", 12), MovieKind::Zws},
      {Version("ZWS", 255), MovieKind::Zws}, {Version("fws", 9), MovieKind::None},
      {Version("FWs", 9), MovieKind::None},  {Version("AWS", 9), MovieKind::None},
  };
  // Only the letters go into the message, since the version byte may be unprintable.
  for (const auto& c : cases)
    EXPECT_EQ(SignatureKind(Bytes(c.bytes)), c.kind) << c.bytes.substr(0, 3);
}

// A trailer is 8 bytes, a 4-byte mark and a little-endian length, with the movie right before it.
// So the length may be at most the file's size less 8: in 1000 bytes, 992 starts at offset 0 and
// 993 would start at -1. The first row is the tightest fit, 15 + 8 = 23.
TEST(MovieFormat, Trailer) {
  const struct {
    std::string last;
    std::int64_t size;
    std::int64_t length;
  } cases[] = {
      {Trailer(15), 23, 15},
      {Trailer(14), 1000, -1},        // shorter than the smallest movie
      {Trailer(1000 - 8), 1000, 992}, // the movie starts at offset 0
      {Trailer(1000 - 7), 1000, -1},  // would start before the file
      {Trailer(0xFFFFFFFF), 1000, -1},
      {std::string("\x56\x34\x12\xFB", 4) + Le32Bytes(100), 1000, -1},
      {std::string("\xFA\x12\x34\x56", 4) + Le32Bytes(100), 1000, -1}, // bytes reversed
  };
  for (const auto& c : cases)
    EXPECT_EQ(TrailerMovieLength(Bytes(c.last), c.size), c.length) << c.size;
}

// The base headers have sections ending at 0x400 + 0x1000 = 0x1400 and 0x1400 + 0x200 = 0x1600. An
// expected end of 0 means that none was found, be it for broken headers or for want of raw data.
TEST(MovieFormat, ImageEnd) {
  const std::string two = PeHeaders({{0x400, 0x1000}, {0x1400, 0x200}});
  std::string noPe = two;
  noPe[0x80] = 'X';
  std::string farPe = two;
  farPe.replace(0x3C, 4, Le32Bytes(0x7FFFFFF0));
  const struct {
    const char* what;
    std::string file;
    std::int64_t size; // the file's size, when more than the bytes given
    std::int64_t end;
  } cases[] = {
      {"sections end at the largest pointer + size", two, 0x10000, 0x1600},
      {"sections in any order", PeHeaders({{0x1400, 0x200}, {0x400, 0x1000}}), 0x10000, 0x1600},
      {"a section without raw data does not count", PeHeaders({{0x400, 0x100}, {0x9000, 0}}),
       0x10000, 0x500},
      {"no section with raw data", PeHeaders({{0x9000, 0}}), 0x10000, 0},
      {"an end past the file is the file's size", two, 0x1500, 0x1500},
      {"pointer + size summed in 64 bits", PeHeaders({{0xFFFFFFFF, 0xFFFFFFFF}}),
       std::int64_t{1} << 33, 0x1FFFFFFFE},
      {"optional header of another size", PeHeaders({{0x400, 0x1000}}, 0x100, 0xF0), 0x10000,
       0x1400},
      {"no PE signature", noPe, 0x10000, 0},
      {"e_lfanew past the file", farPe, 0x10000, 0},
      {"shorter than 0x40 bytes", two.substr(0, 0x3F), 0x3F, 0},
      {"section table cut by the file's end", two, static_cast<std::int64_t>(two.size()) - 1, 0},
      {"section table just inside (and the sections past the end)", two,
       static_cast<std::int64_t>(two.size()), static_cast<std::int64_t>(two.size())},
  };
  for (const auto& c : cases) {
    std::string file = c.file;
    // The bytes are cut or zero-filled to the case's size, but to 1 MiB at most, so the 8 GiB case
    // stays small; ImageEnd is told the full size separately. Cutting matters too: one byte less
    // than the headers takes the end off the section table.
    file.resize(static_cast<std::size_t>(std::min<std::int64_t>(c.size, 1 << 20)), '\0');
    StringSource source(file);
    EXPECT_EQ(ImageEnd(source, c.size), c.end) << c.what;
  }
}

TEST(MovieFormat, QuickHeaderChecks) {
  const std::string fws = FwsMovie(8, EndTag); // 15 bytes
  const std::string cws = CwsMovie(FwsMovie(8, ShowFrame + EndTag));
  std::string zlibBad = cws;
  zlibBad[9] = static_cast<char>(zlibBad[9] + 1); // header no longer a multiple of 31
  std::string dictionary = cws;
  dictionary[8] = 0x78;
  dictionary[9] = static_cast<char>(0xBB); // FDICT set (0x78BB is a multiple of 31)
  // 12 bytes of header, 5 of properties and 5 of data make 22. The properties byte is at 12 and
  // the first data byte at 17, which the copies below change.
  const std::string zws = ZwsMovie(13, 100, 5, 93, std::string(5, '\0'));
  std::string zwsProps = zws;
  zwsProps[12] = static_cast<char>(225);
  std::string zwsFirst = zws;
  zwsFirst[17] = 1;
  const struct {
    const char* what;
    std::string header;
    std::int64_t room; // bytes from the header to the file's end
    MovieKind kind;
  } cases[] = {
      {"smallest FWS", fws, 15, MovieKind::Fws},
      {"FWS longer than the file", fws, 14, MovieKind::None},
      {"FWS with L below 15", FwsMovie(8, EndTag, 0, 14), 100, MovieKind::None},
      {"FWS whose frame header runs past L", FwsMovie(8, std::string(30, '\0'), 0xF8, 20), 100,
       MovieKind::None},
      {"CWS", cws, static_cast<std::int64_t>(cws.size()), MovieKind::Cws},
      {"CWS version 5", "CWS\x05" + cws.substr(4), 100, MovieKind::Cws},
      {"CWS with a zlib header that fails its check", zlibBad, 100, MovieKind::None},
      {"CWS with a preset dictionary", dictionary, 100, MovieKind::None},
      {"CWS whose stream is no deflate", cws.substr(0, 8) + "\x79\x9C" + cws.substr(10), 100,
       MovieKind::None},
      {"ZWS", zws, 22, MovieKind::Zws},
      {"ZWS one byte longer than the file", zws, 21, MovieKind::None},
      {"ZWS with C below 5", ZwsMovie(13, 100, 4, 93, std::string(5, '\0')), 100, MovieKind::None},
      {"ZWS properties 225", zwsProps, 100, MovieKind::None},
      {"ZWS properties 224",
       [&] {
         // 224 is the largest properties byte in range: lc 8 + 9 * (lp 4 + 5 * pb 4). The quick
         // check takes it, though the decoder refuses lc 8 with lp 4.
         std::string z = zws;
         z[12] = static_cast<char>(224);
         return z;
       }(),
       100, MovieKind::Zws},
      {"ZWS data not starting with 0", zwsFirst, 100, MovieKind::None},
      {"ZWS version 12", ZwsMovie(12, 100, 5, 93, std::string(5, '\0')), 100, MovieKind::Zws},
      {"ZWS longer than the file, searched for movies cut short", zws, -1, MovieKind::Zws},
      {"the bytes \"ZWS\" in text", "ZWS is a signature, not a movie", 100, MovieKind::None},
  };
  for (const auto& c : cases) {
    std::string header = c.header;
    header.resize(std::max<std::size_t>(header.size(), HeaderBytes), '\0');
    // A room of -1 stands for no size limit, with 21 bytes at hand: one too few for the ZWS movie,
    // which is refused under a real limit and accepted here.
    const std::int64_t room = c.room < 0 ? 21 : c.room;
    const auto available = static_cast<std::size_t>(
        std::min<std::int64_t>(room, static_cast<std::int64_t>(HeaderBytes)));
    // The limit is an offset in the file, not a length: with the header at 1000, a room of 15
    // gives 1015.
    const std::int64_t limit = c.room < 0 ? NoSizeLimit : 1000 + c.room;
    EXPECT_EQ(QuickHeaderCheck(Bytes(header), available, 1000, limit), c.kind) << c.what;
  }
}

} // namespace
