// The Windows services the program is written for, reached through the ANSI calls.
#include "platform/win32.h"

#include <vector>

#include <windows.h>

#include "platform/cmdline.h"
#include "platform/platform.h"

std::size_t SystemCharLength(const char* p) {
  const char* next = CharNextA(p);
  std::size_t length = next > p ? static_cast<std::size_t>(next - p) : 1;
  // A lead byte just before the terminating zero is a character of its own.
  for (std::size_t i = 1; i < length; ++i) {
    if (p[i] == '\0') return i;
  }
  return length;
}

namespace {

// The temporary file to remove when the console asks the program to end. The handler
// runs on a thread of its own, so the name is changed and read only under the lock.
CRITICAL_SECTION cleanupLock;
char cleanupPath[MAX_PATH + 1];
bool cleanupArmed = false;

BOOL WINAPI OnConsoleControl(DWORD) {
  EnterCriticalSection(&cleanupLock);
  if (cleanupArmed) {
    DeleteFileA(cleanupPath);
    cleanupArmed = false;
  }
  LeaveCriticalSection(&cleanupLock);
  return FALSE; // the default handling ends the process
}

int LastError() {
  const DWORD code = GetLastError();
  return code != 0 ? static_cast<int>(code) : ERROR_GEN_FAILURE;
}

HANDLE AsHandle(FileHandle handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// How often, and how many milliseconds apart, a move over a file held open is tried.
constexpr int ReplaceAttempts = 20;
constexpr DWORD ReplacePause = 50;

FileHandle AsFileHandle(HANDLE handle) {
  return reinterpret_cast<FileHandle>(handle);
}

// Opens or creates a byte file; anything but a file on disk (a device name such as
// "con.exe", a pipe) is refused.
int OpenFile(const char* name, DWORD access, DWORD share, DWORD disposition, FileHandle& handle) {
  // Windows refuses to write a read-only file, and to create over a hidden or system
  // one without asking for those attributes again. Wine run by root writes the first,
  // and Wine creates over the others, so the attributes are checked here as well.
  if ((access & GENERIC_WRITE) != 0 && disposition != CREATE_NEW) {
    const DWORD attributes = GetFileAttributesA(name);
    const DWORD refused =
        FILE_ATTRIBUTE_READONLY |
        (disposition == CREATE_ALWAYS ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM : 0);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused) != 0)
      return ERROR_ACCESS_DENIED;
  }
  const HANDLE file =
      CreateFileA(name, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return ERROR_INVALID_FUNCTION;
  }
  handle = AsFileHandle(file);
  return 0;
}

// Reads and writes go in pieces a DWORD can count.
DWORD Chunk(std::size_t size) {
  constexpr std::size_t Largest = std::size_t{1} << 30;
  return static_cast<DWORD>(size < Largest ? size : Largest);
}

bool Skipped(const WIN32_FIND_DATAA& entry) {
  constexpr DWORD VolumeLabel = 0x8; // FILE_ATTRIBUTE_VOLUME in older headers
  return (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | VolumeLabel)) != 0;
}

class Win32Platform final : public Platform {
public:
  Win32Platform() {
    // No dialog boxes for a missing disk or a failed open: a failure is a code.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    InitializeCriticalSection(&cleanupLock);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }

  bool ConsoleIsTerminal() override {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  }

  bool ConsoleWrite(const char* data, std::size_t size) override {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    while (size > 0) {
      DWORD put = 0;
      if (!WriteFile(out, data, Chunk(size), &put, nullptr) || put == 0) return false;
      data += put;
      size -= put;
    }
    return true;
  }

  int StdinReadByte() override {
    const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
    if (in == nullptr || in == INVALID_HANDLE_VALUE) return -1;
    unsigned char byte = 0;
    DWORD got = 0;
    // A broken pipe, a closed console and the end of a file all end the input.
    if (!ReadFile(in, &byte, 1, &got, nullptr) || got != 1) return -1;
    return byte;
  }

  std::uint32_t TickCount() override { return GetTickCount(); }

  std::string OwnPath() override {
    std::vector<char> path(MAX_PATH + 1);
    for (;;) {
      const DWORD length =
          GetModuleFileNameA(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return std::string();
      if (length < path.size()) return std::string(path.data(), length);
      if (path.size() >= 32768) return std::string(path.data(), length);
      path.resize(path.size() * 2); // cut short: try again with room to spare
    }
  }

  std::string FirstArgument() override {
    return FirstCommandLineArgument(GetCommandLineA(), SystemCharLength);
  }

  int FileOpenRead(const std::string& name, FileHandle& handle) override {
    return OpenFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                    handle);
  }

  int FileCreate(const std::string& name, FileHandle& handle) override {
    return OpenFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    CREATE_ALWAYS, handle);
  }

