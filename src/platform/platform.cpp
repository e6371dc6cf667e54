/*
 * Keeps the one platform object that every service accessor hands out, and builds on its virtual
 * calls what needs no system code of its own. Files, Process and FolderRunCalls are views of the
 * object Sys returns, so installing another platform switches all three at once.
 */
#include "platform.h"

#include <algorithm>
#include <vector>

namespace {
Platform* current = nullptr;
} // namespace

Platform& Sys() {
  // On POSIX the first NativePlatform call fixes the arguments, so main must pass its own before
  // anything gets here.
  if (current == nullptr) current = &NativePlatform(0, nullptr);
  return *current;
}

Platform* SetPlatform(Platform* platform) {
  Platform* previous = current;
  // Null is accepted: the next Sys call then goes back to the system's own platform.
  current = platform;
  return previous;
}

int FileServices::FolderList(const std::string& folder, std::vector<FolderEntry>& entries) {
  entries.clear();
  // After a failure the entries read before it stay in the list.
  return FolderEach(folder, [&](const FolderEntry& entry) { entries.push_back(entry); });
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

CopyResult CopyByBlocks(FileServices& files, const BlockCopy& copy) {
  CopyResult result;
  result.Copied = copy.Done;
  std::vector<char> buffer(copy.BufferSize);
  for (;;) {
    std::size_t want = buffer.size();
    if (copy.Limit >= 0) {
      if (result.Copied >= copy.Limit) return result;
      // With 1,500,000 bytes to copy and a 1,048,576-byte buffer, the second pass asks for
      // 451,424.
      want = static_cast<std::size_t>(
          std::min<std::int64_t>(copy.Limit - result.Copied, static_cast<std::int64_t>(want)));
    }
    std::size_t got = 0;
    result.Code = files.FileReadAt(copy.Input, copy.From + result.Copied, buffer.data(), want, got);
    if (result.Code != 0) {
      result.InputFailed = true;
      return result;
    }
    if (got == 0) return result;
    const WriteAllResult written = FileWriteAll(files, copy.Output, buffer.data(), got);
    // Counted before the failure check, so bytes of a partly failed write are included.
    result.Copied += static_cast<std::int64_t>(written.Written);
    // A stall carries code 0, so FullCode must be non-zero for it to end the loop.
    result.Code = written.Stalled ? copy.FullCode : written.Code;
    if (result.Code != 0) return result;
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
