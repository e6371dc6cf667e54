// What holds the movies: the container told from a file's first bytes, where an ELF image
// ends (a real ELF binary of this machine and made headers of both classes and byte
// orders, whole and damaged), and the Linux projector's header after it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "container.h"
#include "support/movies.h"

namespace {

// Takes ints because a braced list of chars would reject values above 0x7F as narrowing. The
// string is built byte by byte, so zeros inside a header are kept; a string made from a plain
// literal would end at the first one.
std::string Bytes(std::initializer_list<int> values) {
  std::string bytes;
  for (int v : values)
    bytes += static_cast<char>(v);
  return bytes;
}

// The cases sit on both sides of each limit. The ELF literals are split after "\x7F" because a hex
// escape takes every hex digit that follows, and E is one. Universal Mach-O files and Java class
// files share the magic CA FE BA BE, so the next four bytes, a big-endian number, decide: 1 and 20
// are taken as architecture counts, while 0, 21 and a class file's version 52 give Data.
TEST(Container, ToldFromTheFirstBytes) {
  const struct {
    const char* what;
    std::string first;
    Container container;
  } cases[] = {
      {"MZ", "MZ\x90", Container::Pe},
      {"MZ alone", "MZ", Container::Pe},
      {"M alone", "M", Container::Data},
      {"ELF",
       "\x7F"
       "ELF\x02\x01\x01",
       Container::Elf},
      {"ELF cut to three bytes",
       "\x7F"
       "EL",
       Container::Data},
      {"Mach-O 32-bit, big-endian", Bytes({0xFE, 0xED, 0xFA, 0xCE, 0, 0, 0, 7}), Container::MachO},
      {"Mach-O 64-bit, big-endian", Bytes({0xFE, 0xED, 0xFA, 0xCF}), Container::MachO},
      {"Mach-O 32-bit, little-endian", Bytes({0xCE, 0xFA, 0xED, 0xFE}), Container::MachO},
      {"Mach-O 64-bit, little-endian", Bytes({0xCF, 0xFA, 0xED, 0xFE, 7, 0, 0, 1}),
       Container::MachO},
      {"universal, one architecture", Bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 1}),
       Container::MachO},
      {"universal, twenty", Bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 20}), Container::MachO},
      {"universal magic, no architecture", Bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 0}),
       Container::Data},
      {"universal magic, 21 architectures", Bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 21}),
       Container::Data},
      {"a Java class file (version 52)", Bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 52}),
       Container::Data},
      {"universal magic cut short", Bytes({0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0}), Container::Data},
      {"a movie", "CWS\x0A", Container::Data},
      {"nothing", "", Container::Data},
  };
  for (const auto& c : cases) {
    // The size goes along with the pointer, so a short case really ends where it says: seven bytes
    // of a universal header lack the last byte of the count and must give Data.
    EXPECT_EQ(ContainerOf(reinterpret_cast<const unsigned char*>(c.first.data()), c.first.size()),
              c.container)
        << c.what;
  }
  EXPECT_STREQ(ContainerName(Container::Pe), "pe");
  EXPECT_STREQ(ContainerName(Container::Elf), "elf");
  EXPECT_STREQ(ContainerName(Container::MachO), "mach-o");
  EXPECT_STREQ(ContainerName(Container::Data), "data");
}

