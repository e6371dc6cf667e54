#include "platform.h"

#include <algorithm>
#include <vector>

namespace {
Platform* current = nullptr;
} // namespace

Platform& Sys() {
  if (current == nullptr) current = &NativePlatform(0, nullptr);
  return *current;
}

Platform* SetPlatform(Platform* platform) {
  Platform* previous = current;
  current = platform;
  return previous;
}

FileServices& Files() {
  return Sys();
}

ProcessServices& Process() {
  return Sys();
}

FolderRunServices& FolderRunCalls() {
  return Sys();
}

void WaitForEnter() {
  constexpr int LineFeed = 10, CarriageReturn = 13, CtrlZ = 26;
  ProcessServices& process = Process();
  int c = process.StdinReadByte();
  for (;;) {
    if (c < 0 || c == CtrlZ || c == LineFeed) return;
    if (c == CarriageReturn) {
      c = process.StdinReadByte();
      if (c == LineFeed) return;
      continue; // the byte after a lone CR is read as usual (its end ends the wait too)
    }
    c = process.StdinReadByte();
  }
}

int CopyByBlocks(FileServices& files, FileHandle input, std::int64_t from, FileHandle output,
                 std::size_t bufferSize, int fullCode, std::int64_t limit, std::int64_t& copied,
                 bool& readFailed) {
  readFailed = false;
  std::vector<char> buffer(bufferSize);
  for (;;) {
    std::size_t want = buffer.size();
    if (limit >= 0) {
      if (copied >= limit) return 0;
      want = static_cast<std::size_t>(std::min<std::int64_t>(limit - copied, bufferSize));
    }
    std::size_t got = 0;
    if (int code = files.FileReadAt(input, from + copied, buffer.data(), want, got); code != 0) {
      readFailed = true;
      return code;
    }
    if (got == 0) return 0;
    for (std::size_t offset = 0; offset < got;) {
      std::size_t put = 0;
      if (int code = files.FileWrite(output, buffer.data() + offset, got - offset, put); code != 0)
        return code;
      if (put == 0) return fullCode;
      offset += put;
      copied += static_cast<std::int64_t>(put);
    }
  }
}

WriteAllResult FileWriteAll(FileServices& files, FileHandle handle, const void* data,
                            std::size_t size) {
  WriteAllResult result;
  const auto* bytes = static_cast<const unsigned char*>(data);
  while (result.Written < size) {
    std::size_t done = 0;
    result.Code = files.FileWrite(handle, bytes + result.Written, size - result.Written, done);
    if (result.Code != 0) return result;
    if (done == 0) {
      result.Stalled = true;
      return result;
    }
    result.Written += done;
  }
  return result;
}
