// The Windows services the program is written for. Names cross the platform interface
// as UTF-8 and are turned into UTF-16 full paths of the "\\?\" form for the wide calls,
// so that a file is found, opened, created and moved under its true name whatever
// characters it holds, trailing dots and spaces and device names included; only the
// first command-line argument (which the folder run takes as it always did) and the
// names the folder run logs are in the ANSI code page.
#include "win32.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>
#include <string_view>
#include <vector>

#include <windows.h>

#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <winioctl.h>

#include "cmdline.h"
#include "hash.h"
#include "platform.h"
#include "unicode.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows' wide characters are UTF-16 units");

std::size_t SystemCharLength(const char* p) {
  const char* next = CharNextA(p);
  std::size_t length = next > p ? static_cast<std::size_t>(next - p) : 1;
  // A lead byte just before the terminating zero is a character of its own.
  for (std::size_t i = 1; i < length; ++i) {
    if (p[i] == '\0') return i;
  }
  return length;
}

std::string LogNameIn(unsigned codePage, const std::string& name) {
  std::u16string wide;
  Utf8ToUtf16(name, wide); // a byte that is no UTF-8 is U+FFFD, which shows as "?"
  if (wide.empty()) return std::string();
  const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
  const int count = static_cast<int>(wide.size());
  // No flags: the conversion the ANSI calls make, with the code page's best fit for a
  // character it lacks and its default character ("?") where there is none.
  const int size = WideCharToMultiByte(codePage, 0, units, count, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return std::string(wide.size(), '?');
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, units, count, text.data(), size, nullptr, nullptr);
  return text;
}

namespace {

bool IsSeparator(wchar_t c) {
  return c == L'\\' || c == L'/';
}

bool IsDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

wchar_t UpperAscii(wchar_t c) {
  return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool StartsWithVerbatim(std::wstring_view path) {
  return path.substr(0, 4) == L"\\\\?\\";
}

// A full path taken apart: its root, which ".." never climbs above, and the names below.
struct FullPathParts {
  std::wstring Root; // "\\?\C:", "\\?\UNC\server\share", "\\?\device"
  // A drive's or a share's root is a folder only with its "\" ("\\?\C:" is the volume).
  bool RootIsFolder = false;
  std::vector<std::wstring> Names;
};

// Adds the names of `path` to `parts`: "." is dropped, ".." drops the name before it if
// there is one, and every other name is kept as it is, trailing dots and spaces too.
void AddNames(std::wstring_view path, FullPathParts& parts) {
  std::size_t start = 0;
  while (start < path.size()) {
    std::size_t end = start;
    while (end < path.size() && !IsSeparator(path[end]))
      ++end;
    const std::wstring_view name = path.substr(start, end - start);
    if (name == L"..") {
      if (!parts.Names.empty()) parts.Names.pop_back();
    } else if (!name.empty() && name != L".") {
      parts.Names.emplace_back(name);
    }
    start = end + 1;
  }
}

// The name that runs from `at` to the next separator, and `at` moved past it.
std::wstring_view NextName(std::wstring_view path, std::size_t& at) {
  const std::size_t start = at;
  while (at < path.size() && !IsSeparator(path[at]))
    ++at;
  const std::wstring_view name = path.substr(start, at - start);
  if (at < path.size()) ++at;
  return name;
}

// Splits a path that does not depend on a current folder into its root (in `parts`) and
// the rest; false for one that does ("x", "\x", "C:x").
bool SplitRoot(std::wstring_view path, FullPathParts& parts, std::wstring_view& rest) {
  const bool doubleSeparator = path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]);
  if (doubleSeparator) {
    std::size_t at = 2;
    const bool device = path.size() >= 3 && (path[2] == L'.' || path[2] == L'?') &&
                        (path.size() == 3 || IsSeparator(path[3]));
    if (device) {
      // "\\?\C:\x", "\\.\C:\x", "\\?\UNC\server\share\x", "\\.\pipe\x" and the like.
      at = std::min<std::size_t>(4, path.size());
      const std::wstring_view first = NextName(path, at);
      if (first.size() == 2 && IsDriveLetter(first[0]) && first[1] == L':') {
        // "\\.\C:" alone is the volume; its root folder is "\\.\C:\".
        parts.Root = std::wstring(L"\\\\?\\") + UpperAscii(first[0]) + L':';
        parts.RootIsFolder = IsSeparator(path[at - 1]);
      } else if (first.size() == 3 && UpperAscii(first[0]) == L'U' &&
                 UpperAscii(first[1]) == L'N' && UpperAscii(first[2]) == L'C') {
        parts.Root = L"\\\\?\\UNC";
        parts.RootIsFolder = true;
        for (int i = 0; i < 2 && at < path.size(); ++i)
          parts.Root += L"\\" + std::wstring(NextName(path, at));
      } else {
        parts.Root = L"\\\\?\\" + std::wstring(first);
      }
    } else {
      // "\\server\share\x": the share is the root.
      parts.Root = L"\\\\?\\UNC";
      parts.RootIsFolder = true;
      for (int i = 0; i < 2 && at < path.size(); ++i)
        parts.Root += L"\\" + std::wstring(NextName(path, at));
    }
    rest = path.substr(at);
    return true;
  }
  if (path.size() >= 3 && IsDriveLetter(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
    parts.Root = std::wstring(L"\\\\?\\") + UpperAscii(path[0]) + L':';
    parts.RootIsFolder = true;
    rest = path.substr(3);
    return true;
  }
  return false;
}

// The drive of a full path ("C:\x", "\\?\C:\x") in upper case; 0 for none.
wchar_t DriveOf(std::wstring_view path) {
  if (StartsWithVerbatim(path)) path.remove_prefix(4);
  if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':') return UpperAscii(path[0]);
  return 0;
}

} // namespace

