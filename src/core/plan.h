// The jobs of a run, planned before anything is opened for writing: each input with
// its output, resolved to what the files are on disk (device and inode, volume and
// index), never to how their paths are spelled. The plan passes over the program's own
// file and the same job reached twice, and refuses an output that would replace an
// input, two inputs whose outputs are one file, and a report that is an input or an
// output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "UTypes.h"
#include "files.h"
#include "guard.h"

// What the plan made of a job.
enum class JobVerdict : std::uint8_t {
  Run,          // to be done
  Repeat,       // the same input to the same output as an earlier job: done once, silently
  Self,         // the program's own file, found in a folder: passed over
  OwnInput,     // its output is its own input: searched (the file may be a movie itself,
                // told as such), and no movie written over it
  AnotherInput, // its output is another job's input: not written
  Collides,     // an earlier job writes the same output: not written
};

// A path that names no file to work on, told in its turn among the jobs.
enum class PathProblem : std::uint8_t {
  None,
  Missing,       // nothing there, or a link to nothing
  LinkLoop,      // links that lead to each other
  NotRegular,    // a FIFO, a device, a socket
  CannotList,    // a folder that cannot be read
  NoExecutables, // a folder that holds none
  CannotQuery,   // asking what the path is failed
};

// What the jobs of one folder share, kept once for them all: where their paths and their
// outputs' paths begin, and their names, end to end. A job of whole paths (the tests', a
// path of the walk that gave no file) has one of its own.
struct JobFolder {
  std::string Input;  // what comes before a name in an input's path ("games/old/", or "")
  std::string Output; // what comes before a movie's name in an output's path ("games/old/",
                      // "out/old/"); with WholeOutput, the output's whole path
  bool WholeOutput = false;
  std::string Names; // the names of the folder's jobs, end to end
  IoError Error;     // a path that gave no file: what the system said, where it said it
  std::string Fallback; // what comes before a movie's name where it goes when its output's
                        // folder is read-only, or "" when the run has no such folder
};

// One file to work on: the path to open and where its movie goes, both made when they are
// asked for from the job's folder and its name, so that a run of many files keeps little
// of each.
class Job {
public:
  // The file at `input`, whose movie goes to `output`.
  Job(std::string input, std::string output);
  // The file `name` of `folder` (which keeps the name), whose movie goes to the folder's
  // output with the name's extension made ".swf".
  Job(const std::shared_ptr<JobFolder>& folder, std::string_view name);
  // A path of the walk that gave no file, told in its turn.
  Job(std::string path, PathProblem problem, IoError error = {});

  std::string InputPath() const;
  std::string OutputPath() const; // "" for a job that has none
  std::string FallbackPath() const; // "" for a job that has none
  // The name in its folder (a job of whole paths: its input's path).
  std::string_view Name() const;
  const JobFolder& Folder() const { return *folder_; }
  const IoError& ProblemError() const { return folder_->Error; }

  PathProblem Problem = PathProblem::None;
  bool Listed = false; // found in a folder listing, not named (the program's own file is
                       // passed over only there)

  // Set by the plan.
  JobVerdict Verdict = JobVerdict::Run;
  std::uint32_t Rival = 0; // Collides, AnotherInput: the job whose output or input it is

private:
  std::shared_ptr<const JobFolder> folder_;
  std::uint32_t nameAt_ = 0;
  std::uint32_t nameSize_ = 0;
};

// The jobs of a run, in their order: in blocks, so that a list that grows never holds two
// copies of itself.
using JobList = std::deque<Job>;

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
  // found: a job's OutputPath() stands for them all. Two jobs of one output may write the same
  // names, and whether one of them is an input is known only when it is written: the
  // guard asks then.
  bool OutputsByOffset = false;
};

class Plan {
public:
  // Plans `jobs` in their order: the first job to claim an output keeps it.
  Plan(JobList jobs, const PlanOptions& options);

  const JobList& Jobs() const { return jobs_; }
  ReportClash Report() const { return report_; }
  // What the outputs may not be, for the run to ask before each movie is put in place:
  // the inputs as the plan found them, and the rivals of jobs whose outputs are named by
  // their movies' offsets.
  OutputGuard& Guard() { return guard_; }

private:
  JobList jobs_;
  ReportClash report_ = ReportClash::None;
  OutputGuard guard_;
};
