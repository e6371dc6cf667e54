#include "plan.h"

#include <utility>

#include "naming.h"
#include "paths.h"

Plan::Plan(std::vector<Job> jobs, const PlanOptions& options) : jobs_(std::move(jobs)) {
  FileServices& files = Files();
  PathInfo report;
  if (!options.Report.empty()) files.PathQuery(options.Report, report);
  if (options.ReportOnly) {
    // A report of one name that is no link is none of the inputs, whose names differ from
    // its own: nothing more needs asking.
    const bool couldBeAnInput = report.Link || report.Names > 1;
    if (options.Report.empty() || !couldBeAnInput) return;
  }

  FileIdentity own;
  if (!options.OwnPath.empty()) {
    PathInfo info;
    if (files.PathQuery(options.OwnPath, info) == 0) own = info.Id;
  }

  // What each input is; the first job that reads a file stands for it.
  std::vector<PathInfo> inputs(jobs_.size());
  for (std::size_t i = 0; i < jobs_.size(); ++i) {
    Job& job = jobs_[i];
    if (job.Problem != PathProblem::None) continue;
    if (files.PathQuery(job.Input, inputs[i]) != 0) continue; // the open will tell
    if (job.Listed && inputs[i].Id == own) {
      job.Verdict = JobVerdict::Self;
      continue;
    }
    for (const FileIdentity& id : {inputs[i].Id, inputs[i].EntryId}) {
      if (id.Known) inputs_.emplace(id, i);
      guard_.AddInput(id, i);
    }
  }

  if (!options.ReportOnly) {
    std::map<OutputKey, std::size_t> writers;         // output -> the job that writes it
    std::set<std::pair<std::string, OutputKey>> done; // input and output of each job
    std::set<FileIdentity> outputFiles;               // outputs that exist already
    for (std::size_t i = 0; i < jobs_.size(); ++i) {
      Job& job = jobs_[i];
      if (job.Problem != PathProblem::None || job.Verdict != JobVerdict::Run) continue;
      const OutputKey key = KeyOf(job.Output);
      // The same file to the same output: the input by what it is where that is known.
      const FileIdentity& id = inputs[i].Id;
      const std::string input =
          id.Known ? std::to_string(id.Device) + ":" + std::to_string(id.Index) : job.Input;
      if (!done.emplace(input, key).second) {
        job.Verdict = JobVerdict::Repeat;
        continue;
      }
      PathInfo output;
      if (!options.OutputsByOffset && files.PathQuery(job.Output, output) == 0 &&
          output.EntryId.Known) {
        outputFiles.insert(output.EntryId);
        const auto reader = inputs_.find(output.EntryId);
        if (reader != inputs_.end()) {
          const bool own = output.EntryId == inputs[i].Id || output.EntryId == inputs[i].EntryId;
          job.Verdict = own ? JobVerdict::OwnInput : JobVerdict::AnotherInput;
          job.Rival = reader->second;
          continue;
        }
      }
      const auto [writer, added] = writers.emplace(key, i);
      if (!added) {
        if (options.OutputsByOffset) {
          // Its movies' names clash with the earlier job's only where their offsets do.
          guard_.SetRival(i, writer->second);
        } else {
          job.Verdict = JobVerdict::Collides;
          job.Rival = writer->second;
        }
      }
    }
    if (!options.Report.empty() && report_ == ReportClash::None) {
      if (writers.count(KeyOf(options.Report)) > 0 ||
          (report.EntryId.Known && outputFiles.count(report.EntryId) > 0) ||
          (report.Id.Known && outputFiles.count(report.Id) > 0))
        report_ = ReportClash::Output;
    }
  }
  if (!options.Report.empty() &&
      (inputs_.count(report.EntryId) > 0 || (report.Id.Known && inputs_.count(report.Id) > 0)))
    report_ = ReportClash::Input;
}

OutputKey Plan::KeyOf(const std::string& path) {
  OutputKey key;
  key.Folder = FolderIdentity(ParentFolder(path), key.Below);
  key.Name = Files().NameKey(NamePart(path));
  return key;
}

// What `folder` is; for one that does not exist yet, what its nearest existing folder is,
// with the path from there in `below` ("." and ".." taken as they read, since the folders
// will be made so).
FileIdentity Plan::FolderIdentity(const std::string& folder, std::string& below) {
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
