// A platform that fails the Nth operation of chosen kinds with a chosen error, once or
// from then on, and keeps the books a test needs afterwards: which handles are still
// open, what each call was, and what reached the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "support/delegating_platform.h"

enum class FaultOp {
  OpenRead,
  Create,
  CreateTemp,
  CommitTemp,
  ReadAt,
  Write,
  Size,
  Close,
  Copy,
  Identify,
  Replace,
  Delete,
  CheckReplaceable,
  KeepAttributes,
  ReportCreate,
  ReportWrite, // a FileWrite on the report's handle
  ReportClose, // a FileClose on the report's handle
  ConsoleWrite,
};

const char* FaultOpName(FaultOp op);

class FaultyPlatform : public DelegatingPlatform {
public:
  FaultyPlatform();

  // One counted call: its kind and how many console bytes had been logged before it.
  struct Call {
    FaultOp Op;
    std::size_t ConsoleBytes;
  };

  // Only calls of these kinds are counted and can fail (all of them by default).
  void Watch(std::set<FaultOp> ops) { watched_ = std::move(ops); }
  static std::set<FaultOp> FileOps();    // every file operation but the report's
  static std::set<FaultOp> LogSinkOps(); // console and report
  // Fails the nth counted call (1-based) with `code`; with `persistent` every counted
  // call from then on fails as well. Clears the trace and the record of faults.
  void Arm(std::size_t nth, int code, bool persistent = false);
  // Stops failing calls; the trace and the record of faults are kept.
  void Disarm() { nth_ = 0; }

  std::size_t Counted() const { return trace_.size(); }
  const std::vector<Call>& Trace() const { return trace_; }
  // The first call that was failed, if any.
  bool Fired() const { return fired_; }
  const Call& FiredCall() const { return firedCall_; }
  std::size_t FailedCalls() const { return failedCalls_; }

  // Handles opened through this platform and not closed yet.
  const std::set<FileHandle>& OpenHandles() const { return open_; }

  // The console goes to Console() instead of the real standard output.
  std::string& Console() { return console_; }
  // The console lines a run has logged and not written yet, counted in each call's
  // ConsoleBytes (the folder run's record's buffer, when a test points this at it).
  const std::string* PendingConsole = nullptr;
  // What the program sees as its first argument, its standard input and its clock.
  std::string Argument;
  void SetStdin(std::string bytes) {
    stdin_ = std::move(bytes);
    stdinNext_ = 0;
  }
  std::string OwnPathText = "/opt/swfpull/swfpull";
  std::uint32_t Ticks = 1000;
  // Bytes moved per read and write inside FileCopy.
  std::size_t CopyChunk = 128;
  // When not 0, no read or write moves more bytes than this (a short transfer, as
  // from a pipe or an interrupted call), which callers must complete themselves.
  std::size_t MaxTransfer = 0;

  bool ConsoleWrite(const char* data, std::size_t size) override;
  int StdinReadByte() override;
  std::uint32_t TickCount() override { return Ticks; }
  std::string OwnPath() override { return OwnPathText; }
  std::string FirstArgument() override { return Argument; }

  int FileOpenRead(const std::string& name, FileHandle& handle) override;
  int FileCreate(const std::string& name, FileHandle& handle) override;
  int FileCreateTemp(const std::string& folder, std::string& name, FileHandle& handle) override;
  int FileCommitTemp(FileHandle handle, const std::string& name,
                     const std::string& target) override;
  int FileReadAt(FileHandle handle, std::int64_t offset, void* buffer, std::size_t size,
                 std::size_t& done) override;
  int FileWrite(FileHandle handle, const void* buffer, std::size_t size,
                std::size_t& done) override;
  int FileSize(FileHandle handle, std::int64_t& size) override;
  int FileClose(FileHandle handle) override;
  CopyResult FileCopy(FileHandle input, std::int64_t from, FileHandle output,
                      std::int64_t limit) override;
  int FileIdentify(FileHandle handle, FileIdentity& id) override;
  int FileDelete(const std::string& name) override;
  int FileCheckReplaceable(const std::string& name, ReplacedFile& replaced) override;
  int FileKeepAttributes(FileHandle handle, const ReplacedFile& replaced) override;
  int FileReplace(const std::string& from, const std::string& to) override;
  int ReportCreate(const std::string& name, FileHandle& handle) override;

private:
  // Counts the call if its kind is watched; returns the error to fail it with, or 0.
  int Enter(FaultOp op);

  std::set<FaultOp> watched_;
  std::size_t nth_ = 0;
  int code_ = 0;
  bool persistent_ = false;
  std::vector<Call> trace_;
  bool fired_ = false;
  Call firedCall_{};
  std::size_t failedCalls_ = 0;
  std::set<FileHandle> open_;
  bool reportOpen_ = false;
  FileHandle report_ = -1;
  std::string console_;
  std::string stdin_;
  std::size_t stdinNext_ = 0;
};
