// The POSIX stand-in for the Windows services the program was written for.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sha2.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "hash.h"
#include "posix.h"

namespace {

bool unnamedTemporaryFiles = true;

// The temporary file to remove when a signal ends the program. Written only with the
// signals blocked, read only by the handler.
char cleanupPath[4096];
volatile std::sig_atomic_t cleanupArmed = 0;
const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

extern "C" void OnTerminatingSignal(int signal) {
  if (cleanupArmed) unlink(cleanupPath);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Holds back the cleanup signals for a scope; one that arrives meanwhile is handled
// when the scope ends.
class CleanupSignalsHeld {
public:
  CleanupSignalsHeld() {
    sigset_t block;
    sigemptyset(&block);
    for (int sig : CleanupSignals)
      sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &previous_);
  }
  ~CleanupSignalsHeld() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  CleanupSignalsHeld(const CleanupSignalsHeld&) = delete;
  CleanupSignalsHeld& operator=(const CleanupSignalsHeld&) = delete;

private:
  sigset_t previous_;
};

int LastError() {
  return errno != 0 ? errno : EIO;
}

// What goes before a name in the folder of `path`: the path up to its last "/", that
// included ("" for a name in the current folder).
std::string FolderPartOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// What the symbolic link `path` holds, or "" when it cannot be read.
std::string ReadLink(const std::string& path, std::size_t sizeHint) {
  std::string target(sizeHint + 1, '\0');
  for (;;) {
    const ssize_t length = readlink(path.c_str(), target.data(), target.size());
    if (length < 0) return std::string();
    if (static_cast<std::size_t>(length) < target.size()) {
      target.resize(static_cast<std::size_t>(length));
      return target;
    }
    target.resize(target.size() * 2); // it grew since it was looked at
  }
}

// The path that the chain of links from `path` (a link) ends at, each relative target
// taken from its link's folder as text, so that the system resolves it as it would; ""
// for a loop (as many links as the system follows) or a link that cannot be read.
std::string LinkChainEnd(const std::string& path) {
  constexpr int MostLinks = 40; // what Linux follows before it says ELOOP
  std::string current = path;
  for (int hop = 0; hop <= MostLinks; ++hop) {
    struct stat status;
    if (lstat(current.c_str(), &status) != 0) {
      // Nothing there (or below a file): the chain ends at a path that does not exist.
      return hop > 0 && (errno == ENOENT || errno == ENOTDIR) ? current : std::string();
    }
    if (!S_ISLNK(status.st_mode)) return hop > 0 ? current : std::string();
    const std::string target = ReadLink(current, static_cast<std::size_t>(status.st_size));
    if (target.empty()) return std::string();
    current = target[0] == '/' ? target : FolderPartOf(current) + target;
  }
  return std::string();
}

// True when `name` matches `pattern`, a "*" and a tail ("*.exe") that the name ends
// with in any letter case (of the letters A to Z), as the Windows folder search matches.
bool MatchesPattern(const char* name, const std::string& pattern) {
  const std::size_t length = std::strlen(name);
  if (pattern.empty() || pattern[0] != '*') return pattern == name;
  const std::size_t tail = pattern.size() - 1;
  if (length < tail) return false;
  const char* end = name + length - tail;
  for (std::size_t i = 0; i < tail; ++i) {
    char a = end[i], b = pattern[1 + i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// A plain file, or a link that leads to one or to nothing (opening it then fails, as
// opening a file that vanished does). Directories, FIFOs, sockets and devices are not.
// The entry's type from the folder listing answers for a plain file without a call.
bool IsFileEntry(const dirent* entry) {
  if (entry->d_type == DT_REG) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  const char* name = entry->d_name;
  struct stat info;
  if (lstat(name, &info) != 0) return false;
  if (S_ISREG(info.st_mode)) return true;
  if (!S_ISLNK(info.st_mode)) return false;
  if (stat(name, &info) != 0) return true;
  return S_ISREG(info.st_mode);
}

// Opens without blocking on a FIFO and accepts only a regular file.
int OpenRegular(const char* name, int flags, FileHandle& handle) {
  const int fd = open(name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) return LastError();
  struct stat info;
  int code = 0;
  if (fstat(fd, &info) != 0) {
    code = LastError();
  } else if (S_ISDIR(info.st_mode)) {
    code = EISDIR;
  } else if (!S_ISREG(info.st_mode)) {
    code = NotRegularFileCode;
  } else if (fcntl(fd, F_SETFL, flags) != 0) { // `flags` holds no status flag: clears O_NONBLOCK
    code = LastError();
  }
  if (code != 0) {
    close(fd);
    return code;
  }
  handle = fd;
  return 0;
}

class PosixPlatform final : public Platform {
public:
  PosixPlatform(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
      arguments_.emplace_back(argv[i]);
    for (int i = 1; i < argc; ++i) {
      if (argv[i][0] != '\0') {
        firstArgument_ = argv[i];
        break;
      }
    }
    if (argc > 0) argv0_ = argv[0];
    euid_ = geteuid();
    egid_ = getegid();
    // A closed standard stream would otherwise lend its number to the report.
    for (int fd = 0; fd <= 2; ++fd) {
      if (fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
          dup2(null, fd);
          close(null);
        }
      }
    }
    // A closed console and a file-size limit are failed writes, not the end of the run.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    for (int sig : CleanupSignals) {
      struct sigaction action {};
      action.sa_handler = OnTerminatingSignal;
      sigemptyset(&action.sa_mask);
      for (int other : CleanupSignals)
        sigaddset(&action.sa_mask, other);
      sigaction(sig, &action, nullptr);
    }
  }

  bool ConsoleIsTerminal() override { return isatty(STDOUT_FILENO) == 1; }

  bool ConsoleWrite(const char* data, std::size_t size) override {
    return WriteAll(STDOUT_FILENO, data, size);
  }

  int StdinReadByte() override {
    unsigned char byte = 0;
    for (;;) {
      const ssize_t done = read(STDIN_FILENO, &byte, 1);
      if (done == 1) return byte;
      if (done < 0 && errno == EINTR) continue;
      return -1;
    }
  }

  std::uint32_t TickCount() override {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
  }

  std::string OwnPath() override {
    std::vector<char> path(4096);
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length > 0 && static_cast<std::size_t>(length) < path.size())
      return std::string(path.data(), static_cast<std::size_t>(length));
    return argv0_;
  }

  std::string FirstArgument() override { return firstArgument_; }

  std::vector<std::string> Arguments() override { return arguments_; }

  int TextWrite(TextStream stream, const char* data, std::size_t size) override {
    const int fd = stream == TextStream::Output ? STDOUT_FILENO : STDERR_FILENO;
    while (size > 0) {
      const ssize_t done = write(fd, data, size);
      if (done < 0 && errno == EINTR) continue;
      if (done < 0) return LastError();
      if (done == 0) return EIO;
      data += done;
      size -= static_cast<std::size_t>(done);
    }
    return 0;
  }

  bool IsBrokenPipe(int code) override { return code == EPIPE; }

  bool TextIsTerminal(TextStream stream) override {
    return isatty(stream == TextStream::Output ? STDOUT_FILENO : STDERR_FILENO) == 1;
  }

  bool StdinIsTerminal() override { return isatty(STDIN_FILENO) == 1; }

  bool ConsoleOfItsOwn() override { return false; }

  std::string ErrorText(int code) override {
    if (code == NotRegularFileCode) return "not a regular file";
    return std::strerror(code);
  }

  std::string DocumentsFolder() override { return std::string(); }

  std::string LogName(const std::string& name) override { return name; }

  int FileOpenRead(const std::string& name, FileHandle& handle) override {
    return OpenRegular(name.c_str(), O_RDONLY, handle);
  }

  int FileCreate(const std::string& name, FileHandle& handle) override {
    const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) return LastError();
    handle = fd;
    return 0;
  }

