// ByteFile: exact counts at given offsets, and the codes of its failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "UTypes.h"
#include "bytefile.h"
#include "support/temp_folder.h"

namespace {

// The codes of our own causes, as the file operation's contract gives them.
constexpr int ErrorShortRead = 100;
constexpr int ErrorNotOpen = 103;

// The code of the EInOutError that `operation` raises, or -1 when it raises none.
template <typename Operation> int FailureCode(Operation operation) {
  try {
    operation();
  } catch (const EInOutError& e) {
    return e.Code();
  }
  return -1;
}

// Writes bytes.bin: `size` bytes, byte i being i (mod 256); returns them.
std::string CountingBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i);
  WriteFileBytes("bytes.bin", bytes);
  return bytes;
}

class ByteFileTest : public ::testing::Test {
protected:
  void SetUp() override {
    WriteFileBytes("nine.bin", "123456789");
    file.Bind("nine.bin");
    file.OpenRead();
  }
  TempFolder folder;
  ByteFile file;
};

// Each read takes the bytes at its own offset, whatever was read before it.
TEST_F(ByteFileTest, ReadsExactCountsAtTheirOffsetsAndFailsShortOnes) {
  char buffer[10] = {};
  file.ReadAt(5, buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  file.ReadAt(1, buffer, 3);
  EXPECT_EQ(std::string(buffer, 3), "234");
  EXPECT_EQ(file.ReadSomeAt(7, buffer, 10), 2u);
  EXPECT_EQ(std::string(buffer, 2), "89");
  EXPECT_EQ(FailureCode([&] { file.ReadAt(4, buffer, 6); }), ErrorShortRead);
  EXPECT_EQ(FailureCode([&] { file.ReadAt(0, buffer, 10); }), ErrorShortRead);
}

TEST_F(ByteFileTest, ReadsPastTheEndGetNothingAndBeforeTheStartFail) {
  char byte = 0;
  EXPECT_EQ(file.ReadSomeAt(9, &byte, 1), 0u);
  EXPECT_EQ(file.ReadSomeAt(109, &byte, 1), 0u);
  EXPECT_EQ(FailureCode([&] { file.ReadAt(109, &byte, 1); }), ErrorShortRead);
  EXPECT_GT(FailureCode([&] { file.ReadAt(-1, &byte, 1); }), 0);
  EXPECT_GT(FailureCode([&] { file.ReadSomeAt(-7, &byte, 1); }), 0);
}

TEST_F(ByteFileTest, WritingAReadOnlyFileFailsWithNotOpen) {
  EXPECT_EQ(FailureCode([&] { file.Write("x", 1); }), ErrorNotOpen);
}

TEST_F(ByteFileTest, ClosedHandlesFailWithNotOpen) {
  file.Close();
  char byte = 0;
  EXPECT_EQ(FailureCode([&] { file.Close(); }), ErrorNotOpen);
  EXPECT_EQ(FailureCode([&] { file.ReadAt(0, &byte, 1); }), ErrorNotOpen);
  EXPECT_EQ(FailureCode([&] { file.Size(); }), ErrorNotOpen);
  ByteFile never;
  never.Bind("nine.bin");
  EXPECT_EQ(FailureCode([&] { never.Close(); }), ErrorNotOpen);
}

TEST_F(ByteFileTest, OpeningWhatIsNotThereFailsWithTheSystemsCode) {
  ByteFile missing;
  missing.Bind("missing.bin");
  EXPECT_GT(FailureCode([&] { missing.OpenRead(); }), 0);
  EXPECT_FALSE(missing.IsOpen());
}

TEST_F(ByteFileTest, CreateEmptiesAnExistingFileAndWrites) {
  ByteFile out;
  out.Bind("nine.bin");
  out.Create();
  EXPECT_EQ(out.Size(), 0);
  out.Write("abc", 3);
  out.Write("de", 2);
  EXPECT_EQ(out.Size(), 5);
  out.Close();
  EXPECT_EQ(ReadFileBytes("nine.bin"), "abcde");
}

// A copy starts at its own offset, whatever was read before it, and takes `limit` bytes,
// all there are to the end when the limit is negative, or as many as there are when the
// file ends first.
TEST_F(ByteFileTest, CopiesFromItsOwnOffsetUpToALimitOrTheEnd) {
  ByteFile out;
  out.Bind("out.bin");
  out.Create();
  char byte = 0;
  file.ReadAt(8, &byte, 1);
  EXPECT_EQ(file.CopyTo(2, out, 4), 4);
  EXPECT_EQ(file.CopyTo(6, out, 0), 0);
  EXPECT_EQ(file.CopyTo(6, out, -1), 3);
  EXPECT_EQ(file.CopyTo(7, out, 4), 2) << "2 bytes left";
  EXPECT_EQ(out.Size(), 9);
  out.Close();
  EXPECT_EQ(ReadFileBytes("out.bin"), "345678989");
}

// A block reader reads from its own offset: reads of the same file elsewhere, between its
// blocks or before its first, do not move it.
TEST(BlockReaderTest, ReadsFromItsOwnOffset) {
  TempFolder folder;
  const std::string bytes = CountingBytes(300);
  ByteFile file;
  file.Bind("bytes.bin");
  file.OpenRead();
  unsigned char elsewhere[20];
  file.ReadAt(150, elsewhere, sizeof elsewhere);
  BlockReader reader(file, 64, 100, 10);
  std::string seen;
  std::int64_t next = 64;
  while (reader.Next(next)) {
    EXPECT_EQ(reader.Data()[0], static_cast<unsigned char>(reader.Base()));
    seen.append(
        reinterpret_cast<const char*>(reader.Data()) + (next - reader.Base()),
        static_cast<std::size_t>(reader.Base() + static_cast<std::int64_t>(reader.Held()) - next));
    next = reader.Base() + static_cast<std::int64_t>(reader.Held());
    file.ReadAt(10, elsewhere, sizeof elsewhere);
  }
  EXPECT_EQ(seen, bytes.substr(64));
}

// Each block lands behind the bytes kept from the one before: as many as asked for, no
// more than keepMost, and none when the reader is asked to keep from past its bytes.
TEST(BlockReaderTest, KeepsTheBytesAskedForBeforeEachBlock) {
  TempFolder folder;
  std::string bytes(1000, '\0');
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<char>(i * 7 + i / 256);
  WriteFileBytes("bytes.bin", bytes);
  ByteFile file;
  file.Bind("bytes.bin");
  file.OpenRead();
  // Bytes to keep from each block (from its end), and the most the reader keeps.
  for (const std::int64_t back : {-5, 0, 1, 17, 63, 64, 65, 200}) {
    for (const std::size_t keepMost : {std::size_t{0}, std::size_t{17}, std::size_t{64}}) {
      BlockReader reader(file, 3, 97, keepMost);
      std::int64_t keepFrom = 3;
      std::int64_t base = 3, end = 3; // of the last block's bytes
      while (reader.Next(keepFrom)) {
        const std::int64_t kept = std::clamp<std::int64_t>(
            end - keepFrom, 0, std::min<std::int64_t>(keepMost, end - base));
        ASSERT_EQ(reader.Base(), end - kept) << back << " " << keepMost;
        base = reader.Base();
        end = reader.Base() + static_cast<std::int64_t>(reader.Held());
        ASSERT_EQ(std::string(reinterpret_cast<const char*>(reader.Data()), reader.Held()),
                  bytes.substr(static_cast<std::size_t>(reader.Base()), reader.Held()))
            << back << " " << keepMost;
        keepFrom = end - back;
      }
      EXPECT_EQ(end, 1000) << back << " " << keepMost;
    }
  }
}

// Readers alive at the same time each read into a buffer of their own; a reader made once
// they have ended takes a buffer one of them left.
TEST(BlockReaderTest, ReadersAliveTogetherEachHaveTheirOwnBuffer) {
  TempFolder folder;
  const std::string bytes = CountingBytes(300);
  ByteFile file;
  file.Bind("bytes.bin");
  file.OpenRead();
  // The bytes a reader holds, as a string.
  const auto held = [](const BlockReader& reader) {
    return std::string(reinterpret_cast<const char*>(reader.Data()), reader.Held());
  };
  const unsigned char* firstBlock = nullptr; // where each reader's first block landed
  const unsigned char* secondBlock = nullptr;
  {
    BlockReader first(file, 0, 100, 10);
    ASSERT_TRUE(first.Next(0));
    firstBlock = first.Data();
    BlockReader second(file, 150, 100, 10);
    ASSERT_TRUE(second.Next(150));
    secondBlock = second.Data();
    EXPECT_EQ(held(second), bytes.substr(150, 100));
    EXPECT_EQ(held(first), bytes.substr(0, 100));
    ASSERT_TRUE(first.Next(95));
    EXPECT_EQ(held(first), bytes.substr(95, 105));
    EXPECT_EQ(held(second), bytes.substr(150, 100));
  }
  BlockReader third(file, 150, 100, 10);
  ASSERT_TRUE(third.Next(150));
  EXPECT_EQ(held(third), bytes.substr(150, 100));
  EXPECT_TRUE(third.Data() == firstBlock || third.Data() == secondBlock)
      << "a buffer that a reader left is taken again";
}

} // namespace
