// SHA-256 as the system gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "hash.h"

namespace {

// Known messages are hashed in pieces whose lengths cycle through a list, and the digest must not
// depend on the cuts. With no list the data goes in one Update, and empty data makes no Update at
// all. A list needs a length above zero, or the loop would never advance.
std::string Digest(const std::string& data, const std::vector<std::size_t>& pieces = {}) {
  Sha256 hash;
  std::size_t at = 0;
  for (std::size_t i = 0; at < data.size(); ++i) {
    const std::size_t want = pieces.empty() ? data.size() : pieces[i % pieces.size()];
    const std::size_t piece = std::min(want, data.size() - at);
    hash.Update(data.data() + at, piece);
    at += piece;
  }
  return hash.HexDigest();
}

// The published test vectors, fed whole and in uneven pieces (across the 64-byte blocks,
// empty ones among them).
TEST(Sha256, GivesTheKnownDigestsHoweverTheBytesArePieced) {
  const struct {
    std::string data;
    const char* digest;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // 1, 0 and 63 fill the first block exactly, 64 is a whole block, and 65 leaves one byte over, so
  // the next pieces start off the boundary.
  const std::vector<std::size_t> uneven = {1, 0, 63, 64, 65, 7, 1000, 2};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.data.size());
    EXPECT_EQ(Digest(row.data), row.digest);
    EXPECT_EQ(Digest(row.data, uneven), row.digest);
    EXPECT_EQ(Digest(row.data, {1}), row.digest);
  }
}

TEST(Sha256, TheDigestEndsTheHash) {
  Sha256 hash;
  hash.Update("abc", 3);
  const std::string digest = hash.HexDigest();
  // Bytes given after the digest was taken are ignored, and asking again returns the same digest.
  hash.Update("more", 4);
  EXPECT_EQ(hash.HexDigest(), digest);
}

} // namespace
