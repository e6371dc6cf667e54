// Paths as both ways in see them: a path's folder and name parts, and the folders an
// output needs.
#pragma once

#include <string>

// The folder part of a path, with its last separator ("" when it has none).
std::string FolderOf(const std::string& path);

// The folder that holds `path`, without the slashes that end it but for a root ("/",
// "C:\\"); "." when the path names no folder.
std::string ParentFolder(const std::string& path);

// Makes `folder` and every folder above it that does not exist yet: 0, or the system's
// code (a file where a folder should be fails as the system says).
int MakeFolderPath(const std::string& folder);

// The name part of a path: what follows its last separator.
std::string NamePart(const std::string& path);

// `name` inside `folder`: the folder "." adds nothing, so that a run over "." shows the
// names as they stand.
std::string JoinPath(const std::string& folder, const std::string& name);
