/*
 * Gives a test a folder of its own and whole-file helpers that work in it. Constructing a
 * TempFolder moves the whole process into a new directory, so relative names given to the helpers
 * land there until the destructor moves back. Nested ones must therefore end in reverse order.
 */
#include "support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "unicode.h"

namespace fs = std::filesystem;

// Names are the platform's: UTF-8 on Windows, where the file system's are UTF-16.
fs::path PathOf(const std::string& name) {
#if defined(_WIN32)
  std::u16string wide;
  Utf8ToUtf16(name, wide);
  return fs::path(std::wstring(wide.begin(), wide.end()));
#else
  return fs::path(name);
#endif
}

std::string NameOf(const fs::path& path) {
#if defined(_WIN32)
  const std::wstring wide = path.wstring();
  return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
#else
  return path.string();
#endif
}

TempFolder::TempFolder() {
  previous_ = fs::current_path().string();
  static unsigned counter = 0;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate =
        base / ("swfpull-test-" + std::to_string(std::rand()) + "-" + std::to_string(++counter));
    // False means the directory already exists, so the loop tries another name; other failures
    // throw.
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      break;
    }
  }
  fs::current_path(path_);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // Leaves the folder first, since Windows won't remove a current directory; the error codes keep
  // the destructor from throwing.
  fs::current_path(previous_, ignored);
  fs::remove_all(path_, ignored);
}

void WriteFileBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(PathOf(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + name);
}

std::string ReadFileBytes(const std::string& name) {
  std::ifstream in(PathOf(name), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + name);
  std::ostringstream content;
  // An empty file sets only the failbit of `content`, and the result is "".
  content << in.rdbuf();
  return content.str();
}

bool FileExists(const std::string& name) {
  std::error_code ignored;
  // symlink_status doesn't follow links, so a dangling one counts as existing.
  return fs::exists(fs::symlink_status(PathOf(name), ignored));
}

std::string ListFolder() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("."))
    names.push_back(NameOf(entry.path().filename()));
  // Directory iteration order is unspecified; sorting makes the result comparable, as in "p.exe
  // p.swf".
  std::sort(names.begin(), names.end());
  std::string joined;
  for (const auto& name : names)
    joined += (joined.empty() ? "" : " ") + name;
  return joined;
}