  // Where the file system can, the file has no name until it is committed: nothing of it
  // is left, whatever ends the program. Elsewhere it is named for removal on interruption
  // before any signal can end the program, so not even an interruption right after its
  // creation leaves it behind.
  int FileCreateTemp(const std::string& folder, std::string& name, FileHandle& handle) override {
#if defined(O_TMPFILE)
    if (unnamedTemporaryFiles) {
      const int fd = open(folder.empty() ? "." : folder.c_str(),
                          O_TMPFILE | O_RDWR | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd >= 0) {
        name.clear();
        handle = fd;
        return 0;
      }
      // A file system that makes no unnamed file says so in one of these ways (a system
      // without O_TMPFILE takes the folder as a directory to open for writing).
      if (errno != EOPNOTSUPP && errno != ENOTSUP && errno != EISDIR && errno != EINVAL)
        return LastError();
    }
#endif
    const CleanupSignalsHeld held;
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = FreshTempName(folder);
      const int fd = open(candidate.c_str(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
      if (fd >= 0) {
        name = candidate;
        handle = fd;
        ArmCleanup(candidate); // the signals are held already
        return 0;
      }
      if (errno != EEXIST) return LastError();
    }
    return EEXIST;
  }

  // An unnamed file, whole now, takes the target's name at once where nothing stands
  // there (and loses it again should closing it fail). Where something does, it gets a
  // fresh name in the target's folder, for removal on interruption, only now; it is
  // closed, so that a failure to write it shows, then moved over the target. The name is
  // removed again on any failure.
  int FileCommitTemp(FileHandle handle, const std::string& name,
                     const std::string& target) override {
    const int fd = static_cast<int>(handle);
    std::string path = name;
    if (name.empty() && LinkAt(fd, target) == 0) {
      if (close(fd) != 0 && errno != EINTR) {
        const int code = LastError();
        unlink(target.c_str());
        return code;
      }
      return 0;
    }
    if (name.empty()) {
      if (int code = LinkUnnamed(fd, FolderPartOf(target), path); code != 0) {
        close(fd);
        return code;
      }
    }
    int code = 0;
    if (close(fd) != 0 && errno != EINTR) {
      code = LastError();
    } else if (rename(path.c_str(), target.c_str()) != 0) {
      code = LastError();
    }
    if (name.empty()) {
      if (code != 0) unlink(path.c_str());
      cleanupArmed = 0;
    }
    return code;
  }

  int FileReadAt(FileHandle handle, std::int64_t offset, void* buffer, std::size_t size,
                 std::size_t& done) override {
    if (offset < 0) return EINVAL;
    for (;;) {
      const ssize_t got = pread(static_cast<int>(handle), buffer, size, static_cast<off_t>(offset));
      if (got >= 0) {
        done = static_cast<std::size_t>(got);
        return 0;
      }
      if (errno != EINTR) return LastError();
    }
  }

  int FileWrite(FileHandle handle, const void* buffer, std::size_t size,
                std::size_t& done) override {
    for (;;) {
      const ssize_t put = write(static_cast<int>(handle), buffer, size);
      if (put >= 0) {
        done = static_cast<std::size_t>(put);
        return 0;
      }
      if (errno != EINTR) return LastError();
    }
  }

  int FileSize(FileHandle handle, std::int64_t& size) override {
    struct stat info;
    if (fstat(static_cast<int>(handle), &info) != 0) return LastError();
    size = info.st_size;
    return 0;
  }

  int FileClose(FileHandle handle) override {
    if (close(static_cast<int>(handle)) != 0 && errno != EINTR) return LastError();
    return 0;
  }

  CopyResult FileCopy(FileHandle input, std::int64_t from, FileHandle output,
                      std::int64_t limit) override {
    std::int64_t copied = 0;
#if defined(__linux__)
    // In the kernel while it can; whatever it cannot do goes on below from where it got
    // to: the input's offset it advanced, the output's position.
    const int in = static_cast<int>(input);
    const int out = static_cast<int>(output);
    for (;;) {
      std::size_t want = std::size_t{1} << 30;
      if (limit >= 0) {
        if (copied >= limit) return CopyResult{0, copied, false};
        want = static_cast<std::size_t>(std::min<std::int64_t>(limit - copied, want));
      }
      loff_t at = from + copied;
      const ssize_t moved = copy_file_range(in, &at, out, nullptr, want, 0);
      if (moved > 0) {
        copied += moved;
        continue;
      }
      if (moved == 0) return CopyResult{0, copied, false};
      if (errno == EINTR) continue;
      // What only the output can cause is the output's; for any other failure (an I/O
      // error may be either's) the copy goes on by reads and writes, which tell.
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)
        return CopyResult{LastError(), copied, false};
      break;
    }
#endif
    return CopyByBlocks(*this, {input, from, output, limit, std::size_t{1} << 20, ENOSPC, copied});
  }