  // The name starts with a dot and ends in ".tmp", so the folder search never takes it.
  // It may be deleted while open, which the interrupt handler relies on.
  int FileCreateTemp(std::string& name, FileHandle& handle) override {
    const std::string stem = ".swfpull-" + std::to_string(GetCurrentProcessId()) + "-";
    int code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = stem + std::to_string(++tempCounter_) + ".tmp";
      code = OpenFile(candidate.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_NEW, handle);
      if (code == 0) {
        name = candidate;
        // Marked for deletion while open, so that it goes with the process whatever ends
        // it (Task Manager included); FileClose takes the mark off for the rename. The
        // console handler removes it too, where the mark cannot be set.
        if (SetDeletePending(handle, true)) pendingTemp_ = handle;
        SetInterruptCleanup(candidate);
        return 0;
      }
      // A directory of that name is refused as "access denied": try the next name too.
      const bool taken = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
                         (code == ERROR_ACCESS_DENIED &&
                          GetFileAttributesA(candidate.c_str()) != INVALID_FILE_ATTRIBUTES);
      if (!taken) return code;
    }
    return code;
  }

  // The offset goes in the OVERLAPPED; the handle is synchronous, so the read completes
  // before ReadFile returns. A read at or past the end fails with ERROR_HANDLE_EOF,
  // which is the end of the file and no failure.
  int FileReadAt(FileHandle handle, std::int64_t offset, void* buffer, std::size_t size,
                 std::size_t& done) override {
    done = 0;
    if (offset < 0) return ERROR_NEGATIVE_SEEK;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!ReadFile(AsHandle(handle), buffer, Chunk(size), &got, &at)) {
      const DWORD code = GetLastError();
      if (code != ERROR_HANDLE_EOF && code != ERROR_BROKEN_PIPE) return LastError();
      got = 0;
    }
    done = got;
    return 0;
  }

  int FileWrite(FileHandle handle, const void* buffer, std::size_t size,
                std::size_t& done) override {
    DWORD put = 0;
    if (!WriteFile(AsHandle(handle), buffer, Chunk(size), &put, nullptr)) return LastError();
    done = put;
    return 0;
  }

  int FileSize(FileHandle handle, std::int64_t& size) override {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(AsHandle(handle), &length)) return LastError();
    size = length.QuadPart;
    return 0;
  }

  int FileClose(FileHandle handle) override {
    if (handle == pendingTemp_) {
      pendingTemp_ = 0;
      SetDeletePending(handle, false);
    }
    return CloseHandle(AsHandle(handle)) ? 0 : LastError();
  }

  int FileCopy(FileHandle input, std::int64_t from, FileHandle output, std::int64_t limit,
               std::int64_t& copied) override {
    copied = 0;
    return CopyByBlocks(*this, input, from, output, std::size_t{1} << 20, ERROR_DISK_FULL, limit,
                        copied);
  }

  int FileDelete(const std::string& name) override {
    return DeleteFileA(name.c_str()) ? 0 : LastError();
  }

  // A directory cannot be replaced by a file, and a create over a read-only, hidden or
  // system file fails: such a file is left alone.
  int FileCheckReplaceable(const std::string& name, ReplacedFile& replaced) override {
    replaced = ReplacedFile{};
    const DWORD attributes = GetFileAttributesA(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD code = GetLastError();
      return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? 0 : LastError();
    }
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                      FILE_ATTRIBUTE_SYSTEM))
      return ERROR_ACCESS_DENIED;
    return 0;
  }

  // A create over the old file sets its attributes to those asked for (none) and the
  // archive attribute; one that it would have to keep (read-only, hidden, system)
  // refuses it above. The new file has the archive attribute from its own creation, so
  // there is nothing more to give it.
  int FileKeepAttributes(FileHandle, const ReplacedFile&) override { return 0; }

  // A file that another program holds open cannot be replaced, and some hold a new file
  // for a moment: a second run that has just moved its own movie there, a virus scanner
  // looking at it. The move is tried again for about a second before it counts as failed.
  int FileReplace(const std::string& from, const std::string& to) override {
    for (int attempt = 1;; ++attempt) {
      if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
      const int code = LastError();
      if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
          attempt == ReplaceAttempts)
        return code;
      Sleep(ReplacePause);
    }
  }

  // Shared for reading only: a second run in the same folder is refused with a
  // sharing violation and leaves the first one's report alone.
  int ReportCreate(FileHandle& handle) override {
    return OpenFile("Report.txt", GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS, handle);
  }

  // Entries come in the order the system gives them.
  bool FolderFirst(std::string& name) override {
    FolderClose();
    WIN32_FIND_DATAA entry;
    search_ = FindFirstFileA("*.exe", &entry);
    if (search_ == INVALID_HANDLE_VALUE) return false;
    if (!Skipped(entry)) {
      name = entry.cFileName;
      return true;
    }
    return FolderNext(name);
  }

  bool FolderNext(std::string& name) override {
    if (search_ == INVALID_HANDLE_VALUE) return false;
    WIN32_FIND_DATAA entry;
    while (FindNextFileA(search_, &entry)) {
      if (!Skipped(entry)) {
        name = entry.cFileName;
        return true;
      }
    }
    return false;
  }

  void FolderClose() override {
    if (search_ != INVALID_HANDLE_VALUE) FindClose(search_);
    search_ = INVALID_HANDLE_VALUE;
  }

  void SetInterruptCleanup(const std::string& name) override {
    EnterCriticalSection(&cleanupLock);
    cleanupArmed = false;
    if (!name.empty() && name.size() < sizeof cleanupPath) {
      CopyMemory(cleanupPath, name.c_str(), name.size() + 1);
      cleanupArmed = true;
    }
    LeaveCriticalSection(&cleanupLock);
  }

private:
  static bool SetDeletePending(FileHandle handle, bool pending) {
    FILE_DISPOSITION_INFO disposition;
    disposition.DeleteFile = pending ? TRUE : FALSE;
    return SetFileInformationByHandle(AsHandle(handle), FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
  }

  FileHandle pendingTemp_ = 0; // the temporary file that is marked for deletion
  unsigned tempCounter_ = 0;
  HANDLE search_ = INVALID_HANDLE_VALUE;
};

} // namespace

Platform& NativePlatform(int, char**) {
  static Win32Platform platform;
  return platform;
}
