// Writes a small demo folder for swfpull, or checks what swfpull made of it.
//
//   make_demo DIR             writes intro.exe, flash5.exe, projector.exe and readme.exe
//   make_demo check DIR       checks every .swf in DIR: a whole movie and the rest of
//                             the executable it came from
//   make_demo check-any DIR   checks every .swf in DIR: exactly the movie as stored
//
// The executables are our own: a minimal DOS header ("MZ"), zero padding and a small
// uncompressed movie (one blue square on a white stage, one frame), so that the demo
// needs no file from anywhere else. projector.exe is a small PE image followed by the
// same movie compressed with zlib ("CWS") and the trailer a projector ends with.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <zlib.h>

namespace {

using Bytes = std::vector<unsigned char>;

// Where flash5.exe keeps its movie: the offset the "/flash5" option checks.
constexpr std::size_t FixedLocation = 0x5C000;

// Writes bit fields most significant bit first, as the movie format packs them.
class BitWriter {
public:
  void Unsigned(std::uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
      if (used_ == 0) bytes_.push_back(0);
      if ((value >> i) & 1u) bytes_.back() |= static_cast<unsigned char>(0x80u >> used_);
      used_ = (used_ + 1) % 8;
    }
  }
  void Signed(std::int32_t value, int bits) {
    Unsigned(static_cast<std::uint32_t>(value) & ((1u << bits) - 1u), bits);
  }
  // The next field starts on a fresh byte.
  Bytes Take() {
    used_ = 0;
    return std::move(bytes_);
  }

private:
  Bytes bytes_;
  int used_ = 0;
};

// Bits needed to hold every value as a signed field.
int SignedBits(std::initializer_list<std::int32_t> values) {
  int bits = 1;
  for (std::int32_t v : values) {
    while (v < -(1 << (bits - 1)) || v >= (1 << (bits - 1)))
      ++bits;
  }
  return bits;
}

void Append(Bytes& to, const Bytes& from) {
  to.insert(to.end(), from.begin(), from.end());
}