  int FileIdentify(FileHandle handle, FileIdentity& id) override {
    struct stat status;
    if (fstat(static_cast<int>(handle), &status) != 0) return LastError();
    id = IdentityOf(status);
    return 0;
  }

  int FileDelete(const std::string& name) override {
    return unlink(name.c_str()) == 0 ? 0 : LastError();
  }

  // A create over the file would have opened it (through a link, its target) for
  // writing: what the running user may not write is left alone. Root may write a
  // read-only file, so it still replaces one. Nothing is opened, so a FIFO or a device
  // of that name is not disturbed. Where nothing can be (nothing there, a link to nothing,
  // a name too long, a folder that is a file), there is nothing to keep.
  int FileCheckReplaceable(const std::string& name, ReplacedFile& replaced) override {
    replaced = ReplacedFile{};
    const auto nothingThere = [] {
      return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG;
    };
    // access() and not faccessat(), which the C library may take to a newer system call
    // that some sandboxes refuse outright.
    if (access(name.c_str(), W_OK) != 0) return nothingThere() ? 0 : LastError();
    struct stat info;
    if (lstat(name.c_str(), &info) != 0) return nothingThere() ? 0 : LastError();
    if (S_ISDIR(info.st_mode)) return EISDIR;
    // A link, a FIFO and the like hand nothing on: the new file is a plain new one.
    if (S_ISREG(info.st_mode)) {
      replaced.Exists = true;
      replaced.Mode = info.st_mode & 0777;
      replaced.Owner = info.st_uid;
      replaced.Group = info.st_gid;
    }
    return 0;
  }

