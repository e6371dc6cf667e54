// A fresh temporary folder that becomes the current folder for a test's lifetime.
#pragma once

#include <filesystem>
#include <string>

class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& Path() const { return path_; }

private:
  std::string path_;
  std::string previous_;
};

// Whole-file helpers for fixtures. Names are the platform's (UTF-8 on Windows).
void WriteFileBytes(const std::string& name, const std::string& bytes);
std::string ReadFileBytes(const std::string& name);
bool FileExists(const std::string& name);
// Names in the current folder, sorted.
std::string ListFolder();

// A name of the platform as a path of the file system, and back.
std::filesystem::path PathOf(const std::string& name);
std::string NameOf(const std::filesystem::path& path);
