/*
 * Builds output paths and tests extensions by string work alone, without touching the disk;
 * OutputAt goes through SwfNameFor, so both agree on where the extension starts.
 */
#include "naming.h"

#include "paths.h"
#include "text.h"

namespace {

bool EndsWith(const std::string& name, const char* tail, std::size_t size) {
  return name.size() >= size && AsciiLower(name.substr(name.size() - size)) == tail;
}

} // namespace

std::string SwfNameFor(const std::string& name) {
  // A separator found last means that the final name has no dot: "a.b/game" becomes
  // "a.b/game.swf".
  const std::size_t dot = name.find_last_of(".\\:/");
  if (dot != std::string::npos && name[dot] == '.') return name.substr(0, dot) + ".swf";
  return name + ".swf";
}

std::string OutputFolderFor(const std::string& folder, const std::string& outputFolder,
                            const std::string& below) {
  if (outputFolder.empty()) return folder;
  // Joining "" adds the closing separator where a non-empty path lacks one, since Job appends the
  // name directly.
  return JoinPath(JoinPath(outputFolder, below), "");
}

std::string OutputAt(const std::string& output, std::int64_t offset) {
  const std::string movie = SwfNameFor(output);
  return movie.substr(0, movie.size() - 4) + "." + std::to_string(offset) + ".swf";
}

bool IsExecutableName(const std::string& name) {
  return EndsWith(name, ".exe", 4) || EndsWith(name, ".scr", 4);
}

bool IsMovieName(const std::string& name) {
  return EndsWith(name, ".swf", 4);
}
