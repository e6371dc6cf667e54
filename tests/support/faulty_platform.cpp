/*
 * Puts a counting gate, Enter, in front of the platform calls a test may want to fail. An override
 * asks Enter first and, when it gets an error code, returns that instead of doing the work;
 * otherwise the call goes to the inner platform. Handles from successful opens enter open_ and
 * leave it on close or commit, so a leak shows after the run. Arm comes before the run, since it
 * restarts the count; with nth 0 nothing fails and the run is merely counted, which gives the
 * range of calls that can be failed next.
 */
#include "support/faulty_platform.h"

#include <vector>

// There is no default label, so a compiler that checks switches can point out an enumerator added
// without a name.
const char* FaultOpName(FaultOp op) {
  switch (op) {
  case FaultOp::OpenRead:
    return "open";
  case FaultOp::Create:
    return "create";
  case FaultOp::CreateTemp:
    return "create-temp";
  case FaultOp::CommitTemp:
    return "commit-temp";
  case FaultOp::ReadAt:
    return "read-at";
  case FaultOp::Write:
    return "write";
  case FaultOp::Size:
    return "size";
  case FaultOp::Close:
    return "close";
  case FaultOp::Copy:
    return "copy";
  case FaultOp::Identify:
    return "identify";
  case FaultOp::Replace:
    return "replace";
  case FaultOp::Delete:
    return "delete";
  case FaultOp::CheckReplaceable:
    return "check-replaceable";
  case FaultOp::KeepAttributes:
    return "keep-attributes";
  case FaultOp::ReportCreate:
    return "report-create";
  case FaultOp::ReportWrite:
    return "report-write";
  case FaultOp::ReportClose:
    return "report-close";
  case FaultOp::ConsoleWrite:
    return "console-write";
  }
  return "?";
}

// Starts with both sets watched, so file calls and log calls share one numbering until Watch
// narrows it.
FaultyPlatform::FaultyPlatform() : watched_(FileOps()) {
  for (FaultOp op : LogSinkOps())
    watched_.insert(op);
}

// With this set alone, writes to the report and the console take no numbers, so the nth file call
// stays the same however much is logged.
std::set<FaultOp> FaultyPlatform::FileOps() {
  return {FaultOp::OpenRead,
          FaultOp::Create,
          FaultOp::CreateTemp,
          FaultOp::CommitTemp,
          FaultOp::ReadAt,
          FaultOp::Write,
          FaultOp::Size,
          FaultOp::Close,
          FaultOp::Copy,
          FaultOp::Identify,
          FaultOp::Replace,
          FaultOp::Delete,
          FaultOp::CheckReplaceable,
          FaultOp::KeepAttributes};
}

std::set<FaultOp> FaultyPlatform::LogSinkOps() {
  return {FaultOp::ReportCreate, FaultOp::ReportWrite, FaultOp::ReportClose, FaultOp::ConsoleWrite};
}

// Clearing the trace makes the next watched call number 1. Open handles, console text and standard
// input are kept. `code` must not be 0, because callers of Enter take 0 as leave to go on.
void FaultyPlatform::Arm(std::size_t nth, int code, bool persistent) {
  nth_ = nth;
  code_ = code;
  persistent_ = persistent;
  trace_.clear();
  fired_ = false;
  failedCalls_ = 0;
}

int FaultyPlatform::Enter(FaultOp op) {
  // A kind that is not watched leaves no trace and takes no number.
  if (watched_.count(op) == 0) return 0;
  // What the console holds once the lines logged so far are out.
  trace_.push_back({op, console_.size() + (PendingConsole ? PendingConsole->size() : 0)});
  // The call is already in the trace, so its size is this call's 1-based number.
  const std::size_t n = trace_.size();
  // With nth_ 3, calls 1 and 2 pass and call 3 fails; call 4 passes again unless persistent_ is
  // set. After Disarm calls are still recorded but pass.
  if (nth_ == 0 || n < nth_ || (n > nth_ && !persistent_)) return 0;
  // Later failures of a persistent fault raise the count but leave the first one on record, as
  // that is the one that started the trouble.
  if (!fired_) {
    fired_ = true;
    firedCall_ = trace_.back();
  }
  ++failedCalls_;
  return code_;
}

bool FaultyPlatform::ConsoleWrite(const char* data, std::size_t size) {
  // The result is a bool, so the armed code is lost here, and a failed write leaves none of its
  // bytes in console_.
  if (Enter(FaultOp::ConsoleWrite) != 0) return false;
  console_.append(data, size);
  return true;
}

int FaultyPlatform::StdinReadByte() {
  if (stdinNext_ >= stdin_.size()) return -1;
  // Without the cast a byte 0xFF could come out as -1 and look like the end of the input.
  return static_cast<unsigned char>(stdin_[stdinNext_++]);
}

int FaultyPlatform::FileOpenRead(const std::string& name, FileHandle& handle) {
  // An injected failure comes before the inner call, so no file is opened and `handle` is left as
  // it was.
  if (int code = Enter(FaultOp::OpenRead)) return code;
  const int code = inner_.FileOpenRead(name, handle);
  if (code == 0) open_.insert(handle);
  return code;
}

