#include "extract.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "UTypes.h"
#include "movie.h"
#include "scan.h"

std::size_t ScanBlockSize = 256 * 1024;

std::string SwfNameFor(const std::string& inputName) {
  const std::size_t dot = inputName.find_last_of(".\\:");
  if (dot != std::string::npos && inputName[dot] == '.') return inputName.substr(0, dot) + ".swf";
  return inputName + ".swf";
}

namespace {

// Tests the windows at offsets 0, 1, 2 ... while the window's start is below the file's
// size minus 10, and stops at the first that holds the marker. A window is tested once
// the file has shown a byte after it, so no size is needed but where the file may end;
// the ten bytes from the first untested window on are kept for the next block. A failing
// read ends the scan as if nothing were found.
void ScanForMovie() {
  RunState& s = State;
  s.Found = false;
  WriteLog(">> Looking for SWF data...");
  FlushLog();

  std::int64_t match = 0;
  try {
    BlockReader reader(s.Input, 0, ScanBlockSize, WindowSize);
    std::int64_t next = 0; // first window not tested yet
    while (reader.Next(next)) {
      const std::size_t held = reader.Held();
      if (held <= WindowSize) continue;
      const std::int64_t base = reader.Base();
      // The windows that end before the last byte held.
      const std::size_t w =
          FindMarker(reader.Data(), held - 1, static_cast<std::size_t>(next - base));
      if (w != NoMarker) {
        s.Found = true;
        match = base + static_cast<std::int64_t>(w);
        break;
      }
      next = base + static_cast<std::int64_t>(held - WindowSize);
    }
  } catch (...) {
    // A failed read or size ends the scan; Found tells the rest.
  }
  if (!s.Found) RaiseError("SWF data not found!");
  s.Location = match + 7;
  WriteLog(">> SWF data found at " + Decimal(s.Location));
}

// Checks for the marker at the given location: its ten-byte window starts seven bytes
// before it, the subtraction wrapping in 32 bits as the location itself does (a window
// that starts before the file cannot be read).
void CheckGivenLocation() {
  RunState& s = State;
  const auto location = static_cast<std::uint32_t>(s.Location);
  s.Input.ReadAt(static_cast<std::int32_t>(location - 7u), s.Window, WindowSize);
  if (!IsMovieMarker(s.Window))
    RaiseError("there is no SWF data at " + Decimal(s.Location) + "[dec]!");
}

// Reads the input through a window of one block for the movie checks: a view the window
// holds is served from it, any other refills it from the offset asked for. A read that
// fails, or finds the file shorter than it was, raises.
class InputWindow final : public ByteSource {
public:
  InputWindow(ByteFile& file, std::int64_t size) : file_(file), size_(size) {}

  std::size_t View(std::int64_t offset, std::size_t wanted, const unsigned char*& data) override {
    if (offset < 0 || offset >= size_) return 0;
    const std::int64_t need =
        std::min<std::int64_t>(static_cast<std::int64_t>(wanted), size_ - offset);
    if (offset < start_ || offset + need > start_ + static_cast<std::int64_t>(held_)) {
      const auto count = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size()), size_ - offset));
      held_ = 0;
      file_.ReadAt(offset, buffer_.data(), count);
      start_ = offset;
      held_ = count;
    }
    data = buffer_.data() + (offset - start_);
    return static_cast<std::size_t>(start_ + static_cast<std::int64_t>(held_) - offset);
  }

private:
  ByteFile& file_;
  std::int64_t size_;
  std::vector<unsigned char> buffer_ =
      std::vector<unsigned char>(std::max<std::size_t>(ScanBlockSize, 64));
  std::int64_t start_ = 0;
  std::size_t held_ = 0;
};

// What a search for movie headers found: where, and the check's outcome.
struct HeaderFound {
  std::int64_t At = -1;
  MovieCheck Check;
};

// The first offset in [from, to) where a whole movie begins. The headers that pass the
// quick checks are found many offsets at a time in blocks of the input, the last bytes of
// a block kept for the next so that a header across two blocks is seen whole; each is
// then checked in full, which the budget pays for. When the budget is spent the search
// ends as if nothing more were found. `size` is the input's size when the search began:
// bytes the file has gained since are not looked at.
HeaderFound FirstMovieIn(ByteFile& input, InputWindow& window, MovieChecker& checker,
                         std::int64_t from, std::int64_t to, std::int64_t size,
                         ValidationBudget& budget) {
  BlockReader reader(input, from, ScanBlockSize, HeaderBytes - 1);
  std::int64_t next = from; // first offset not searched yet
  while (next < to && !budget.Spent() && reader.Next(next)) {
    const std::int64_t base = reader.Base();
    const std::int64_t dataEnd = std::min(base + static_cast<std::int64_t>(reader.Held()), size);
    // An offset is searched once its header is held whole, or all there is of it.
    const std::int64_t last = std::min(
        to - 1, dataEnd == size ? dataEnd - 1 : dataEnd - static_cast<std::int64_t>(HeaderBytes));
    while (next <= last) {
      const std::size_t w = FindMovieHeader(reader.Data(), static_cast<std::size_t>(dataEnd - base),
                                            static_cast<std::size_t>(next - base),
                                            static_cast<std::size_t>(last - base), base, size);
      if (w == NoHeader) {
        next = last + 1;
        break;
      }
      HeaderFound found;
      found.At = base + static_cast<std::int64_t>(w);
      found.Check = checker.Check(window, found.At, size, budget);
      if (found.Check.State == CheckState::Valid) return found;
      if (found.Check.State == CheckState::OutOfBudget) return {};
      next = found.At + 1;
    }
    if (dataEnd >= size) break;
  }
  return {};
}