  // The new file takes the old one's owner and group where this process may give them
  // (root may give a file to anyone, others only to a group of their own; where that
  // is refused the file stays the running user's, as any file they write), and then its
  // permission bits, which changing the owner may have cleared. Without those bits it
  // does not replace the old file at all.
  int FileKeepAttributes(FileHandle handle, const ReplacedFile& replaced) override {
    if (!replaced.Exists) return 0;
    const int fd = static_cast<int>(handle);
    if ((euid_ == 0 && replaced.Owner != 0) || replaced.Group != egid_) {
      const uid_t owner = euid_ == 0 ? replaced.Owner : static_cast<uid_t>(-1);
      if (fchown(fd, owner, replaced.Group) != 0) {
        // refused: the file stays the running user's
      }
    }
    return fchmod(fd, replaced.Mode) == 0 ? 0 : LastError();
  }

  // A new file cannot be made in a folder of a read-only medium (EROFS), nor in one the
  // running user may not write (EACCES, or EPERM where a file system says so).
  bool IsFolderReadOnly(int code) override {
    return code == EROFS || code == EACCES || code == EPERM;
  }

  int FileReplace(const std::string& from, const std::string& to) override {
    return rename(from.c_str(), to.c_str()) == 0 ? 0 : LastError();
  }

  // Without O_NONBLOCK, opening a FIFO for writing waits for a reader, and with it the
  // open fails (ENXIO) when there is none: either way, a FIFO is no file to write to.
  int FileOpenWrite(const std::string& name, FileHandle& handle, WrittenKind& kind) override {
    kind = WrittenKind::Other;
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) {
      const int code = LastError();
      struct stat info;
      if (code == ENXIO && stat(name.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) return 0;
      return code;
    }
    struct stat info, null;
    if (fstat(fd, &info) != 0) {
      const int code = LastError();
      close(fd);
      return code;
    }
    if (S_ISREG(info.st_mode)) {
      kind = WrittenKind::Regular;
    } else if (S_ISCHR(info.st_mode) && stat("/dev/null", &null) == 0 &&
               info.st_rdev == null.st_rdev) {
      kind = WrittenKind::Null;
    } else if (isatty(fd) == 1) {
      kind = WrittenKind::Terminal;
    }
    if (kind == WrittenKind::Other) {
      close(fd);
      return 0;
    }
    if (fcntl(fd, F_SETFL, O_WRONLY) != 0) { // blocking writes from here on
      const int code = LastError();
      close(fd);
      return code;
    }
    handle = fd;
    return 0;
  }

  int FileTruncate(FileHandle handle) override {
    return ftruncate(static_cast<int>(handle), 0) == 0 ? 0 : LastError();
  }