bool IsDeviceName(std::wstring_view name) {
  std::wstring upper;
  for (wchar_t c : name)
    upper += UpperAscii(c);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"}) {
    if (upper == device) return true;
  }
  return upper.size() == 4 &&
         (upper.compare(0, 3, L"COM") == 0 || upper.compare(0, 3, L"LPT") == 0) &&
         upper[3] >= L'1' && upper[3] <= L'9';
}

std::wstring FullPathOf(std::wstring_view name, std::wstring_view current,
                        const DriveFolderLookup& driveFolder) {
  if (StartsWithVerbatim(name) || IsDeviceName(name)) return std::wstring(name);
  FullPathParts parts;
  std::wstring_view rest;
  if (!SplitRoot(name, parts, rest)) {
    std::wstring base(current);
    rest = name;
    if (name.size() >= 2 && IsDriveLetter(name[0]) && name[1] == L':') {
      // "D:x": from the drive's current folder, which is the current folder on its drive.
      const wchar_t drive = UpperAscii(name[0]);
      rest = name.substr(2);
      if (DriveOf(current) != drive) {
        base = driveFolder ? driveFolder(drive) : std::wstring();
        if (DriveOf(base) != drive) base = std::wstring{drive, L':', L'\\'};
      }
    }
    std::wstring_view below;
    if (!SplitRoot(base, parts, below)) return std::wstring(name);     // no full current folder
    if (rest.empty() || !IsSeparator(rest[0])) AddNames(below, parts); // "\x" starts at the root
  }
  AddNames(rest, parts);
  std::wstring full = parts.Root;
  for (const std::wstring& part : parts.Names)
    full += L"\\" + part;
  // A name that ends in a separator keeps it, as does a root that is a folder.
  const bool trailing = !rest.empty() && IsSeparator(rest.back());
  if (parts.Names.empty() ? parts.RootIsFolder || trailing : trailing) full += L'\\';
  return full;
}

std::wstring LinkTargetPath(std::wstring_view link, std::wstring_view substitute, bool relative) {
  if (relative) {
    if (!substitute.empty() && IsSeparator(substitute[0])) {
      // From the root of the link's drive.
      if (link.size() >= 2 && IsDriveLetter(link[0]) && link[1] == L':')
        return std::wstring(link.substr(0, 2)) + std::wstring(substitute);
      return std::wstring(substitute);
    }
    const std::size_t cut = link.find_last_of(L"\\/:");
    const std::wstring_view folder =
        cut == std::wstring_view::npos ? std::wstring_view() : link.substr(0, cut + 1);
    return std::wstring(folder) + std::wstring(substitute);
  }
  // The system's own names of a drive's path and a share's ("\??\C:\x", "\??\UNC\s\x")
  // as they are typed; any other as a path of the device form.
  constexpr std::wstring_view System = L"\\??\\";
  if (substitute.substr(0, System.size()) != System) return std::wstring(substitute);
  const std::wstring_view rest = substitute.substr(System.size());
  if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == L':') return std::wstring(rest);
  if (rest.size() >= 4 && UpperAscii(rest[0]) == L'U' && UpperAscii(rest[1]) == L'N' &&
      UpperAscii(rest[2]) == L'C' && IsSeparator(rest[3]))
    return L"\\\\" + std::wstring(rest.substr(4));
  return L"\\\\?\\" + std::wstring(rest);
}

namespace {

// The current folder, as the system gives it.
std::wstring CurrentFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) return std::wstring();
    if (length < folder.size()) {
      folder.resize(length);
      return folder;
    }
    folder.resize(length); // the size it needs, with its terminating zero
  }
}

// The current folder of another drive, which the system keeps in the variable "=D:".
std::wstring DriveFolder(wchar_t drive) {
  const wchar_t variable[] = {L'=', drive, L':', L'\0'};
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetEnvironmentVariableW(variable, folder.data(), static_cast<DWORD>(folder.size()));
    if (length == 0) return std::wstring();
    if (length < folder.size()) {
      folder.resize(length);
      return folder;
    }
    folder.resize(length);
  }
}

