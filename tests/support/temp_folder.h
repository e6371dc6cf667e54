// A fresh temporary folder that becomes the current folder for a test's lifetime.
#pragma once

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

// Whole-file helpers for fixtures.
void WriteFileBytes(const std::string& name, const std::string& bytes);
std::string ReadFileBytes(const std::string& name);
bool FileExists(const std::string& name);
// Names in the current folder, sorted.
std::string ListFolder();