int FaultyPlatform::FileCreate(const std::string& name, FileHandle& handle) {
  if (int code = Enter(FaultOp::Create)) return code;
  const int code = inner_.FileCreate(name, handle);
  if (code == 0) open_.insert(handle);
  return code;
}

int FaultyPlatform::FileCreateTemp(const std::string& folder, std::string& name,
                                   FileHandle& handle) {
  if (int code = Enter(FaultOp::CreateTemp)) return code;
  const int code = inner_.FileCreateTemp(folder, name, handle);
  if (code == 0) open_.insert(handle);
  return code;
}

// A commit that fails still releases the handle, as the system's own does: an unnamed
// file is then gone, a named one is left for the caller to delete.
int FaultyPlatform::FileCommitTemp(FileHandle handle, const std::string& name,
                                   const std::string& target) {
  // Taken off the books before the fault is decided, since the handle is given up on both paths.
  open_.erase(handle);
  if (int code = Enter(FaultOp::CommitTemp)) {
    // The result of this close is dropped: the caller is to see the injected error.
    inner_.FileClose(handle);
    return code;
  }
  return inner_.FileCommitTemp(handle, name, target);
}

int FaultyPlatform::FileReadAt(FileHandle handle, std::int64_t offset, void* buffer,
                               std::size_t size, std::size_t& done) {
  // Set before the gate, so a failed call reports no bytes moved instead of an old count.
  done = 0;
  if (int code = Enter(FaultOp::ReadAt)) return code;
  if (MaxTransfer != 0 && size > MaxTransfer) size = MaxTransfer;
  return inner_.FileReadAt(handle, offset, buffer, size, done);
}

int FaultyPlatform::FileWrite(FileHandle handle, const void* buffer, std::size_t size,
                              std::size_t& done) {
  done = 0;
  // report_ keeps its number after the report is closed, and the system may give that number to
  // another file; reportOpen_ keeps such a file from being taken for the report.
  const bool toReport = reportOpen_ && handle == report_;
  if (int code = Enter(toReport ? FaultOp::ReportWrite : FaultOp::Write)) return code;
  if (MaxTransfer != 0 && size > MaxTransfer) size = MaxTransfer;
  return inner_.FileWrite(handle, buffer, size, done);
}

int FaultyPlatform::FileSize(FileHandle handle, std::int64_t& size) {
  if (int code = Enter(FaultOp::Size)) return code;
  return inner_.FileSize(handle, size);
}

// A failed close still releases the handle, as the system's own does.
int FaultyPlatform::FileClose(FileHandle handle) {
  // Worked out before the close, because the flag is cleared below.
  const bool isReport = reportOpen_ && handle == report_;
  const int fault = Enter(isReport ? FaultOp::ReportClose : FaultOp::Close);
  const int code = inner_.FileClose(handle);
  open_.erase(handle);
  if (isReport) reportOpen_ = false;
  // The injected error wins over the real result, though the inner close has run either way.
  return fault != 0 ? fault : code;
}

// The copy goes through this platform's own reads and writes, so that every one of
// them can be failed.
CopyResult FaultyPlatform::FileCopy(FileHandle input, std::int64_t from, FileHandle output,
                                    std::int64_t limit) {
  // The copy's own call failing stands for a read of the input that fails, as a copy in
  // the system's kernel can.
  if (int code = Enter(FaultOp::Copy)) return CopyResult{code, 0, true};
  // Passing *this brings the copy's reads and writes back through FileReadAt and FileWrite. With
  // CopyChunk 128, 300 bytes need at least three reads, numbered after the copy's own call.
  return CopyByBlocks(*this, {input, from, output, limit, CopyChunk, 28 /* no space left */, 0});
}

int FaultyPlatform::FileIdentify(FileHandle handle, FileIdentity& id) {
  if (int code = Enter(FaultOp::Identify)) return code;
  return inner_.FileIdentify(handle, id);
}

int FaultyPlatform::FileDelete(const std::string& name) {
  // A failed delete leaves the file in place, so a test can find it afterwards.
  if (int code = Enter(FaultOp::Delete)) return code;
  return inner_.FileDelete(name);
}

int FaultyPlatform::FileCheckReplaceable(const std::string& name, ReplacedFile& replaced) {
  if (int code = Enter(FaultOp::CheckReplaceable)) return code;
  return inner_.FileCheckReplaceable(name, replaced);
}

int FaultyPlatform::FileKeepAttributes(FileHandle handle, const ReplacedFile& replaced) {
  if (int code = Enter(FaultOp::KeepAttributes)) return code;
  return inner_.FileKeepAttributes(handle, replaced);
}

int FaultyPlatform::FileReplace(const std::string& from, const std::string& to) {
  if (int code = Enter(FaultOp::Replace)) return code;
  return inner_.FileReplace(from, to);
}

int FaultyPlatform::ReportCreate(const std::string& name, FileHandle& handle) {
  if (int code = Enter(FaultOp::ReportCreate)) return code;
  const int code = inner_.ReportCreate(name, handle);
  if (code == 0) {
    open_.insert(handle);
    // Remembered so that FileWrite and FileClose can count calls on this handle as the report's.
    // One report is followed at a time.
    report_ = handle;
    reportOpen_ = true;
  }
  return code;
}