// A name of the platform interface as the wide calls take it: its full path in the
// "\\?\" form (FullPathOf), so that the file a name was listed under is the file opened.
// Code is not 0 for a name that names no file: an empty one (ERROR_PATH_NOT_FOUND), one
// that is not UTF-8 (ERROR_NO_UNICODE_TRANSLATION), or one that holds a zero byte
// (ERROR_INVALID_NAME).
class FullName {
public:
  explicit FullName(std::string_view name) {
    std::u16string wide;
    if (name.empty()) {
      Code = ERROR_PATH_NOT_FOUND;
    } else if (name.find('\0') != std::string_view::npos) {
      Code = ERROR_INVALID_NAME;
    } else if (!Utf8ToUtf16(name, wide)) {
      Code = ERROR_NO_UNICODE_TRANSLATION;
    }
    if (Code != 0) return;
    const std::wstring_view typed(reinterpret_cast<const wchar_t*>(wide.data()), wide.size());
    text_ = FullPathOf(typed, CurrentFolder(), DriveFolder);
    // A device's name alone, or a path of the device form with nothing below the device
    // ("\\.\NUL", "\\.\C:", the volume itself).
    Device = IsDeviceName(typed) ||
             (StartsWithVerbatim(text_) && text_.find(L'\\', 4) == std::wstring::npos);
  }
  const wchar_t* c_str() const { return text_.c_str(); }
  const std::wstring& Text() const { return text_; }
  int Code = 0;
  bool Device = false; // names a device, not a file or folder

private:
  std::wstring text_;
};

std::string FromWide(const wchar_t* units, std::size_t count) {
  return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(units), count));
}

std::string FromWide(const wchar_t* units) {
  return FromWide(units, std::wcslen(units));
}

// The temporary file to remove when the console asks the program to end. The handler
// runs on a thread of its own, so the name is changed and read only under the lock.
CRITICAL_SECTION cleanupLock;
wchar_t cleanupPath[32768];
bool cleanupArmed = false;

BOOL WINAPI OnConsoleControl(DWORD) {
  EnterCriticalSection(&cleanupLock);
  if (cleanupArmed) {
    DeleteFileW(cleanupPath);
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

// Opens or creates a byte file; anything but a file on disk (a device, a pipe, a
// volume) is refused.
int OpenFile(const std::string& path, DWORD access, DWORD share, DWORD disposition,
             FileHandle& handle) {
  const FullName name(path);
  if (name.Code != 0) return name.Code;
  if (name.Device) return NotRegularFileCode;
  // Windows refuses to write a read-only file, and to create over a hidden or system
  // one without asking for those attributes again. Wine run by root writes the first,
  // and Wine creates over the others, so the attributes are checked here as well.
  if ((access & GENERIC_WRITE) != 0 && disposition != CREATE_NEW) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const DWORD refused =
        FILE_ATTRIBUTE_READONLY |
        (disposition == CREATE_ALWAYS ? FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM : 0);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & refused) != 0)
      return ERROR_ACCESS_DENIED;
  }
  const HANDLE file = CreateFileW(name.c_str(), access, share, nullptr, disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return LastError();
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return NotRegularFileCode;
  }
  handle = AsFileHandle(file);
  return 0;
}

// Reads and writes go in pieces a DWORD can count.
DWORD Chunk(std::size_t size) {
  constexpr std::size_t Largest = std::size_t{1} << 30;
  return static_cast<DWORD>(size < Largest ? size : Largest);
}

bool Skipped(const WIN32_FIND_DATAW& entry) {
  constexpr DWORD VolumeLabel = 0x8; // FILE_ATTRIBUTE_VOLUME in older headers
  return (entry.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN |
                                    FILE_ATTRIBUTE_SYSTEM | VolumeLabel)) != 0;
}

// Writes all bytes to a file or pipe; the system's code when that failed, else 0.
int WriteAllCode(HANDLE out, const char* data, std::size_t size) {
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return ERROR_INVALID_HANDLE;
  while (size > 0) {
    DWORD put = 0;
    if (!WriteFile(out, data, Chunk(size), &put, nullptr)) return LastError();
    if (put == 0) return ERROR_WRITE_FAULT;
    data += put;
    size -= put;
  }
  return 0;
}

bool WriteAll(HANDLE out, const char* data, std::size_t size) {
  return WriteAllCode(out, data, size) == 0;
}

// True when the last name of `path` is `device` (upper case), in any letter case.
bool LastNameIs(const std::wstring& path, std::wstring_view device) {
  const std::size_t cut = path.find_last_of(L"\\/:");
  const std::wstring_view name =
      cut == std::wstring::npos ? std::wstring_view(path) : std::wstring_view(path).substr(cut + 1);
  if (name.size() != device.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (UpperAscii(name[i]) != device[i]) return false;
  }
  return true;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& information) {
  FileIdentity id;
  id.Known = true;
  id.Device = information.dwVolumeSerialNumber;
  id.Index =
      static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
  return id;
}

