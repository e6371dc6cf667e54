/*
 * Cuts and joins paths as strings, and makes missing folders through Files(), parents first.
 */
#include "paths.h"

#include "files.h"

std::string FolderOf(const std::string& path) {
  const std::size_t cut = path.find_last_of(PathSeparators);
  return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

std::string ParentFolder(const std::string& path) {
  std::string folder = FolderOf(path);
  const auto slash = [](char c) { return c == '/' || (PathSeparator == '\\' && c == '\\'); };
  // Stops at one character or after a colon, so "/" and "C:/" keep their slash, while "a//b" gives
  // "a".
  while (folder.size() > 1 && slash(folder.back()) && folder[folder.size() - 2] != ':')
    folder.pop_back();
  return folder.empty() ? std::string(".") : folder;
}

int MakeFolderPath(const std::string& folder) {
  if (folder.empty() || folder == ".") return 0;
  PathInfo info;
  if (Files().PathQuery(folder, info) == 0 && info.Type != PathInfo::Kind::Missing)
    return Files().FolderMake(folder); // a folder is success; anything else says why not
  const std::string parent = ParentFolder(folder);
  // A relative path ends at "." and a root is its own parent, so either one stops the recursion.
  if (parent != "." && parent != folder) {
    if (int code = MakeFolderPath(parent); code != 0) return code;
  }
  // For "a/b/" the parent call has already made "a/b", and a folder that exists counts as success.
  return Files().FolderMake(folder);
}

std::string NamePart(const std::string& path) {
  const std::size_t cut = path.find_last_of(PathSeparators);
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder == ".") return name;
  if (std::string(PathSeparators).find(folder.back()) != std::string::npos) return folder + name;
  return folder + PathSeparator + name;
}