void PutU16(Bytes& to, unsigned value) {
  to.push_back(static_cast<unsigned char>(value & 0xFF));
  to.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void PutU32(Bytes& to, std::uint32_t value) {
  for (int i = 0; i < 4; ++i)
    to.push_back(static_cast<unsigned char>((value >> (8 * i)) & 0xFF));
}

// A rectangle in twips (1/20 pixel): a 5-bit size, then Xmin, Xmax, Ymin, Ymax.
Bytes Rect(std::int32_t xMin, std::int32_t xMax, std::int32_t yMin, std::int32_t yMax) {
  const int bits = SignedBits({xMin, xMax, yMin, yMax});
  BitWriter w;
  w.Unsigned(static_cast<std::uint32_t>(bits), 5);
  for (std::int32_t v : {xMin, xMax, yMin, yMax})
    w.Signed(v, bits);
  return w.Take();
}

// A tag: its code and length in one 16-bit word, or the long form from 63 bytes on.
Bytes Tag(unsigned code, const Bytes& body) {
  Bytes tag;
  if (body.size() < 63) {
    PutU16(tag, (code << 6) | static_cast<unsigned>(body.size()));
  } else {
    PutU16(tag, (code << 6) | 0x3F);
    PutU32(tag, static_cast<std::uint32_t>(body.size()));
  }
  Append(tag, body);
  return tag;
}

// A square of `side` twips with its corner at the origin: one solid fill, one line.
Bytes DefineShape(unsigned id, std::int32_t side) {
  Bytes body;
  PutU16(body, id);
  Append(body, Rect(-20, side + 20, -20, side + 20));   // bounds, the line's width included
  body.insert(body.end(), {1, 0x00, 0x33, 0x66, 0xCC}); // one solid blue fill
  body.push_back(1);                                    // one line style:
  PutU16(body, 40);                                     //   two pixels wide,
  body.insert(body.end(), {0x00, 0x00, 0x00});          //   black

  BitWriter w;
  w.Unsigned(1, 4); // fill style index bits
  w.Unsigned(1, 4); // line style index bits
  // Style change: move to (0, 0), fill style 0 = 1, line style = 1.
  w.Unsigned(0, 1); // not an edge
  w.Unsigned(0, 1); // no new styles
  w.Unsigned(1, 1); // line style
  w.Unsigned(0, 1); // no fill style 1
  w.Unsigned(1, 1); // fill style 0
  w.Unsigned(1, 1); // move to
  w.Unsigned(1, 5);
  w.Signed(0, 1);
  w.Signed(0, 1);
  w.Unsigned(1, 1); // fill style 0
  w.Unsigned(1, 1); // line style
  // Four straight edges: right, down, left, up.
  const int bits = SignedBits({side, -side});
  const std::int32_t steps[4][2] = {{side, 0}, {0, side}, {-side, 0}, {0, -side}};
  for (const auto& step : steps) {
    w.Unsigned(1, 1); // an edge
    w.Unsigned(1, 1); // straight
    w.Unsigned(static_cast<std::uint32_t>(bits - 2), 4);
    w.Unsigned(0, 1); // horizontal or vertical only
    const bool vertical = step[0] == 0;
    w.Unsigned(vertical ? 1 : 0, 1);
    w.Signed(vertical ? step[1] : step[0], bits);
  }
  w.Unsigned(0, 6); // end of shape
  Append(body, w.Take());
  return Tag(2, body);
}

// Places character `id` at depth 1, moved to (x, y) twips.
Bytes PlaceObject2(unsigned id, std::int32_t x, std::int32_t y) {
  Bytes body;
  body.push_back(0x06); // has a matrix, has a character
  PutU16(body, 1);      // depth
  PutU16(body, id);
  BitWriter w;
  w.Unsigned(0, 1); // no scale
  w.Unsigned(0, 1); // no rotation
  const int bits = SignedBits({x, y});
  w.Unsigned(static_cast<std::uint32_t>(bits), 5);
  w.Signed(x, bits);
  w.Signed(y, bits);
  Append(body, w.Take());
  return Tag(26, body);
}

// An uncompressed movie of one frame: a 550 x 400 pixel white stage at 12 frames a
// second, with a 100-pixel blue square in the middle. Its length field is its size.
Bytes Movie() {
  Bytes tags;
  Append(tags, Tag(9, {0xFF, 0xFF, 0xFF})); // background colour
  Append(tags, DefineShape(1, 2000));
  Append(tags, PlaceObject2(1, 4500, 3000));
  Append(tags, Tag(1, {})); // show the frame
  Append(tags, Tag(0, {})); // end

  Bytes movie = {'F', 'W', 'S', 6};
  PutU32(movie, 0); // the length, filled in below
  Append(movie, Rect(0, 550 * 20, 0, 400 * 20));
  PutU16(movie, 12 << 8); // frame rate, 8.8 fixed point
  PutU16(movie, 1);       // frame count
  Append(movie, tags);
  const auto length = static_cast<std::uint32_t>(movie.size());
  for (int i = 0; i < 4; ++i)
    movie[4 + i] = static_cast<unsigned char>((length >> (8 * i)) & 0xFF);
  return movie;
}

// A 64-byte DOS header ("MZ", one page, the header size in paragraphs) followed by a
// short message, as a stub that an old linker writes in front of a program.
Bytes DosStub() {
  const char message[] = "This is a demo program for swfpull.\r\n$";
  Bytes stub(64 + sizeof message - 1, 0);
  std::memcpy(stub.data() + 64, message, sizeof message - 1);
  stub[0] = 'M';
  stub[1] = 'Z';
  stub[2] = 0x90; // bytes on the last page
  stub[4] = 0x03; // pages
  stub[8] = 0x04; // header size in paragraphs
  stub[24] = 0x40;
  return stub;
}

// The stub, zeros up to `at`, the movie, then `trailer`.
Bytes Executable(std::size_t at, const Bytes& movie, const std::string& trailer) {
  const Bytes stub = DosStub();
  Bytes file(at + movie.size() + trailer.size(), 0);
  std::memcpy(file.data(), stub.data(), stub.size());
  std::memcpy(file.data() + at, movie.data(), movie.size());
  std::memcpy(file.data() + at + movie.size(), trailer.data(), trailer.size());
  return file;
}

// The movie compressed: "CWS", the same version and length, the rest as a zlib stream.
Bytes Compressed(const Bytes& movie) {
  uLongf size = compressBound(static_cast<uLong>(movie.size() - 8));
  Bytes stream(size);
  if (compress2(stream.data(), &size, movie.data() + 8, static_cast<uLong>(movie.size() - 8),
                Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress2 failed");
  stream.resize(size);
  Bytes cws = {'C', 'W', 'S', movie[3], movie[4], movie[5], movie[6], movie[7]};
  Append(cws, stream);
  return cws;
}

// A projector: a PE image whose one section holds a little code, then the movie, then
// 56 34 12 FA and the movie's length.
Bytes Projector(const Bytes& movie) {
  constexpr std::size_t PeAt = 0x80, SectionAt = 0x200, SectionSize = 0x200;
  Bytes file = DosStub();
  file.resize(SectionAt + SectionSize, 0);
  file[0x3C] = static_cast<unsigned char>(PeAt);
  Bytes pe = {'P', 'E', 0, 0};
  PutU16(pe, 0x14C); // i386
  PutU16(pe, 1);     // one section
  pe.resize(pe.size() + 12, 0);
  PutU16(pe, 0xE0);  // optional header size
  PutU16(pe, 0x102); // an executable image for a 32-bit machine
  PutU16(pe, 0x10B); // the optional header's magic
  pe.resize(pe.size() + 0xE0 - 2, 0);
  const Bytes name = {'.', 't', 'e', 'x', 't', 0, 0, 0};
  Append(pe, name);
  PutU32(pe, SectionSize); // virtual size
  PutU32(pe, 0x1000);      // virtual address
  PutU32(pe, SectionSize); // SizeOfRawData
  PutU32(pe, SectionAt);   // PointerToRawData
  pe.resize(pe.size() + 16, 0);
  std::memcpy(file.data() + PeAt, pe.data(), pe.size());
  const char code[] = "the player's code would be here";
  std::memcpy(file.data() + SectionAt, code, sizeof code - 1);
  Append(file, movie);
  file.insert(file.end(), {0x56, 0x34, 0x12, 0xFA});
  PutU32(file, static_cast<std::uint32_t>(movie.size()));
  return file;
}

bool WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::cerr << "make_demo: cannot write " << path << "\n";
  return static_cast<bool>(out);
}

bool ReadFile(const std::filesystem::path& path, Bytes& bytes) {
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad() && in.is_open();
}

int Make(const std::filesystem::path& folder) {
  std::filesystem::create_directories(folder);
  const Bytes movie = Movie();
  bool ok = WriteFile(folder / "intro.exe",
                      Executable(0x2400, movie, "-- data the projector keeps after the movie --"));
  ok = WriteFile(folder / "flash5.exe", Executable(FixedLocation, movie, "")) && ok;
  ok = WriteFile(folder / "projector.exe", Projector(Compressed(movie))) && ok;
  const std::string text = "Read me first.\r\nThis is a text file, not a program.\r\n";
  ok = WriteFile(folder / "readme.exe", Bytes(text.begin(), text.end())) && ok;
  if (ok)
    std::cout << "make_demo: wrote intro.exe, flash5.exe, projector.exe and readme.exe (movie of "
              << movie.size() << " bytes) into " << folder.string() << "\n";
  return ok ? 0 : 1;
}

// Whether `swf` is exactly the movie we wrote, stored uncompressed or compressed.
bool IsTheMovie(const Bytes& swf, const Bytes& movie) {
  if (swf == movie) return true;
  if (swf.size() < 8 || std::memcmp(swf.data(), "CWS", 3) != 0) return false;
  Bytes body(movie.size() - 8);
  uLongf size = static_cast<uLongf>(body.size());
  uLong used = static_cast<uLong>(swf.size() - 8);
  return uncompress2(body.data(), &size, swf.data() + 8, &used) == Z_OK && used == swf.size() - 8 &&
         size == body.size() && std::equal(body.begin(), body.end(), movie.begin() + 8) &&
         std::equal(swf.begin() + 3, swf.begin() + 8, movie.begin() + 3);
}

// Runs `check` on every name.swf in the folder, which prints its verdict and says
// whether the file passed. Fails when one did not, or when there is none.
int CheckEach(
    const std::filesystem::path& folder,
    const std::function<bool(const std::filesystem::path& swf, const std::string& name)>& check) {
  int checked = 0;
  int bad = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".swf") continue;
    ++checked;
    if (!check(entry.path(), entry.path().filename().string())) ++bad;
  }
  if (checked == 0) {
    std::cout << "make_demo: no .swf file in " << folder.string() << "\n";
    return 1;
  }
  return bad == 0 ? 0 : 1;
}