// Opens what a path names without asking for access to its data, which a folder and a
// device allow as well as a file: through any link (`follow`) or the entry itself.
HANDLE OpenForInformation(const wchar_t* path, bool follow) {
  return CreateFileW(
      path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// What one look at an open path tells: a file or a folder, which one it is on disk and
// how many names it has; Missing, with no identity, when it cannot be opened (links that
// lead to each other then say so).
struct Look {
  PathInfo::Kind Type = PathInfo::Kind::Missing;
  FileIdentity Id;
  std::uint32_t Names = 0;
  bool Loop = false;
};

Look LookAt(const wchar_t* path, bool follow) {
  Look look;
  const HANDLE file = OpenForInformation(path, follow);
  if (file == INVALID_HANDLE_VALUE) {
    look.Loop = GetLastError() == ERROR_CANT_RESOLVE_FILENAME;
    return look;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(file, &information)) {
    look.Type = (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                    ? PathInfo::Kind::Folder
                    : PathInfo::Kind::File;
    look.Id = IdentityOf(information);
    look.Names = information.nNumberOfLinks;
  }
  CloseHandle(file);
  return look;
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

HANDLE StreamHandle(TextStream stream) {
  return GetStdHandle(stream == TextStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
}

bool IsNotFound(DWORD code) {
  return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
}

// True for the codes of a look at a name where nothing can be: nothing there, a name
// too long or of no file (an empty name, a zero byte, no UTF-8: FullName's codes), a
// folder that is a file.
bool NamesNothing(DWORD code) {
  return IsNotFound(code) || code == ERROR_FILENAME_EXCED_RANGE || code == ERROR_INVALID_NAME ||
         code == ERROR_BAD_PATHNAME || code == ERROR_DIRECTORY ||
         code == ERROR_NO_UNICODE_TRANSLATION;
}

// A reparse point's data, as FSCTL_GET_REPARSE_POINT gives it: its tag, then for a
// symbolic link and a junction (a mount point) where the names lie in the path buffer.
struct ReparseData {
  ULONG Tag;
  USHORT DataLength;
  USHORT Reserved;
  USHORT SubstituteOffset; // in bytes
  USHORT SubstituteLength;
  USHORT PrintOffset;
  USHORT PrintLength;
  // A symbolic link's flags come here, before its path buffer; a junction has none.
};

// The path the chain of links from `path` (a reparse point) finally leads to, as
// PathInfo's Target says: each symbolic link's or junction's target in turn, until a
// path that is no link or that does not exist; "" when the path is no link of these
// kinds, or when a loop (more links than the system follows) or a failure stops it.
std::string LinkChainEnd(const std::string& path) {
  constexpr int MostLinks = 63; // what Windows follows in one path
  std::string current = path;
  std::vector<unsigned char> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE);
  for (int hop = 0; hop <= MostLinks; ++hop) {
    const FullName name(current);
    if (name.Code != 0) return std::string();
    const HANDLE entry = OpenForInformation(name.c_str(), false);
    if (entry == INVALID_HANDLE_VALUE)
      return hop > 0 && IsNotFound(GetLastError()) ? current : std::string();
    BY_HANDLE_FILE_INFORMATION information;
    DWORD got = 0;
    const bool looked = GetFileInformationByHandle(entry, &information) != 0;
    const bool reparse =
        looked && (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    const bool read =
        reparse && DeviceIoControl(entry, FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                                   static_cast<DWORD>(buffer.size()), &got, nullptr) != 0;
    CloseHandle(entry);
    if (!looked || (reparse && !read)) return std::string();
    ReparseData data{};
    if (read && got >= sizeof data) std::memcpy(&data, buffer.data(), sizeof data);
    const bool symbolic = data.Tag == IO_REPARSE_TAG_SYMLINK;
    if (!symbolic && data.Tag != IO_REPARSE_TAG_MOUNT_POINT)
      return hop > 0 ? current : std::string(); // a file, a folder, or another kind of point
    // The path buffer follows the flags of a symbolic link.
    const std::size_t names = sizeof data + (symbolic ? sizeof(ULONG) : 0);
    const std::size_t start = names + data.SubstituteOffset;
    if (start + data.SubstituteLength > got || data.SubstituteLength == 0) return std::string();
    std::wstring substitute(data.SubstituteLength / sizeof(wchar_t), L'\0');
    std::memcpy(substitute.data(), buffer.data() + start, substitute.size() * sizeof(wchar_t));
    ULONG flags = 0;
    if (symbolic) std::memcpy(&flags, buffer.data() + sizeof data, sizeof flags);
    std::u16string from;
    Utf8ToUtf16(current, from);
    const std::wstring next = LinkTargetPath(
        std::wstring_view(reinterpret_cast<const wchar_t*>(from.data()), from.size()), substitute,
        symbolic && (flags & SYMLINK_FLAG_RELATIVE) != 0);
    current = FromWide(next.data(), next.size());
  }
  return std::string();
}

// The attributes of what `name` names: 0 with INVALID_FILE_ATTRIBUTES when there is
// nothing there, the system's code when asking failed.
int AttributesOf(const FullName& name, DWORD& attributes) {
  attributes = INVALID_FILE_ATTRIBUTES;
  if (name.Code != 0) return name.Code;
  attributes = GetFileAttributesW(name.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES && !IsNotFound(GetLastError())) return LastError();
  return 0;
}

PathInfo InfoOf(DWORD attributes) {
  PathInfo info;
  info.Type =
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathInfo::Kind::Folder : PathInfo::Kind::File;
  info.Link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  info.Hidden = (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  info.System = (attributes & FILE_ATTRIBUTE_SYSTEM) != 0;
  return info;
}

// What goes before a name in `folder`: the folder and a separator ("" for the current one).
std::string FolderPrefix(const std::string& folder) {
  if (folder.empty()) return folder;
  const char last = folder.back();
  return last == '\\' || last == '/' || last == ':' ? folder : folder + '\\';
}

class Win32Platform final : public Platform {
public:
  Win32Platform() {
    // No dialog boxes for a missing disk or a failed open: a failure is a code.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    InitializeCriticalSection(&cleanupLock);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
  }

  bool ConsoleIsTerminal() override { return IsConsole(GetStdHandle(STD_OUTPUT_HANDLE)); }

  bool ConsoleWrite(const char* data, std::size_t size) override {
    return WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), data, size);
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
    std::vector<wchar_t> path(MAX_PATH + 1);
    for (;;) {
      const DWORD length =
          GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
      if (length == 0) return std::string();
      if (length < path.size() || path.size() >= 32768) return FromWide(path.data(), length);
      path.resize(path.size() * 2); // cut short: try again with room to spare
    }
  }

  std::string FirstArgument() override {
    return FirstCommandLineArgument(GetCommandLineA(), SystemCharLength);
  }

  std::vector<std::string> Arguments() override {
    return SplitCommandLine(FromWide(GetCommandLineW()));
  }

  // On a console the text goes as UTF-16, which shows every character whatever the
  // console's code page; a file or a pipe gets the UTF-8 bytes. A console write converts
  // its own bytes alone, so callers write whole characters. A program started without
  // the stream (no handle at all) writes its text nowhere, as on POSIX, where a stream
  // closed at the start is the null device.
  int TextWrite(TextStream stream, const char* data, std::size_t size) override {
    const HANDLE out = StreamHandle(stream);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return 0;
    if (!IsConsole(out)) return WriteAllCode(out, data, size);
    std::u16string wide;
    Utf8ToUtf16(std::string_view(data, size), wide);
    const auto* units = reinterpret_cast<const wchar_t*>(wide.data());
    std::size_t left = wide.size();
    while (left > 0) {
      constexpr std::size_t Most = 8192; // what every console takes in one write
      std::size_t count = std::min(left, Most);
      if (count < left && count > 1 && IS_HIGH_SURROGATE(units[count - 1])) --count;
      DWORD put = 0;
      if (!WriteConsoleW(out, units, static_cast<DWORD>(count), &put, nullptr)) return LastError();
      if (put == 0) return ERROR_WRITE_FAULT;
      units += put;
      left -= put;
    }
    return 0;
  }

  // Windows says "the pipe is being closed" (ERROR_NO_DATA) when the reader has gone,
  // or ERROR_BROKEN_PIPE; Wine turns the EPIPE of the pipe beneath into "no process is on
  // the other end of the pipe" (ERROR_PIPE_NOT_CONNECTED).
  bool IsBrokenPipe(int code) override {
    return code == ERROR_BROKEN_PIPE || code == ERROR_NO_DATA || code == ERROR_PIPE_NOT_CONNECTED;
  }

  bool TextIsTerminal(TextStream stream) override { return IsConsole(StreamHandle(stream)); }

  bool StdinIsTerminal() override { return IsConsole(GetStdHandle(STD_INPUT_HANDLE)); }

  // A console that a command prompt or another program shares holds more processes.
  bool ConsoleOfItsOwn() override {
    DWORD processes[2];
    return GetConsoleProcessList(processes, 2) == 1;
  }

  std::string ErrorText(int code) override {
    if (code == NotRegularFileCode) return "not a regular file";
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length != 0 ? FromWide(buffer, length) : std::string();
    if (buffer != nullptr) LocalFree(buffer);
    const auto trim = [&text] {
      while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' ||
                               text.back() == '\t'))
        text.pop_back();
    };
    trim();
    if (!text.empty() && text.back() == '.') text.pop_back();
    trim();
    return text.empty() ? "error " + std::to_string(code) : text;
  }

  std::string DocumentsFolder() override {
    wchar_t* path = nullptr;
    std::string folder;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &path)) && path != nullptr)
      folder = FromWide(path);
    CoTaskMemFree(path);
    return folder;
  }

  // What the ANSI calls (FindFirstFileA) give for the name: the code page of the file
  // functions, ANSI unless a program asked for OEM.
  std::string LogName(const std::string& name) override {
    return LogNameIn(AreFileApisANSI() ? CP_ACP : CP_OEMCP, name);
  }

  // The entry's attributes, and its identity from a look at the entry itself; for a
  // link, what it leads to from a look through it. A device has no attributes: it is
  // Other where it opens.
  int PathQuery(const std::string& path, PathInfo& info) override {
    info = PathInfo{};
    const FullName name(path);
    if (name.Code != 0) return name.Code;
    if (name.Device) {
      const HANDLE device = OpenForInformation(name.c_str(), true);
      if (device == INVALID_HANDLE_VALUE) {
        if (IsNotFound(GetLastError())) return 0;
      } else {
        CloseHandle(device);
      }
      info.Type = PathInfo::Kind::Other; // there, or there but refusing to be looked at
      return 0;
    }
    DWORD attributes = 0;
    if (int code = AttributesOf(name, attributes); code != 0) return code;
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    info = InfoOf(attributes);
    const Look entry = LookAt(name.c_str(), false);
    info.EntryId = entry.Id;
    info.Names = entry.Names;
    if (!info.Link) {
      info.Id = info.EntryId;
      return 0;
    }
    const Look target = LookAt(name.c_str(), true);
    info.Type = target.Type;
    info.Id = target.Id;
    info.Names = target.Names;
    info.LinkLoop = target.Loop;
    info.Target = LinkChainEnd(path);
    return 0;
  }

  int FolderEach(const std::string& folder,
                 const std::function<void(const FolderEntry&)>& each) override {
    // The pattern's full path, the folder's with "\\*": a folder named like a device
    // ("con") is listed as any other.
    const FullName pattern(FolderPrefix(folder) + "*");
    if (pattern.Code != 0) return pattern.Code;
    const std::wstring where = pattern.Text().substr(0, pattern.Text().size() - 1);
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
      const DWORD code = GetLastError();
      // A root folder has no "." and "..": an empty one has no entry at all.
      return code == ERROR_FILE_NOT_FOUND ? 0 : LastError();
    }
    do {
      const std::wstring_view entryName(entry.cFileName);
      if (entryName == L"." || entryName == L"..") continue;
      FolderEntry item;
      item.Name = FromWide(entry.cFileName);
      item.Info = InfoOf(entry.dwFileAttributes);
      if (item.Info.Link) item.Info.Type = LookAt((where + entry.cFileName).c_str(), true).Type;
      each(item);
    } while (FindNextFileW(search, &entry));
    const DWORD code = GetLastError();
    FindClose(search);
    return code == ERROR_NO_MORE_FILES ? 0 : static_cast<int>(code != 0 ? code : ERROR_GEN_FAILURE);
  }

  int FolderMake(const std::string& path) override {
    const FullName name(path);
    if (name.Code != 0) return name.Code;
    if (CreateDirectoryW(name.c_str(), nullptr)) return 0;
    const int code = LastError();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (code == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
      return 0;
    return code;
  }

  // Upper case as the file systems compare names, unit by unit, whatever the locale (the
  // mapping's file-system rules, not the linguistic ones). A name that is not UTF-8
  // names no file and stays as it is.
  std::string NameKey(const std::string& name) override {
    std::u16string wide;
    if (!Utf8ToUtf16(name, wide) || wide.empty()) return name;
    std::u16string upper(wide.size(), u'\0');
    const int done = LCMapStringEx(
        LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, reinterpret_cast<const wchar_t*>(wide.data()),
        static_cast<int>(wide.size()), reinterpret_cast<wchar_t*>(upper.data()),
        static_cast<int>(upper.size()), nullptr, nullptr, 0);
    if (done != static_cast<int>(wide.size())) return name;
    return Utf16ToUtf8(upper);
  }

  // The volume and the file's index name a file whatever path leads to it.
  bool SameFile(const std::string& first, const std::string& second) override {
    const FullName a(first), b(second);
    return a.Code == 0 && b.Code == 0 && LookAt(a.c_str(), true).Id == LookAt(b.c_str(), true).Id;
  }

  int FileOpenRead(const std::string& name, FileHandle& handle) override {
    return OpenFile(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, handle);
  }

  int FileCreate(const std::string& name, FileHandle& handle) override {
    return OpenFile(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    CREATE_ALWAYS, handle);
  }

  // The name starts with a dot and ends in ".tmp", so the folder search never takes it.
  // It may be deleted while open, which the interrupt handler relies on.
  int FileCreateTemp(const std::string& folder, std::string& name, FileHandle& handle) override {
    const std::string stem =
        FolderPrefix(folder) + ".swfpull-" + std::to_string(GetCurrentProcessId()) + "-";
    int code = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = stem + std::to_string(++tempCounter_) + ".tmp";
      code = OpenFile(candidate, GENERIC_READ | GENERIC_WRITE | DELETE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_NEW, handle);
      if (code == 0) {
        name = candidate;
        // Marked for deletion while open, so that it goes with the process whatever ends
        // it (Task Manager included); FileClose takes the mark off for the rename. The
        // console handler removes it too, where the mark cannot be set.
        if (SetDeletePending(handle, true)) pendingTemps_.push_back(handle);
        SetInterruptCleanup(candidate);
        return 0;
      }
      // A directory of that name is refused as "access denied": try the next name too.
      const bool taken =
          code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS ||
          (code == ERROR_ACCESS_DENIED &&
           GetFileAttributesW(FullName(candidate).c_str()) != INVALID_FILE_ATTRIBUTES);
      if (!taken) return code;
    }
    return code;
  }

  // The mark for deletion comes off as the file is closed (FileClose), and the file is
  // moved over the target as any file is (FileReplace).
  int FileCommitTemp(FileHandle handle, const std::string& name,
                     const std::string& target) override {
    if (int code = FileClose(handle); code != 0) return code;
    return FileReplace(name, target);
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
    const auto pending = std::find(pendingTemps_.begin(), pendingTemps_.end(), handle);
    if (pending != pendingTemps_.end()) {
      pendingTemps_.erase(pending);
      SetDeletePending(handle, false);
    }
    return CloseHandle(AsHandle(handle)) ? 0 : LastError();
  }

  CopyResult FileCopy(FileHandle input, std::int64_t from, FileHandle output,
                      std::int64_t limit) override {
    return CopyByBlocks(*this, {input, from, output, limit, std::size_t{1} << 20, ERROR_DISK_FULL, 0});
  }

  int FileIdentify(FileHandle handle, FileIdentity& id) override {
    BY_HANDLE_FILE_INFORMATION information;
    if (!GetFileInformationByHandle(AsHandle(handle), &information)) return LastError();
    id = IdentityOf(information);
    return 0;
  }

  int FileDelete(const std::string& name) override {
    const FullName wide(name);
    if (wide.Code != 0) return wide.Code;
    return DeleteFileW(wide.c_str()) ? 0 : LastError();
  }

  // A directory cannot be replaced by a file, and a create over a read-only, hidden or
  // system file fails: such a file is left alone. Where nothing can be (a name too long,
  // a folder that is a file) there is nothing to keep.
  int FileCheckReplaceable(const std::string& name, ReplacedFile& replaced) override {
    replaced = ReplacedFile{};
    DWORD attributes = 0;
    if (int code = AttributesOf(FullName(name), attributes); code != 0)
      return NamesNothing(static_cast<DWORD>(code)) ? 0 : code;
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                      FILE_ATTRIBUTE_SYSTEM))
      return ERROR_ACCESS_DENIED;
    return 0;
  }

  // Write-only and shared for reading, as the folder run's report is; created when it
  // is not there, never emptied here. A device's name opens the device: "CON" the
  // console's screen, which must be opened for reading too to be known for a console. A
  // read-only file is refused, as Windows refuses to write one (Wine run by root would).
  int FileOpenWrite(const std::string& name, FileHandle& handle, WrittenKind& kind) override {
    kind = WrittenKind::Other;
    const FullName full(name);
    if (full.Code != 0) return full.Code;
    HANDLE file = INVALID_HANDLE_VALUE;
    if (full.Device) {
      const bool console = LastNameIs(full.Text(), L"CON");
      file = CreateFileW(console ? L"CONOUT$" : full.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    } else {
      const DWORD attributes = GetFileAttributesW(full.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
          (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return ERROR_ACCESS_DENIED;
      file = CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file == INVALID_HANDLE_VALUE) return LastError();
    // A volume ("\\.\C:") is a disk too, but no file.
    const DWORD type = GetFileType(file);
    if (type == FILE_TYPE_DISK && !full.Device) {
      kind = WrittenKind::Regular;
    } else if (type == FILE_TYPE_CHAR && IsConsole(file)) {
      kind = WrittenKind::Terminal;
    } else if (type == FILE_TYPE_CHAR && full.Device && LastNameIs(full.Text(), L"NUL")) {
      kind = WrittenKind::Null;
    }
    if (kind == WrittenKind::Other) {
      CloseHandle(file);
      return 0;
    }
    handle = AsFileHandle(file);
    return 0;
  }

  // The end of the file moves to its start; the position to write at stays where it
  // was, as ftruncate leaves it on POSIX.
  int FileTruncate(FileHandle handle) override {
    FILE_END_OF_FILE_INFO end{};
    return SetFileInformationByHandle(AsHandle(handle), FileEndOfFileInfo, &end, sizeof end)
               ? 0
               : LastError();
  }

  // Windows refuses a new file in a folder the user may not write and on a write-protected
  // medium; under Wine a read-only medium refuses it as access denied.
  bool IsFolderReadOnly(int code) override {
    return code == ERROR_ACCESS_DENIED || code == ERROR_WRITE_PROTECT ||
           code == ERROR_NETWORK_ACCESS_DENIED;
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
    const FullName source(from), target(to);
    if (source.Code != 0) return source.Code;
    if (target.Code != 0) return target.Code;
    for (int attempt = 1;; ++attempt) {
      if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
      const int code = LastError();
      if ((code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) ||
          attempt == ReplaceAttempts)
        return code;
      Sleep(ReplacePause);
    }
  }

  // Shared for reading only: a second run in the same folder is refused with a
  // sharing violation and leaves the first one's report alone. The entry itself is
  // opened (or made), never what a link leads to, and is emptied only once it is known
  // for a plain file: a reparse point (a symbolic link, a junction) is refused, and so is
  // a read-only, hidden or system file, as a create over it would be.
  int ReportCreate(const std::string& name, FileHandle& handle) override {
    const FullName full(name);
    if (full.Code != 0) return full.Code;
    if (full.Device) return NotRegularFileCode;
    const HANDLE file =
        CreateFileW(full.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) return LastError();
    BY_HANDLE_FILE_INFORMATION information;
    FILE_END_OF_FILE_INFO end{};
    int code = 0;
    if (GetFileType(file) != FILE_TYPE_DISK) {
      code = NotRegularFileCode;
    } else if (!GetFileInformationByHandle(file, &information)) {
      code = LastError();
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      code = ERROR_CANT_ACCESS_FILE;
    } else if ((information.dwFileAttributes &
                (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) != 0) {
      code = ERROR_ACCESS_DENIED;
    } else if (!SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end)) {
      code = LastError();
    }
    if (code != 0) {
      CloseHandle(file);
      return code;
    }
    handle = AsFileHandle(file);
    return 0;
  }

  // Entries come in the order the system gives them, under their true names.
  bool FolderFirst(const std::string& pattern, std::string& name) override {
    FolderClose();
    const FullName wide(pattern);
    if (wide.Code != 0) return false;
    WIN32_FIND_DATAW entry;
    search_ = FindFirstFileW(wide.c_str(), &entry);
    if (search_ == INVALID_HANDLE_VALUE) return false;
    if (!Skipped(entry)) {
      name = FromWide(entry.cFileName);
      return true;
    }
    return FolderNext(name);
  }

  bool FolderNext(std::string& name) override {
    if (search_ == INVALID_HANDLE_VALUE) return false;
    WIN32_FIND_DATAW entry;
    while (FindNextFileW(search_, &entry)) {
      if (!Skipped(entry)) {
        name = FromWide(entry.cFileName);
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
    const FullName wide(name);
    const std::size_t size = wide.Text().size() + 1;
    EnterCriticalSection(&cleanupLock);
    cleanupArmed = false;
    if (!name.empty() && wide.Code == 0 && size <= std::size(cleanupPath)) {
      CopyMemory(cleanupPath, wide.c_str(), size * sizeof(wchar_t));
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

  std::vector<FileHandle> pendingTemps_; // the temporary files marked for deletion
  unsigned tempCounter_ = 0;
  HANDLE search_ = INVALID_HANDLE_VALUE;
};

} // namespace

Platform& NativePlatform(int, char**) {
  static Win32Platform platform;
  return platform;
}

namespace {

// A hash's state: the system's hash object, or none when the system failed.
struct HashState {
  BCRYPT_HASH_HANDLE Hash = nullptr;
  bool Failed = false;
};

HashState& StateOf(unsigned char* state) {
  return *reinterpret_cast<HashState*>(state);
}

// The system's SHA-256 provider, opened once for every hash of the process.
BCRYPT_ALG_HANDLE Sha256Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0)))
      opened = nullptr;
    return opened;
  }();
  return provider;
}

} // namespace

