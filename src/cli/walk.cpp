#include "walk.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

  JobList Jobs;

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
    case PathInfo::Kind::File: {
      // Files named one after another in one folder (a shell's "*.exe") share it.
      const std::string name = NamePart(path);
      const std::string folder = path.substr(0, path.size() - name.size());
      if (!named_ || named_->Input != folder) named_ = FolderOf(folder, "");
      Jobs.emplace_back(named_, name);
      return;
    }
    }
  }

private:
  // The folder `folder` (its path ending in its separator, or ""), found `below` a given
  // folder: its files' movies go beside them, or under the output folder with the folders
  // below the given one kept (and, where the run has one, under the folder its movies go to
  // when theirs is read-only, the same way).
  std::shared_ptr<JobFolder> FolderOf(const std::string& folder, const std::string& below) {
    auto made = std::make_shared<JobFolder>();
    made->Input = folder;
    made->Output = OutputFolderFor(folder, settings_.OutputFolder, below);
    if (!settings_.FallbackFolder.empty())
      made->Fallback = OutputFolderFor(folder, settings_.FallbackFolder, below);
    return made;
  }

  void Folder(const std::string& folder, const std::string& below) {
    // The listing keeps the names of its files and subfolders alone, end to end, and goes
    // once the folder's jobs are made: only its subfolders' names stay while they are
    // walked.
    std::vector<std::string> subfolders;
    {
      struct Entry {
        std::uint32_t At = 0;
        std::uint32_t Size = 0;
        bool Folder = false;
      };
      std::string names;
      std::vector<Entry> entries;
      const int code = Files().FolderEach(folder, [&](const FolderEntry& entry) {
        if (entry.Info.Hidden || entry.Info.System) return;
        const bool file = entry.Info.Type == PathInfo::Kind::File;
        const bool subfolder =
            settings_.Recursive && entry.Info.Type == PathInfo::Kind::Folder && !entry.Info.Link;
        if (!file && !subfolder) return;
        entries.push_back({static_cast<std::uint32_t>(names.size()),
                           static_cast<std::uint32_t>(entry.Name.size()), subfolder});
        names += entry.Name;
      });
      if (code != 0)
        return Problem(folder, PathProblem::CannotList, IoError{IoFault::System, code});
      const auto name = [&](const Entry& entry) {
        return std::string_view(names).substr(entry.At, entry.Size);
      };
      std::sort(entries.begin(), entries.end(),
                [&](const Entry& a, const Entry& b) { return name(a) < name(b); });
      const std::shared_ptr<JobFolder> jobs = FolderOf(JoinPath(folder, ""), below);
      for (const Entry& entry : entries) {
        const std::string file(name(entry));
        if (entry.Folder) {
          subfolders.push_back(file);
        } else if (IsExecutableName(file) || IsProjectorByItsBytes(jobs->Input + file)) {
          Jobs.emplace_back(jobs, file);
          Jobs.back().Listed = true;
        }
      }
      jobs->Names.shrink_to_fit();
    }
    for (const std::string& name : subfolders)
      Folder(JoinPath(folder, name), JoinPath(below, name));
  }

  void Problem(const std::string& path, PathProblem problem, IoError error = {}) {
    Jobs.emplace_back(path, problem, error);
  }

  const Settings& settings_;
  std::shared_ptr<JobFolder> named_; // the folder of the last file named
};

} // namespace

JobList WalkPaths(const Settings& settings) {
  Walk walk(settings);
  for (const std::string& path : settings.Paths)
    walk.Path(path);
  return std::move(walk.Jobs);
}
