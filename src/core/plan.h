// The jobs of a run, planned before anything is opened for writing: each input with
// its output, resolved to what the files are on disk (device and inode, volume and
// index), never to how their paths are spelled. The plan passes over the program's own
// file and the same job reached twice, and refuses an output that would replace an
// input, two inputs whose outputs are one file, and a report that is an input or an
// output.
#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "UTypes.h"
#include "files.h"
#include "guard.h"

// What the plan made of a job.
enum class JobVerdict {
  Run,          // to be done
  Repeat,       // the same input to the same output as an earlier job: done once, silently
  Self,         // the program's own file, found in a folder: passed over
  OwnInput,     // its output is its own input: searched (the file may be a movie itself,
                // told as such), and no movie written over it
  AnotherInput, // its output is another job's input: not written
  Collides,     // an earlier job writes the same output: not written
};

// A path that names no file to work on, told in its turn among the jobs.
enum class PathProblem {
  None,
  Missing,       // nothing there, or a link to nothing
  LinkLoop,      // links that lead to each other
  NotRegular,    // a FIFO, a device, a socket
  CannotList,    // a folder that cannot be read
  NoExecutables, // a folder that holds none
  CannotQuery,   // asking what the path is failed
};

// One file to work on: the path to open and where its movie goes.
struct Job {
  std::string Input;
  std::string Output;
  std::string Fallback; // where its movie goes when its output's folder is read-only, or ""
  bool Listed = false; // found in a folder listing, not named (the program's own file is
                       // passed over only there)
  // A path of the walk that gave no file: the job is only told, in its turn.
  PathProblem Problem = PathProblem::None;
  IoError ProblemError;

  // Set by the plan.
  JobVerdict Verdict = JobVerdict::Run;
  std::size_t Rival = 0; // Collides, AnotherInput: the job whose output or input it is
};

// How a report would clash with the jobs.
enum class ReportClash {
  None,
  Input,  // the report is one of the inputs
  Output, // the report is where a movie is written
};

struct PlanOptions {
  std::string Report;  // the report's path, or "" for none
  std::string OwnPath; // the running program, passed over in folder listings
  // Only the report is checked against the inputs, and only when it could be one of
  // them (a link, or a file of more than one name): the jobs are taken as they are.
  bool ReportOnly = false;
  // Each movie of a file goes to an output named by its offset, known only once it is
  // found: a job's Output stands for them all. Two jobs of one Output may write the same
  // names, and whether one of them is an input is known only when it is written: the
  // guard asks then.
  bool OutputsByOffset = false;
};

// Where an output lies: the folder it goes into (what that folder is, or the nearest one
// that exists and the path below it that does not yet), and the name as the system
// compares names.
struct OutputKey {
  FileIdentity Folder;
  std::string Below;
  std::string Name;

  friend bool operator<(const OutputKey& a, const OutputKey& b) {
    if (a.Folder < b.Folder || b.Folder < a.Folder) return a.Folder < b.Folder;
    if (a.Below != b.Below) return a.Below < b.Below;
    return a.Name < b.Name;
  }
};

class Plan {
public:
  // Plans `jobs` in their order: the first job to claim an output keeps it.
  Plan(std::vector<Job> jobs, const PlanOptions& options);

  const std::vector<Job>& Jobs() const { return jobs_; }
  ReportClash Report() const { return report_; }
  // What the outputs may not be, for the run to ask before each movie is put in place:
  // the inputs as the plan found them, and the rivals of jobs whose outputs are named by
  // their movies' offsets.
  OutputGuard& Guard() { return guard_; }

private:
  OutputKey KeyOf(const std::string& path);
  FileIdentity FolderIdentity(const std::string& folder, std::string& below);

  std::vector<Job> jobs_;
  ReportClash report_ = ReportClash::None;
  OutputGuard guard_;
  std::map<FileIdentity, std::size_t> inputs_; // what each input is -> its first job
  std::map<std::string, std::pair<FileIdentity, std::string>> folders_; // resolved folders
};
