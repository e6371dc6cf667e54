#include "walk.h"

#include <algorithm>
#include <string>

#include "container.h"
#include "files.h"
#include "naming.h"
#include "paths.h"

namespace {

// A file of another name is a projector when its first bytes mark an executable of Linux
// (ELF) or macOS (Mach-O): one open, one read of the few bytes the magics take, one close.
bool IsProjectorByItsBytes(const std::string& path) {
  FileHandle handle = 0;
  if (Files().FileOpenRead(path, handle) != 0) return false;
  unsigned char first[ContainerBytes];
  std::size_t got = 0;
  const int code = Files().FileReadAt(handle, 0, first, sizeof first, got);
  Files().FileClose(handle);
  if (code != 0) return false;
  const Container container = ContainerOf(first, got);
  return container == Container::Elf || container == Container::MachO;
}

class Walk {
public:
  explicit Walk(const Settings& settings) : settings_(settings) {}

  std::vector<Job> Jobs;

  void Path(const std::string& path) {
    PathInfo info;
    if (int code = Files().PathQuery(path, info); code != 0)
      return Problem(path, PathProblem::CannotQuery, IoError{IoFault::System, code});
    if (info.LinkLoop) return Problem(path, PathProblem::LinkLoop);
    switch (info.Type) {
    case PathInfo::Kind::Missing:
      return Problem(path, PathProblem::Missing);
    case PathInfo::Kind::Other:
      return Problem(path, PathProblem::NotRegular);
    case PathInfo::Kind::Folder: {
      const std::size_t before = Jobs.size();
      Folder(path, "");
      if (Jobs.size() == before) Problem(path, PathProblem::NoExecutables);
      return;
    }
    case PathInfo::Kind::File:
      return Add(path, "", NamePart(path), false);
    }
  }

private:
  void Folder(const std::string& folder, const std::string& below) {
    std::vector<FolderEntry> entries;
    if (int code = Files().FolderList(folder, entries); code != 0)
      return Problem(folder, PathProblem::CannotList, IoError{IoFault::System, code});
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.Name < b.Name; });
    for (const FolderEntry& entry : entries) {
      if (entry.Info.Hidden || entry.Info.System) continue;
      if (entry.Info.Type != PathInfo::Kind::File) continue;
      const std::string path = JoinPath(folder, entry.Name);
      if (IsExecutableName(entry.Name) || IsProjectorByItsBytes(path))
        Add(path, below, entry.Name, true);
    }
    if (!settings_.Recursive) return;
    for (const FolderEntry& entry : entries) {
      if (entry.Info.Hidden || entry.Info.System || entry.Info.Link) continue;
      if (entry.Info.Type == PathInfo::Kind::Folder)
        Folder(JoinPath(folder, entry.Name), JoinPath(below, entry.Name));
    }
  }

  // The file `path`, named `name`, found `below` a given folder: its movie goes beside
  // it, or under the output folder with the folders below the given one kept.
  void Add(const std::string& path, const std::string& below, const std::string& name,
           bool listed) {
    Job job;
    job.Input = path;
    job.Listed = listed;
    job.Output = OutputFor(path, name, settings_.OutputFolder, below);
    if (!settings_.FallbackFolder.empty())
      job.Fallback = OutputFor(path, name, settings_.FallbackFolder, below);
    Jobs.push_back(std::move(job));
  }

  void Problem(const std::string& path, PathProblem problem, IoError error = {}) {
    Job job;
    job.Input = path;
    job.Problem = problem;
    job.ProblemError = error;
    Jobs.push_back(std::move(job));
  }

  const Settings& settings_;
};

} // namespace

std::vector<Job> WalkPaths(const Settings& settings) {
  Walk walk(settings);
  for (const std::string& path : settings.Paths)
    walk.Path(path);
  return walk.Jobs;
}
