// The run loop both ways in share: the planned jobs in their order, each extracted by
// the core, everything it finds told to a printer, which turns it into the way in's
// own text. The loop decides nothing a user hears; the printer decides nothing the loop
// does, but for ending the run when it can say nothing more.
#pragma once

#include <cstddef>
#include <cstdint>

#include "events.h"
#include "outcome.h"
#include "plan.h"

// The counts of a run.
struct Tally {
  std::size_t Movies = 0;     // whole movies written (or found, without writing)
  std::size_t Kept = 0;       // whole movies whose output was left as it was
  std::size_t Damaged = 0;    // damaged movies told, written or not
  std::size_t MovieFiles = 0; // files that are a movie themselves
  std::size_t Without = 0;    // files without a movie
  std::size_t Failures = 0;   // movies, files and paths the system or the plan failed
  std::size_t Empty = 0;      // named folders that held nothing to work on
  bool Stopped = false;       // the printer ended the run before its last job
};

// Where a run is: jobs done of those to do, the one at hand, and the bytes read so far
// (those of the jobs done and what the one at hand has read of its file).
struct RunProgress {
  std::size_t Done = 0;
  std::size_t Total = 0;
  const Job* Current = nullptr;
  std::int64_t Bytes = 0;
};

// What the run loop tells a way in. The extraction's own events (a search starts, the
// movie is found, it is written) come as they happen.
class RunPrinter : public ExtractEvents {
public:
  // The run starts with `total` jobs to do.
  virtual void Begin(std::size_t total) { (void)total; }
  // Before each job, and as a long one reads on.
  virtual void Progress(const RunProgress& progress) { (void)progress; }
  // A job to do starts.
  virtual void Start(const Job& job) { (void)job; }
  // A movie of `job`'s file, as it lands.
  virtual void Movie(const Job& job, const MovieResult& movie) { (void)job, (void)movie; }
  // What became of a job, after its movies: one for every job done, every job the plan
  // refused and every path that named no file (the job tells which; `result` is the
  // extraction's, or a failure with no detail for those the loop did not extract).
  virtual void Result(const Job& job, const FileResult& result) = 0;
  // The run has ended.
  virtual void End(const Tally& tally) { (void)tally; }
};

struct RunOptions {
  ExtractOptions Extract;
};

// The work on one job: the extraction of its input into its output.
FileResult ProcessFile(const Job& job, std::size_t index, const RunOptions& options,
                       ExtractEvents& events);

// Counts what became of a movie, and of a file (its movies counted on their own).
void Count(Tally& tally, const MovieResult& movie);
void Count(Tally& tally, const FileResult& file);

// Runs the jobs in their order and returns the counts; stops before the next job, or the
// next movie, once the printer says it is Stopped().
Tally RunJobs(const JobList& jobs, const RunOptions& options, RunPrinter& printer);
