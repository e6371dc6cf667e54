// A platform that passes every call to another one (the system's own by default).
// Test platforms derive from it and override only what they fake.
#pragma once

#include "platform.h"

// Hands calls unchanged to the platform in inner_, with arguments and results passing straight
// through; ConsoleIsTerminal alone answers by itself. A derived class replaces single calls and
// inherits the rest. The inner platform knows nothing of this object, so what it does inside one
// call does not come back through an override made here: a class that fakes FileReadAt and wants
// copies to use it must override FileCopy too, as FaultyPlatform does. ScopedPlatform makes such
// an object the current platform for a scope and puts the earlier one back at its end.
class DelegatingPlatform : public Platform {
public:
  // Keeps a reference and owns nothing, so `inner` must outlive this object.
  explicit DelegatingPlatform(Platform& inner) : inner_(inner) {}
  DelegatingPlatform() : inner_(NativePlatform(0, nullptr)) {}

  bool ConsoleWrite(const char* data, std::size_t size) override {
    return inner_.ConsoleWrite(data, size);
  }
  // The tests see the console as a redirected one, whatever runs them.
  bool ConsoleIsTerminal() override { return false; }
  int StdinReadByte() override { return inner_.StdinReadByte(); }
  std::uint32_t TickCount() override { return inner_.TickCount(); }
  std::string OwnPath() override { return inner_.OwnPath(); }
  std::string FirstArgument() override { return inner_.FirstArgument(); }
  std::vector<std::string> Arguments() override { return inner_.Arguments(); }
  int TextWrite(TextStream stream, const char* data, std::size_t size) override {
    return inner_.TextWrite(stream, data, size);
  }
  bool IsBrokenPipe(int code) override { return inner_.IsBrokenPipe(code); }
  // Unlike ConsoleIsTerminal, this still asks the inner platform, so the answer can depend on
  // where the tests run unless a derived class overrides it.
  bool TextIsTerminal(TextStream stream) override { return inner_.TextIsTerminal(stream); }
  bool StdinIsTerminal() override { return inner_.StdinIsTerminal(); }
  bool ConsoleOfItsOwn() override { return inner_.ConsoleOfItsOwn(); }
  std::string ErrorText(int code) override { return inner_.ErrorText(code); }
  std::string DocumentsFolder() override { return inner_.DocumentsFolder(); }
  std::string LogName(const std::string& name) override { return inner_.LogName(name); }
  int FileOpenRead(const std::string& name, FileHandle& handle) override {
    return inner_.FileOpenRead(name, handle);
  }
  int FileCreate(const std::string& name, FileHandle& handle) override {
    return inner_.FileCreate(name, handle);
  }
  int FileCreateTemp(const std::string& folder, std::string& name, FileHandle& handle) override {
    return inner_.FileCreateTemp(folder, name, handle);
  }
  int FileCommitTemp(FileHandle handle, const std::string& name,
                     const std::string& target) override {
    return inner_.FileCommitTemp(handle, name, target);
  }
  // `done` goes through by reference, so a short count from the inner platform reaches the caller
  // as it is; nothing here retries.
  int FileReadAt(FileHandle handle, std::int64_t offset, void* buffer, std::size_t size,
                 std::size_t& done) override {
    return inner_.FileReadAt(handle, offset, buffer, size, done);
  }
  int FileWrite(FileHandle handle, const void* buffer, std::size_t size,
                std::size_t& done) override {
    return inner_.FileWrite(handle, buffer, size, done);
  }
  int FileSize(FileHandle handle, std::int64_t& size) override {
    return inner_.FileSize(handle, size);
  }
  int FileClose(FileHandle handle) override { return inner_.FileClose(handle); }
  CopyResult FileCopy(FileHandle input, std::int64_t from, FileHandle output,
                      std::int64_t limit) override {
    return inner_.FileCopy(input, from, output, limit);
  }
  int FileIdentify(FileHandle handle, FileIdentity& id) override {
    return inner_.FileIdentify(handle, id);
  }
  int FileDelete(const std::string& name) override { return inner_.FileDelete(name); }
  int FileCheckReplaceable(const std::string& name, ReplacedFile& replaced) override {
    return inner_.FileCheckReplaceable(name, replaced);
  }
  int FileKeepAttributes(FileHandle handle, const ReplacedFile& replaced) override {
    return inner_.FileKeepAttributes(handle, replaced);
  }
  bool IsFolderReadOnly(int code) override { return inner_.IsFolderReadOnly(code); }
  int FileReplace(const std::string& from, const std::string& to) override {
    return inner_.FileReplace(from, to);
  }
  int FileOpenWrite(const std::string& name, FileHandle& handle, WrittenKind& kind) override {
    return inner_.FileOpenWrite(name, handle, kind);
  }
  int FileTruncate(FileHandle handle) override { return inner_.FileTruncate(handle); }
  int PathQuery(const std::string& path, PathInfo& info) override {
    return inner_.PathQuery(path, info);
  }
  // The inner platform runs `each` itself, so the entries reach the caller without passing this
  // object. To hide or add one, an override has to wrap the callback.
  int FolderEach(const std::string& folder,
                 const std::function<void(const FolderEntry&)>& each) override {
    return inner_.FolderEach(folder, each);
  }
  int FolderMake(const std::string& path) override { return inner_.FolderMake(path); }
  bool SameFile(const std::string& first, const std::string& second) override {
    return inner_.SameFile(first, second);
  }
  std::string NameKey(const std::string& name) override { return inner_.NameKey(name); }
  int ReportCreate(const std::string& name, FileHandle& handle) override {
    return inner_.ReportCreate(name, handle);
  }
  // The search goes on across FolderFirst, FolderNext and FolderClose without a handle, so its
  // state lies in the inner platform. A class that fakes one of the three should fake them
  // together, or the others go on with the inner platform's search.
  bool FolderFirst(const std::string& pattern, std::string& name) override {
    return inner_.FolderFirst(pattern, name);
  }
  bool FolderNext(std::string& name) override { return inner_.FolderNext(name); }
  void FolderClose() override { inner_.FolderClose(); }
  void SetInterruptCleanup(const std::string& name) override { inner_.SetInterruptCleanup(name); }

protected:
  // Open to derived classes so that an override can do its own work and then pass the call on.
  Platform& inner_;
};

// Installs a platform for the life of a scope and restores the previous one.
class ScopedPlatform {
public:
  // SetPlatform returns the platform it replaces, which is kept for the destructor. `platform`
  // must outlive this scope, as only its address is handed over.
  explicit ScopedPlatform(Platform& platform) : previous_(SetPlatform(&platform)) {}
  ~ScopedPlatform() { SetPlatform(previous_); }
  // A copy would restore the same platform a second time, perhaps after another one had been
  // installed.
  ScopedPlatform(const ScopedPlatform&) = delete;
  ScopedPlatform& operator=(const ScopedPlatform&) = delete;

private:
  Platform* previous_;
};