std::string ReadWhole(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // The empty braces make the end-of-stream iterator. A file that cannot be opened gives an empty
  // string rather than an error, which the caller's size check relies on.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A real ELF binary's image is the whole file: its section header table comes last. What
// is appended to it is not image; a cut or damaged header is no image.
TEST(ElfImageEnd, ARealBinary) {
  const std::string binary = ReadWhole("/bin/true");
  // 0x40 is the size of a 64-bit ELF header. The check covers a missing file and also keeps the
  // byte edits below, up to offset 0x2B, inside the string.
  if (binary.size() < 0x40) GTEST_SKIP() << "no /bin/true here";
  const auto size = static_cast<std::int64_t>(binary.size());
  std::string wrongClass = binary, wrongOrder = binary, farTable = binary;
  // Byte 4 of the identification is the class: 1 is 32-bit and 2 is 64-bit. Byte 5, changed next,
  // is the byte order: 1 is little-endian, 2 is big-endian and 0 is none.
  wrongClass[4] = 3;
  wrongOrder[5] = 0;
  // A 64-bit header keeps e_shoff at 0x28 to 0x2F. In little-endian order byte 0x2B counts in
  // units of 2^24, so the offset becomes at least 0x7F000000.
  farTable[0x2B] = 0x7F; // e_shoff past any file
  const struct {
    const char* what;
    std::string file;
    std::int64_t end;
  } cases[] = {
      {"as it is", binary, size},
      {"with a movie appended", binary + FwsMovie(8, EndTag), size},
      {"cut by one byte: its section header table no longer fits",
       binary.substr(0, binary.size() - 1), 0},
      {"cut inside the ELF header", binary.substr(0, 0x3F), 0},
      {"a class that is neither 32- nor 64-bit", wrongClass, 0},
      {"no byte order", wrongOrder, 0},
      {"a section header table past the file", farTable, 0},
  };
  for (const auto& c : cases) {
    StringSource source(c.file, 100);
    EXPECT_EQ(ElfImageEnd(source, source.Size()), c.end) << c.what;
  }
}

// The expected end is the larger of the section header table's end and the furthest segment end.
// In the first case the segments end at 0x800 and 0x1200 and the table at 0x1300 + 10 * 64 =
// 0x1580, so the table wins; in the second a segment ends at 0x3000 and wins. A segment past the
// file is cut to the file's size, unlike a section header table past it, which gives 0. The sum
// 0xFFFFFFFFFFFFFF00 + 0x200 would wrap to 0x100 in 64 bits, so it must not be compared as it is.
TEST(ElfImageEnd, BothClassesAndByteOrders) {
  const struct {
    const char* what;
    // The optional last value is the program header entry size. In a 64-bit entry p_filesz fills
    // 0x20 to 0x27, so 0x27 bytes are one too few; in a 32-bit entry it fills 0x10 to 0x13, so
    // 0x14 are just enough.
    ElfLayout layout;
    std::int64_t size;
    std::int64_t end;
  } cases[] = {
      {"64-bit little-endian: the section header table ends last",
       {true, false, {{0, 0x800}, {0x1000, 0x200}}, 0x1300, 10, 64},
       0x4000,
       0x1300 + 640},
      {"64-bit big-endian: a segment ends last",
       {true, true, {{0, 0x800}, {0x2000, 0x1000}}, 0x1300, 10, 64},
       0x4000,
       0x3000},
      {"32-bit little-endian",
       {false, false, {{0x100, 0x80}, {0, 0x900}}, 0x400, 3, 40},
       0x4000,
       0x900},
      {"32-bit big-endian", {false, true, {{0, 0x300}}, 0x800, 5, 40}, 0x4000, 0x800 + 200},
      {"no section header table, no segment", {true, false, {}, 0, 0, 0}, 0x4000, 0},
      {"a segment past the file: the file's end",
       {true, false, {{0, 0x9000}}, 0, 0, 0},
       0x4000,
       0x4000},
      {"p_offset + p_filesz past 2^64: the file's end",
       {true, false, {{0xFFFFFFFFFFFFFF00, 0x200}}, 0, 0, 0},
       0x4000,
       0x4000},
      {"program header entries too short for p_filesz",
       {true, false, {{0, 0x800}}, 0, 0, 0, 0x27},
       0x4000,
       0},
      {"a 32-bit program header entry just long enough",
       {false, false, {{0, 0x800}}, 0, 0, 0, 0x14},
       0x4000,
       0x800},
  };
  for (const auto& c : cases) {
    std::string file = ElfHeaders(c.layout);
    // The padding is only zeros: the end follows from the offsets and sizes in the headers, not
    // from what the segments hold.
    file.resize(static_cast<std::size_t>(c.size), '\0');
    StringSource source(file, 7);
    EXPECT_EQ(ElfImageEnd(source, source.Size()), c.end) << c.what;
  }
  // A program header table that runs past the file: no image.
  const std::string cut = ElfHeaders({true, false, {{0, 0x10}, {0, 0x20}}, 0, 0, 0, 0});
  StringSource source(cut.substr(0, cut.size() - 1));
  EXPECT_EQ(ElfImageEnd(source, source.Size()), 0);
}

TEST(ElfProjectorHeader, BothForms) {
  const std::string image(0x100, 'e');
  const std::string movie = FwsMovie(8, ShowFrame + EndTag);
  const auto m = static_cast<std::uint32_t>(movie.size());
  const std::string magic("\x56\x34\x12\xFA", 4);
  // The wide magic is the same four bytes followed by four FF bytes, as a negative 32-bit value
  // looks when sign-extended to 64 bits.
  const std::string wideMagic = magic + std::string(4, '\xFF');
  const struct {
    const char* what;
    std::string after; // the bytes from the image's end on
    // The header is M and then the magic, 4 + 4 bytes or 8 + 8, so a movie after an image of 0x100
    // bytes starts at 0x108 or 0x110. -1 means that no header was accepted.
    std::int64_t movieAt;
    // M may reach the file's end but not pass it: m + 5 takes in the five bytes of "tail.", while
    // m + 1 with nothing after the movie is refused. In the 64-bit form the upper half of M counts
    // too, so a 1 there must not be dropped to leave a plausible m.
    std::int64_t length;
  } cases[] = {
      {"32-bit form", Le32Bytes(m) + magic + movie, 0x108, m},
      {"64-bit form", Le32Bytes(m) + Le32Bytes(0) + wideMagic + movie, 0x110, m},
      {"32-bit form, M fills the file to its end", Le32Bytes(m + 5) + magic + movie + "tail.",
       0x108, m + 5},
      {"M one byte past the file's end", Le32Bytes(m + 1) + magic + movie, -1, 0},
      {"M below 15", Le32Bytes(14) + magic + movie, -1, 0},
      {"64-bit form, M past 2^32", Le32Bytes(m) + Le32Bytes(1) + wideMagic + movie, -1, 0},
      {"64-bit form without its FF bytes",
       Le32Bytes(m) + Le32Bytes(0) + magic + Le32Bytes(0) + movie, -1, 0},
      {"the trailer's order (magic, then M)", magic + Le32Bytes(m) + movie, -1, 0},
      {"no header, the movie right after the image", movie, -1, 0},
      {"cut inside the header", Le32Bytes(m) + magic.substr(0, 3), -1, 0},
  };
  for (const auto& c : cases) {
    const std::string file = image + c.after;
    StringSource source(file, 5);
    const ProjectorHeader header = ElfProjectorHeader(source, 0x100, source.Size());
    EXPECT_EQ(header.MovieAt, c.movieAt) << c.what;
    // Without a movie only MovieAt is checked; the 0 lengths in those cases are not compared.
    if (c.movieAt >= 0) EXPECT_EQ(header.Length, c.length) << c.what;
  }
}

} // namespace
