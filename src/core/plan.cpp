#include "plan.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

#include "naming.h"
#include "paths.h"

namespace {

// The folder of a job of whole paths: its input's path as its one name.
std::shared_ptr<const JobFolder> WholePaths(std::string input, std::string output, IoError error) {
  auto folder = std::make_shared<JobFolder>();
  folder->Output = std::move(output);
  folder->WholeOutput = true;
  folder->Names = std::move(input);
  folder->Error = error;
  return folder;
}

} // namespace

// What a run keeps of each file, besides its name: a run over 200,000 files keeps its jobs
// in 6 MiB.
static_assert(sizeof(Job) <= 32, "a job is kept for every file of the run");

Job::Job(std::string input, std::string output)
    : folder_(WholePaths(std::move(input), std::move(output), {})),
      nameSize_(static_cast<std::uint32_t>(folder_->Names.size())) {}

Job::Job(const std::shared_ptr<JobFolder>& folder, std::string_view name)
    : folder_(folder), nameAt_(static_cast<std::uint32_t>(folder->Names.size())),
      nameSize_(static_cast<std::uint32_t>(name.size())) {
  folder->Names += name;
}

Job::Job(std::string path, PathProblem problem, IoError error)
    : Problem(problem), folder_(WholePaths(std::move(path), "", error)),
      nameSize_(static_cast<std::uint32_t>(folder_->Names.size())) {}

std::string_view Job::Name() const {
  return std::string_view(folder_->Names).substr(nameAt_, nameSize_);
}

std::string Job::InputPath() const {
  std::string path;
  path.reserve(folder_->Input.size() + nameSize_);
  path += folder_->Input;
  path += Name();
  return path;
}

std::string Job::OutputPath() const {
  if (folder_->WholeOutput) return folder_->Output;
  return folder_->Output + SwfNameFor(std::string(Name()));
}

std::string Job::FallbackPath() const {
  if (folder_->Fallback.empty()) return "";
  return folder_->Fallback + SwfNameFor(std::string(Name()));
}

namespace {

// 32 bits of a name, to sort by; names of one hash are told apart by the names themselves.
std::uint32_t NameHash(const std::string& name) {
  std::uint32_t hash = 2166136261u; // FNV-1a
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return hash;
}

// A job as the plan compares it, in 24 bytes: what its input is (where the system said;
// else its path), and where its output lies (its folder as one number, and its name).
struct Claim {
  std::uint64_t Input = 0;  // the input's file index, or the hash of its path
  std::uint32_t Device = 0; // the input's device, numbered from 1; 0: Input is by path
  std::uint32_t Folder = 0; // the output's folder, as the planner numbers folders
  std::uint32_t Name = 0;   // the hash of the output's name as the system compares names
  std::uint32_t Job = 0;
};

auto OutputOrder(const Claim& claim) {
  return std::tie(claim.Folder, claim.Name, claim.Job);
}

auto JobOrder(const Claim& claim) {
  return std::tie(claim.Device, claim.Input, claim.Folder, claim.Name, claim.Job);
}

// The work of one plan, and what it keeps while it works: the folders its outputs go
// into, each resolved once.
class Planner {
public:
  Planner(JobList& jobs, OutputGuard& guard) : jobs_(jobs), guard_(guard) {}

  // What each input is and where each output lies, a claim for each job that runs (none
  // with `reportOnly`); the inputs go to the guard. A listed file that is the program's own
  // (`own`) is passed over.
  std::vector<Claim> Claims(const FileIdentity& own, bool reportOnly);
  // The same input to the same output as an earlier job: done once.
  void MarkRepeats(std::vector<Claim>& claims);
  // An output that is an input, its own or another job's; true when one of the outputs
  // that exist already is the `report`.
  bool MarkOutputsThatAreInputs(const std::vector<Claim>& claims, const PathInfo& report,
                                bool byOffset);
  // Two jobs of one output: the first writes it; with `byOffset`, the second's movies are
  // refused where their offsets clash. Leaves the claims of the jobs that run, by output.
  void MarkCollisions(std::vector<Claim>& claims, bool byOffset);
  // True when one of the jobs that run (`claims`, by output) writes to `report`.
  bool WritesTo(const std::vector<Claim>& claims, const std::string& report);

  // Where `path` goes: its folder's number, and the hash of its name.
  std::pair<std::uint32_t, std::uint32_t> OutputOf(const std::string& path) {
    return {FolderKey(ParentFolder(path)), NameHash(Files().NameKey(NamePart(path)))};
  }

  // A number for each device, from 1.
  std::uint32_t DeviceNumber(std::uint64_t device) {
    for (std::size_t i = devices_.size(); i-- > 0;)
      if (devices_[i] == device) return static_cast<std::uint32_t>(i + 1);
    devices_.push_back(device);
    return static_cast<std::uint32_t>(devices_.size());
  }