// The hash object's memory is the system's own (no buffer given), so the hash needs none
// of its own.
Sha256::Sha256() {
  static_assert(sizeof(HashState) <= sizeof state_ && alignof(HashState) <= alignof(Sha256),
                "Sha256 holds the hash's state");
  HashState& state = *new (state_) HashState;
  const BCRYPT_ALG_HANDLE provider = Sha256Provider();
  state.Failed =
      provider == nullptr ||
      !BCRYPT_SUCCESS(BCryptCreateHash(provider, &state.Hash, nullptr, 0, nullptr, 0, 0));
}

Sha256::~Sha256() {
  HashState& state = StateOf(state_);
  if (state.Hash != nullptr) BCryptDestroyHash(state.Hash);
}

void Sha256::Update(const void* data, std::size_t size) {
  HashState& state = StateOf(state_);
  if (ended_ || state.Failed) return;
  auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data)); // BCrypt only reads them
  while (size > 0) {
    const ULONG piece = static_cast<ULONG>(std::min<std::size_t>(size, ULONG{1} << 30));
    if (!BCRYPT_SUCCESS(BCryptHashData(state.Hash, bytes, piece, 0))) {
      state.Failed = true;
      return;
    }
    bytes += piece;
    size -= piece;
  }
}

std::string Sha256::HexDigest() {
  HashState& state = StateOf(state_);
  if (ended_) return digest_;
  ended_ = true;
  UCHAR digest[32];
  if (state.Failed || !BCRYPT_SUCCESS(BCryptFinishHash(state.Hash, digest, sizeof digest, 0)))
    return digest_;
  static const char Hex[] = "0123456789abcdef";
  for (const UCHAR byte : digest) {
    digest_ += Hex[byte >> 4];
    digest_ += Hex[byte & 15];
  }
  return digest_;
}
