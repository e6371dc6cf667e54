#include "extract.h"

#include <cstdint>

#include "UTypes.h"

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
  s.Input.Seek(0);
  WriteLog(">> Looking for SWF data...");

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
    s.Output.CreateTemp(); // named for removal on interruption as it is created
    created = true;

    LocateMovie();
    s.Input.Seek(s.Location);
    WriteLog(">> Extracting SWF data...");
    // The temporary file was created empty and is this run's alone, so its size is the
    // count of bytes copied into it.
    const std::int64_t size = s.Input.CopyToEnd(s.Output);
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
