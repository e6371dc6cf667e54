// ByteFile: exact counts, positions, and the codes of its failures.
#include <gtest/gtest.h>

#include "UTypes.h"
#include "bytefile.h"
#include "support/temp_folder.h"

namespace {

// The code of the EInOutError that `operation` raises, or -1 when it raises none.
template <typename Operation> int FailureCode(Operation operation) {
  try {
    operation();
  } catch (const EInOutError& e) {
    return e.Code();
  }
  return -1;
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

TEST_F(ByteFileTest, ReadsExactCountsAndFailsShortOnes) {
  char buffer[10] = {};
  file.Read(buffer, 4);
  EXPECT_EQ(std::string(buffer, 4), "1234");
  EXPECT_EQ(file.Position(), 4);
  EXPECT_EQ(FailureCode([&] { file.Read(buffer, 6); }), ErrorShortRead);
  file.Seek(0);
  EXPECT_EQ(FailureCode([&] { file.Read(buffer, 10); }), ErrorShortRead);
}

TEST_F(ByteFileTest, SeeksWithinAndPastTheEndButNeverBeforeTheStart) {
  file.Seek(3);
  EXPECT_GT(FailureCode([&] { file.Seek(-1); }), 0);
  EXPECT_EQ(file.Position(), 3) << "a failed seek leaves the position";
  file.Seek(file.Size() + 100);
  char byte = 0;
  EXPECT_EQ(FailureCode([&] { file.Read(&byte, 1); }), ErrorShortRead);
}

TEST_F(ByteFileTest, AtEndFromTheSizeOn) {
  file.Seek(8);
  EXPECT_FALSE(file.AtEnd());
  file.Seek(9);
  EXPECT_TRUE(file.AtEnd());
  file.Seek(20);
  EXPECT_TRUE(file.AtEnd());
}

TEST_F(ByteFileTest, WritingAReadOnlyFileFailsWithNotOpen) {
  EXPECT_EQ(FailureCode([&] { file.Write("x", 1); }), ErrorNotOpen);
}

TEST_F(ByteFileTest, ClosedHandlesFailWithNotOpen) {
  file.Close();
  char byte = 0;
  EXPECT_EQ(FailureCode([&] { file.Close(); }), ErrorNotOpen);
  EXPECT_EQ(FailureCode([&] { file.Read(&byte, 1); }), ErrorNotOpen);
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
  EXPECT_EQ(out.Position(), 3);
  out.Close();
  EXPECT_EQ(ReadFileBytes("nine.bin"), "abc");
}

TEST_F(ByteFileTest, CopiesFromThePositionToTheEnd) {
  ByteFile out;
  out.CreateTemp();
  const std::string tempName = out.Name();
  file.Seek(6);
  file.CopyToEnd(out);
  EXPECT_EQ(out.Size(), 3);
  out.Close();
  EXPECT_EQ(ReadFileBytes(tempName), "789");
  ByteFile other;
  other.CreateTemp();
  EXPECT_NE(other.Name(), tempName) << "a temporary name is never reused";
  other.Close();
}

TEST_F(ByteFileTest, CopiesAnExactCountOrFailsAsAShortRead) {
  ByteFile out;
  out.CreateTemp();
  const std::string tempName = out.Name();
  file.Seek(2);
  file.CopyExactly(out, 4);
  EXPECT_EQ(file.Position(), 6);
  file.CopyExactly(out, 0);
  EXPECT_EQ(FailureCode([&] { file.CopyExactly(out, 4); }), ErrorShortRead) << "3 bytes left";
  out.Close();
  EXPECT_EQ(ReadFileBytes(tempName), "3456789");
}

} // namespace