  // True when the jobs of both claims read the same file, by what it is where that is
  // known, else by its path.
  bool SameInput(const Claim& a, const Claim& b) const {
    if (a.Device != b.Device || a.Input != b.Input) return false;
    return a.Device != 0 || jobs_[a.Job].InputPath() == jobs_[b.Job].InputPath();
  }

  // True when the outputs of both claims, whose folders and hashes are the same, have the
  // same name as the system compares names.
  bool SameOutput(const Claim& a, const Claim& b) const {
    return a.Folder == b.Folder && a.Name == b.Name &&
           (a.Job == b.Job ||
            NameKeyOf(jobs_[a.Job].OutputPath()) == NameKeyOf(jobs_[b.Job].OutputPath()));
  }

  static std::string NameKeyOf(const std::string& path) { return Files().NameKey(NamePart(path)); }

private:
  // The number of `folder`: one for each folder on disk with the path below it that does
  // not exist yet, however it is spelled.
  std::uint32_t FolderKey(const std::string& folder) {
    const auto known = keys_.find(folder);
    if (known != keys_.end()) return known->second;
    std::string below;
    const FileIdentity id = FolderIdentity(folder, below);
    const auto [place, added] = numbers_.emplace(std::make_tuple(id.Device, id.Index, below),
                                                 static_cast<std::uint32_t>(numbers_.size()));
    (void)added;
    keys_.emplace(folder, place->second);
    return place->second;
  }

  // What `folder` is; for one that does not exist yet, what its nearest existing folder is,
  // with the path from there in `below` ("." and ".." taken as they read, since the folders
  // will be made so).
  FileIdentity FolderIdentity(const std::string& folder, std::string& below) {
    const auto cached = folders_.find(folder);
    if (cached != folders_.end()) {
      below = cached->second.second;
      return cached->second.first;
    }
    FileIdentity id;
    below.clear();
    PathInfo info;
    const int code = Files().PathQuery(folder, info);
    if (code == 0 && info.Type != PathInfo::Kind::Missing) {
      id = info.Id;
    } else {
      const std::string parent = ParentFolder(folder);
      const std::string name = NamePart(folder);
      if (parent != folder && !name.empty()) {
        id = FolderIdentity(parent, below);
        if (name == "..") {
          const std::size_t cut = below.find_last_of('/', below.size() >= 2 ? below.size() - 2 : 0);
          below =
              cut == std::string::npos || below.empty() ? std::string() : below.substr(0, cut + 1);
        } else if (name != ".") {
          below += Files().NameKey(name) + "/";
        }
      }
    }
    folders_.emplace(folder, std::make_pair(id, below));
    return id;
  }

  JobList& jobs_;
  OutputGuard& guard_;
  std::vector<std::uint64_t> devices_;
  std::map<std::string, std::uint32_t> keys_; // an output folder's path -> its number
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::string>, std::uint32_t>
      numbers_; // a folder on disk and the path below it -> its number
  std::map<std::string, std::pair<FileIdentity, std::string>> folders_; // resolved folders
};

// Each claim after the first of a run of claims that `together` keeps side by side, with the
// earliest claim before it in its run that `match` accepts, if any, handed to `found`.
template <class Together, class Match, class Found>
void EachEarlierMatch(const std::vector<Claim>& claims, Together together, Match match,
                      Found found) {
  for (std::size_t group = 0; group < claims.size();) {
    std::size_t end = group + 1;
    while (end < claims.size() && together(claims[group], claims[end]))
      ++end;
    for (std::size_t i = group + 1; i < end; ++i) {
      for (std::size_t first = group; first < i; ++first) {
        if (match(claims[first], claims[i])) {
          found(claims[first], claims[i]);
          break;
        }
      }
    }
    group = end;
  }
}

bool SameOutputPlace(const Claim& a, const Claim& b) {
  return a.Folder == b.Folder && a.Name == b.Name;
}

std::vector<Claim> Planner::Claims(const FileIdentity& own, bool reportOnly) {
  std::vector<Claim> claims;
  if (!reportOnly) claims.reserve(jobs_.size());
  guard_.ReserveInputs(jobs_.size());
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    Job& job = jobs_[i];
    if (job.Problem != PathProblem::None) continue;
    PathInfo input;
    const std::string path = job.InputPath();
    const bool known = Files().PathQuery(path, input) == 0; // else the open will tell
    if (known && job.Listed && input.Id == own) {
      job.Verdict = JobVerdict::Self;
      continue;
    }
    if (known) {
      guard_.AddInput(input.Id, i);
      if (!(input.EntryId == input.Id)) guard_.AddInput(input.EntryId, i);
    }
    if (reportOnly) continue;
    Claim claim;
    claim.Job = static_cast<std::uint32_t>(i);
    // The input by what it is where that is known.
    if (known && input.Id.Known) {
      claim.Device = DeviceNumber(input.Id.Device);
      claim.Input = input.Id.Index;
    } else {
      claim.Input = NameHash(path);
    }
    std::tie(claim.Folder, claim.Name) = OutputOf(job.OutputPath());
    claims.push_back(claim);
  }
  return claims;
}