// Each name.swf must be exactly the movie as name.exe stores it: nothing before or
// after it, and compressed if it is stored so.
int CheckExact(const std::filesystem::path& folder) {
  const Bytes movie = Movie();
  return CheckEach(folder, [&](const std::filesystem::path& path, const std::string& name) {
    Bytes swf;
    if (!ReadFile(path, swf) || !IsTheMovie(swf, movie)) {
      std::cout << "make_demo: " << name << ": NOT exactly the movie\n";
      return false;
    }
    std::cout << "make_demo: " << name << ": exactly the movie, " << swf.size() << " bytes ("
              << std::string(swf.begin(), swf.begin() + 3) << "): OK\n";
    return true;
  });
}

// Each name.swf must be a whole movie (its "FWS" header's length field equals the
// movie we wrote) followed by whatever follows the movie in name.exe, to its end.
int Check(const std::filesystem::path& folder) {
  const std::size_t movieSize = Movie().size();
  return CheckEach(folder, [&](const std::filesystem::path& path, const std::string& name) {
    Bytes swf, exe;
    std::filesystem::path exePath = path;
    exePath.replace_extension(".exe");
    if (!ReadFile(path, swf) || !ReadFile(exePath, exe)) {
      std::cout << "make_demo: " << name << ": cannot read it or its executable\n";
      return false;
    }
    std::uint32_t length = 0;
    if (swf.size() >= 8)
      for (int i = 0; i < 4; ++i)
        length |= static_cast<std::uint32_t>(swf[4 + i]) << (8 * i);
    const bool header = swf.size() >= 8 && std::memcmp(swf.data(), "FWS", 3) == 0;
    const bool tail = swf.size() <= exe.size() &&
                      std::equal(swf.begin(), swf.end(), exe.end() - static_cast<long>(swf.size()));
    if (!header || length != movieSize || !tail) {
      std::cout << "make_demo: " << name << ": NOT a whole movie and tail of its executable\n";
      return false;
    }
    std::cout << "make_demo: " << name << ": movie of " << length << " bytes, then "
              << swf.size() - length << " more bytes of the executable: OK\n";
    return true;
  });
}

} // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 2) return Make(argv[1]);
    if (argc == 3 && std::string(argv[1]) == "check") return Check(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "check-any") return CheckExact(argv[2]);
  } catch (const std::exception& e) {
    std::cerr << "make_demo: " << e.what() << "\n";
    return 1;
  }
  std::cerr << "usage: make_demo DIR | make_demo check DIR | make_demo check-any DIR\n";
  return 2;
}