// The movie of any projector, compressed or not: the one its trailer names, else the
// first whole movie at or after the end of the executable's image, else the first one
// before it. A failed read ends the search as if nothing were found.
MovieSpan FindAnyMovie() {
  RunState& s = State;
  WriteLog(">> Looking for SWF data...");
  FlushLog();
  HeaderFound found;
  try {
    const std::int64_t size = s.Input.Size();
    InputWindow window(s.Input, size);
    const unsigned char* bytes = nullptr;
    if (size >= static_cast<std::int64_t>(TrailerSize) &&
        window.View(size - TrailerSize, TrailerSize, bytes) >= TrailerSize) {
      const std::int64_t length = TrailerMovieLength(bytes, size);
      const std::int64_t at = size - static_cast<std::int64_t>(TrailerSize) - length;
      if (length >= 0 && window.View(at, 4, bytes) >= 4) {
        if (const MovieKind kind = SignatureKind(bytes); kind != MovieKind::None) {
          found.At = at;
          found.Check = {CheckState::Valid, kind, bytes[3], length};
        }
      }
    }
    if (found.At < 0) {
      const std::int64_t imageEnd = ImageEnd(window, size);
      ValidationBudget budget(ValidationBudget::ForFileSize(size));
      MovieChecker checker;
      found = FirstMovieIn(s.Input, window, checker, imageEnd, size, size, budget);
      if (found.At < 0) found = FirstMovieIn(s.Input, window, checker, 0, imageEnd, size, budget);
    }
  } catch (...) {
    found = {}; // a failed read or size
  }
  if (found.At < 0) RaiseError("SWF data not found!");
  s.Location = found.At;
  WriteLog(">> SWF data found at " + Decimal(found.At));
  WriteLog(">> Movie: " + std::string(MovieSignature(found.Check.Kind)) + ", version " +
           Decimal(found.Check.Version));
  return {found.At, found.Check.Length};
}

void CloseQuietly(ByteFile& file) {
  try {
    if (file.IsOpen()) file.Close();
  } catch (...) {
  }
}

} // namespace

MovieSpan LocateMovie() {
  if (State.AnyMovie) return FindAnyMovie();
  if (State.AutoSearch) {
    ScanForMovie();
  } else {
    CheckGivenLocation();
  }
  return {State.Location, -1};
}

// The movie goes to a new temporary file, which replaces OutputName only once it is
// whole and closed, with what it keeps of the old file; an existing OutputName is never
// emptied or deleted on failure, and one that a create could not have opened stays.
void ProcessFile() {
  RunState& s = State;
  ReplacedFile replaced;
  bool created = false;
  bool failed = false;
  FlushLog(); // the lines of the last file, and this one's name
  try {
    s.OutputName = SwfNameFor(s.InputName);
    s.Input.Bind(s.InputName);
    s.Input.OpenRead();
    s.Input.ReadAt(0, s.Window, 2);
    if (s.Window[0] != 'M' || s.Window[1] != 'Z') RaiseError("non EXE format!");

    if (int code = Sys().FileCheckReplaceable(s.OutputName, replaced); code != 0)
      throw EInOutError(code);
    s.Output.CreateTemp(); // named for removal on interruption as it is created
    created = true;

    const MovieSpan movie = LocateMovie();
    WriteLog(">> Extracting SWF data...");
    FlushLog();
    // The temporary file was created empty and is this run's alone, so its size is the
    // count of bytes copied into it.
    std::int64_t size = movie.Length;
    if (movie.Length < 0) {
      size = s.Input.CopyToEnd(movie.Offset, s.Output);
    } else {
      s.Input.CopyExactly(movie.Offset, s.Output, movie.Length);
    }
    s.Output.KeepAttributes(replaced);
    s.Output.Close();
    if (int code = Sys().FileReplace(s.Output.Name(), s.OutputName); code != 0)
      throw EInOutError(code);
    created = false;
    WriteLog("-- " + s.OutputName + " created (" + Decimal(size) + " bytes)\r\n");
  } catch (...) {
    failed = true;
  }
  CloseQuietly(s.Input);
  CloseQuietly(s.Output);
  if (failed && created) Sys().FileDelete(s.Output.Name());
  Sys().SetInterruptCleanup("");
}