void Planner::MarkRepeats(std::vector<Claim>& claims) {
  std::sort(claims.begin(), claims.end(),
            [](const Claim& a, const Claim& b) { return JobOrder(a) < JobOrder(b); });
  // Inputs of one hash by path, or names of one hash, may still differ.
  EachEarlierMatch(
      claims,
      [](const Claim& a, const Claim& b) {
        return a.Device == b.Device && a.Input == b.Input && SameOutputPlace(a, b);
      },
      [&](const Claim& first, const Claim& claim) {
        return jobs_[first.Job].Verdict == JobVerdict::Run && SameInput(first, claim) &&
               SameOutput(first, claim);
      },
      [&](const Claim&, const Claim& claim) { jobs_[claim.Job].Verdict = JobVerdict::Repeat; });
}

bool Planner::MarkOutputsThatAreInputs(const std::vector<Claim>& claims, const PathInfo& report,
                                       bool byOffset) {
  bool reportWritten = false;
  for (const Claim& claim : claims) {
    Job& job = jobs_[claim.Job];
    if (job.Verdict != JobVerdict::Run || byOffset) continue;
    PathInfo output;
    if (Files().PathQuery(job.OutputPath(), output) != 0 || !output.EntryId.Known) continue;
    if (output.EntryId == report.EntryId || output.EntryId == report.Id) reportWritten = true;
    const OutputGuard::Verdict reader = guard_.InputOf(output.EntryId, claim.Job);
    if (reader.What == OutputGuard::Clash::OwnInput) {
      job.Verdict = JobVerdict::OwnInput;
    } else if (reader.What == OutputGuard::Clash::AnotherInput) {
      job.Verdict = JobVerdict::AnotherInput;
      job.Rival = static_cast<std::uint32_t>(reader.Job);
    }
  }
  return reportWritten;
}

void Planner::MarkCollisions(std::vector<Claim>& claims, bool byOffset) {
  claims.erase(std::remove_if(claims.begin(), claims.end(),
                              [&](const Claim& claim) {
                                return jobs_[claim.Job].Verdict != JobVerdict::Run;
                              }),
               claims.end());
  std::sort(claims.begin(), claims.end(),
            [](const Claim& a, const Claim& b) { return OutputOrder(a) < OutputOrder(b); });
  EachEarlierMatch(
      claims, SameOutputPlace,
      [&](const Claim& first, const Claim& claim) { return SameOutput(first, claim); },
      [&](const Claim& first, const Claim& claim) {
        if (byOffset) {
          // Its movies' names clash with the earlier job's only where their offsets do.
          guard_.SetRival(claim.Job, first.Job);
        } else {
          jobs_[claim.Job].Verdict = JobVerdict::Collides;
          jobs_[claim.Job].Rival = first.Job;
        }
      });
}

bool Planner::WritesTo(const std::vector<Claim>& claims, const std::string& report) {
  Claim where;
  std::tie(where.Folder, where.Name) = OutputOf(report);
  const auto [from, to] =
      std::equal_range(claims.begin(), claims.end(), where, [](const Claim& a, const Claim& b) {
        return std::tie(a.Folder, a.Name) < std::tie(b.Folder, b.Name);
      });
  const std::string reportName = NameKeyOf(report);
  for (auto claim = from; claim != to; ++claim)
    if (NameKeyOf(jobs_[claim->Job].OutputPath()) == reportName) return true;
  return false;
}

} // namespace

Plan::Plan(JobList jobs, const PlanOptions& options) : jobs_(std::move(jobs)) {
  PathInfo report;
  if (!options.Report.empty()) Files().PathQuery(options.Report, report);
  if (options.ReportOnly) {
    // A report of one name that is no link is none of the inputs, whose names differ from
    // its own: nothing more needs asking.
    const bool couldBeAnInput = report.Link || report.Names > 1;
    if (options.Report.empty() || !couldBeAnInput) return;
  }
  FileIdentity own;
  if (PathInfo info; !options.OwnPath.empty() && Files().PathQuery(options.OwnPath, info) == 0)
    own = info.Id;

  // The claims are sorted by what they compare, and the first job of each input and output
  // (the least job number) stands for it, as if the jobs had been taken one by one in their
  // order.
  Planner planner(jobs_, guard_);
  std::vector<Claim> claims = planner.Claims(own, options.ReportOnly);
  if (!options.ReportOnly) {
    planner.MarkRepeats(claims);
    const bool reportWritten =
        planner.MarkOutputsThatAreInputs(claims, report, options.OutputsByOffset);
    planner.MarkCollisions(claims, options.OutputsByOffset);
    // The report where a job writes its output, or where an output is already.
    if (!options.Report.empty() && (reportWritten || planner.WritesTo(claims, options.Report)))
      report_ = ReportClash::Output;
  }
  if (!options.Report.empty() && (guard_.IsInput(report.EntryId) || guard_.IsInput(report.Id)))
    report_ = ReportClash::Input;
}
