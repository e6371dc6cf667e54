#include "extract.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "UTypes.h"

std::size_t ScanBlockSize = 256 * 1024;

std::string SwfNameFor(const std::string& inputName) {
  const std::size_t dot = inputName.find_last_of(".\\:");
  if (dot != std::string::npos && inputName[dot] == '.') return inputName.substr(0, dot) + ".swf";
  return inputName + ".swf";
}

namespace {

// Tests the windows at offsets 0, 1, 2 ... while the window's start is below the file's
// size minus 10, and stops at the first that holds the marker. The file is read in
// blocks; the last bytes of a block are kept so that a window across two blocks is
// tested like any other. A failing read ends the scan as if nothing were found.
void ScanForMovie() {
  RunState& s = State;
  s.Found = false;
  s.Input.Seek(0);
  WriteLog(">> Looking for SWF data...");

  std::vector<unsigned char> buffer(ScanBlockSize + WindowSize);
  std::int64_t match = 0;
  try {
    std::int64_t base = 0; // file offset of buffer[0]
    std::size_t held = 0;  // bytes in the buffer, which end at the input's position
    std::int64_t next = 0; // first window not tested yet
    for (;;) {
      const std::int64_t size = s.Input.Size(); // taken afresh: the file may change
      if (next >= size - static_cast<std::int64_t>(WindowSize)) break;
      const std::int64_t end = base + static_cast<std::int64_t>(held);
      const auto want = static_cast<std::size_t>(
          std::min<std::int64_t>(static_cast<std::int64_t>(ScanBlockSize), size - end));
      s.Input.Read(buffer.data() + held, want);
      held += want;

      const std::int64_t lastWindow =
          std::min(size - 11, base + static_cast<std::int64_t>(held) - 10);
      if (lastWindow >= next) {
        const auto usable = static_cast<std::size_t>(lastWindow - base) + WindowSize;
        const std::size_t w =
            FindMarker(buffer.data(), usable, static_cast<std::size_t>(next - base));
        if (w != NoMarker) {
          s.Found = true;
          match = base + static_cast<std::int64_t>(w);
          break;
        }
        next = lastWindow + 1;
      }
      // Keep the bytes from the next window on (nine at most) for the next block.
      const auto keep = static_cast<std::size_t>(base + static_cast<std::int64_t>(held) - next);
      std::memmove(buffer.data(), buffer.data() + held - keep, keep);
      base += static_cast<std::int64_t>(held - keep);
      held = keep;
    }
  } catch (...) {
    // A failed read, seek or size ends the scan; Found tells the rest.
  }
  if (!s.Found) RaiseError("SWF data not found!");
  s.Location = match + 7;
  WriteLog(">> SWF data found at " + Decimal(s.Location));
}

// Checks for the marker at the given location: its ten-byte window starts seven bytes
// before it, the subtraction wrapping in 32 bits as the location itself does.
void CheckGivenLocation() {
  RunState& s = State;
  const auto location = static_cast<std::uint32_t>(s.Location);
  s.Input.Seek(static_cast<std::int32_t>(location - 7u));
  s.Input.Read(s.Window, WindowSize);
  if (!IsMovieMarker(s.Window))
    RaiseError("there is no SWF data at " + Decimal(s.Location) + "[dec]!");
}

void CloseQuietly(ByteFile& file) {
  try {
    if (file.IsOpen()) file.Close();
  } catch (...) {
  }
}

} // namespace

void LocateMovie() {
  if (State.AutoSearch) {
    ScanForMovie();
  } else {
    CheckGivenLocation();
  }
}

// The movie goes to a new temporary file, which replaces OutputName only once it is
// whole and closed, with what it keeps of the old file; an existing OutputName is never
// emptied or deleted on failure, and one that a create could not have opened stays.
void ProcessFile() {
  RunState& s = State;
  ReplacedFile replaced;
  bool created = false;
  bool failed = false;
  try {
    s.OutputName = SwfNameFor(s.InputName);
    s.Input.Bind(s.InputName);
    s.Input.OpenRead();
    s.Input.Read(s.Window, 2);
    if (s.Window[0] != 'M' || s.Window[1] != 'Z') RaiseError("non EXE format!");

    if (int code = Sys().FileCheckReplaceable(s.OutputName, replaced); code != 0)
      throw EInOutError(code);
    s.Output.CreateTemp();
    created = true;
    Sys().SetInterruptCleanup(s.Output.Name());

    LocateMovie();
    s.Input.Seek(s.Location);
    WriteLog(">> Extracting SWF data...");
    s.Input.CopyToEnd(s.Output);
    const std::int64_t size = s.Output.Size();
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