  int PathQuery(const std::string& path, PathInfo& info) override {
    info = PathInfo{};
    struct stat status;
    if (lstat(path.c_str(), &status) != 0) {
      info.LinkLoop = errno == ELOOP; // a loop in the folders that lead to it
      return errno == ENOENT || errno == ENOTDIR || errno == ELOOP ? 0 : LastError();
    }
    const char* base = std::strrchr(path.c_str(), '/');
    info.Hidden = (base != nullptr ? base + 1 : path.c_str())[0] == '.';
    info.EntryId = IdentityOf(status);
    if (S_ISLNK(status.st_mode)) {
      info.Link = true;
      info.Target = LinkChainEnd(path);
      if (stat(path.c_str(), &status) != 0) { // leads nowhere, or round in a loop: Missing
        info.LinkLoop = errno == ELOOP;
        return 0;
      }
    }
    info.Type = KindOf(status.st_mode);
    info.Id = IdentityOf(status);
    info.Names = static_cast<std::uint32_t>(status.st_nlink);
    return 0;
  }

  // The entry's type from the listing answers without a call, but for links and for
  // file systems that do not give it.
  int FolderEach(const std::string& folder,
                 const std::function<void(const FolderEntry&)>& each) override {
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) return LastError();
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    errno = 0;
    while (const dirent* entry = readdir(listing)) {
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      FolderEntry item;
      item.Name = name;
      item.Info.Hidden = name[0] == '.';
      if (entry->d_type == DT_REG) {
        item.Info.Type = PathInfo::Kind::File;
      } else if (entry->d_type == DT_DIR) {
        item.Info.Type = PathInfo::Kind::Folder;
      } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
        PathQuery(prefix + name, item.Info);
        item.Info.Hidden = name[0] == '.';
      } else {
        item.Info.Type = PathInfo::Kind::Other;
      }
      each(item);
      errno = 0;
    }
    const int code = errno;
    closedir(listing);
    return code;
  }

  int FolderMake(const std::string& path) override {
    if (mkdir(path.c_str(), 0777) == 0) return 0;
    const int code = LastError();
    struct stat status;
    if (code == EEXIST && stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return 0;
    return code;
  }

  bool SameFile(const std::string& first, const std::string& second) override {
    struct stat a, b;
    return stat(first.c_str(), &a) == 0 && stat(second.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
  }

  std::string NameKey(const std::string& name) override {
    return name;
  }

  // The file is emptied only once this run holds the lock, so a second run in the
  // same folder neither empties nor writes the first one's report. A symbolic link of
  // that name is refused (ELOOP), so the report never writes what another name leads to.
  int ReportCreate(const std::string& name, FileHandle& handle) override {
    FileHandle fd = -1;
    if (int code = OpenRegular(name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW, fd); code != 0)
      return code;
    int code = 0;
    if (flock(static_cast<int>(fd), LOCK_EX | LOCK_NB) != 0 ||
        ftruncate(static_cast<int>(fd), 0) != 0)
      code = LastError();
    if (code != 0) {
      close(static_cast<int>(fd));
      return code;
    }
    handle = fd;
    return 0;
  }

  // Entries are read at once and taken in byte order of their names, so that a report
  // is the same from run to run.
  bool FolderFirst(const std::string& pattern, std::string& name) override {
    entries_.clear();
    next_ = 0;
    DIR* folder = opendir(".");
    if (folder == nullptr) return false;
    while (const dirent* entry = readdir(folder)) {
      const char* entryName = entry->d_name;
      if (entryName[0] == '.' || !MatchesPattern(entryName, pattern)) continue;
      if (IsFileEntry(entry)) entries_.emplace_back(entryName);
    }
    closedir(folder);
    std::sort(entries_.begin(), entries_.end());
    return FolderNext(name);
  }

  bool FolderNext(std::string& name) override {
    if (next_ >= entries_.size()) return false;
    name = entries_[next_++];
    return true;
  }

  void FolderClose() override {
    entries_.clear();
    next_ = 0;
  }

  // Clearing is one store the handler sees whole, so it needs no signal held back.
  void SetInterruptCleanup(const std::string& name) override {
    if (name.empty()) {
      cleanupArmed = 0;
      return;
    }
    const CleanupSignalsHeld held;
    ArmCleanup(name);
  }

private:
  static bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t done = write(fd, data, size);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) return false;
      data += done;
      size -= static_cast<std::size_t>(done);
    }
    return true;
  }

  static FileIdentity IdentityOf(const struct stat& status) {
    FileIdentity id;
    id.Known = true;
    id.Device = static_cast<std::uint64_t>(status.st_dev);
    id.Index = static_cast<std::uint64_t>(status.st_ino);
    return id;
  }

  static PathInfo::Kind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return PathInfo::Kind::File;
    if (S_ISDIR(mode)) return PathInfo::Kind::Folder;
    return PathInfo::Kind::Other;
  }

  // A fresh name for a temporary file in `folder` ("" for the current one): hidden, and
  // never given before in this process.
  std::string FreshTempName(const std::string& folder) {
    if (tempStem_.empty()) tempStem_ = ".swfpull-" + std::to_string(getpid()) + "-";
    std::string prefix = folder;
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix + tempStem_ + std::to_string(++tempCounter_) + ".tmp";
  }

  // Links the unnamed file open as `fd` at `to`: 0, or the reason (EEXIST where a file
  // stands there). By the descriptor itself, which the system allows a process with the
  // right to search any folder (and which skips a walk of /proc), else through /proc,
  // which any process may use; once the first way is refused, the run uses the second.
  int LinkAt(int fd, const std::string& to) {
    if (linkByDescriptor_) {
      if (linkat(fd, "", AT_FDCWD, to.c_str(), AT_EMPTY_PATH) == 0) return 0;
      if (errno != ENOENT && errno != EPERM && errno != EINVAL) return LastError();
      linkByDescriptor_ = false;
    }
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, to.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
    return LastError();
  }

  // Gives the unnamed file open as `fd` a fresh name in `folder` (its path in `path`),
  // named for removal on interruption from that moment on.
  int LinkUnnamed(int fd, const std::string& folder, std::string& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = FreshTempName(folder);
      const CleanupSignalsHeld held;
      const int code = LinkAt(fd, candidate);
      if (code == 0) {
        path = candidate;
        ArmCleanup(candidate);
        return 0;
      }
      if (code != EEXIST) return code;
    }
    return EEXIST;
  }

  // Names the file the handler removes; called with the cleanup signals held.
  static void ArmCleanup(const std::string& name) {
    cleanupArmed = 0;
    if (name.size() < sizeof cleanupPath) {
      std::memcpy(cleanupPath, name.c_str(), name.size() + 1);
      cleanupArmed = 1;
    }
  }

  std::string firstArgument_;
  std::vector<std::string> arguments_;
  std::string argv0_;
  uid_t euid_ = 0; // whom a new file belongs to, unless given away
  gid_t egid_ = 0;
  std::string tempStem_; // ".swfpull-" and the process id, taken once
  unsigned tempCounter_ = 0;
  bool linkByDescriptor_ = true; // an unnamed file may be linked by its descriptor
  std::vector<std::string> entries_;
  std::size_t next_ = 0;
};

} // namespace

Platform& NativePlatform(int argc, char** argv) {
  static PosixPlatform platform(argc, argv);
  return platform;
}

void SetUnnamedTemporaryFiles(bool allowed) {
  unnamedTemporaryFiles = allowed;
}

namespace {

SHA2_CTX& StateOf(unsigned char* state) {
  return *reinterpret_cast<SHA2_CTX*>(state);
}

} // namespace

Sha256::Sha256() {
  static_assert(sizeof(SHA2_CTX) <= sizeof state_ && alignof(SHA2_CTX) <= alignof(Sha256),
                "Sha256 holds libmd's state");
  new (state_) SHA2_CTX;
  SHA256Init(&StateOf(state_));
}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
  if (ended_ || size == 0) return;
  SHA256Update(&StateOf(state_), static_cast<const std::uint8_t*>(data), size);
}

std::string Sha256::HexDigest() {
  if (ended_) return digest_;
  ended_ = true;
  std::uint8_t digest[SHA256_DIGEST_LENGTH];
  SHA256Final(digest, &StateOf(state_));
  static const char Hex[] = "0123456789abcdef";
  for (const std::uint8_t byte : digest) {
    digest_ += Hex[byte >> 4];
    digest_ += Hex[byte & 15];
  }
  return digest_;
}
