#include "run.h"

#include <algorithm>

namespace {

// The extraction's events, passed on to the printer, with the bytes the file at hand has
// read turned into the run's progress.
class JobEvents final : public ExtractEvents {
public:
  JobEvents(RunPrinter& printer, RunProgress& progress) : printer_(printer), progress_(progress) {}

  void Looking() override { printer_.Looking(); }
  void Found(std::int64_t offset, MovieKind kind, int version) override {
    printer_.Found(offset, kind, version);
  }
  void Extracting() override { printer_.Extracting(); }
  void Written(std::int64_t bytes) override { printer_.Written(bytes); }
  void Reading(std::int64_t offset) override {
    if (offset > read_) read_ = offset;
    RunProgress now = progress_;
    now.Bytes += offset;
    printer_.Progress(now);
  }

  // The furthest the file at hand was read.
  std::int64_t Read() const { return read_; }

private:
  RunPrinter& printer_;
  const RunProgress& progress_;
  std::int64_t read_ = 0;
};

bool IsToDo(const Job& job) {
  return job.Problem == PathProblem::None && job.Verdict == JobVerdict::Run;
}

bool IsTold(const Job& job) {
  return job.Verdict != JobVerdict::Repeat && job.Verdict != JobVerdict::Self;
}

} // namespace

ExtractResult ProcessFile(const Job& job, const RunOptions& options, ExtractEvents& events) {
  return ExtractOne(options.Extract, job.Input, job.Output, events);
}

Tally RunJobs(const std::vector<Job>& jobs, const RunOptions& options, RunPrinter& printer) {
  Tally tally;
  RunProgress progress;
  for (const Job& job : jobs)
    progress.Total += IsToDo(job) ? 1 : 0;
  printer.Begin(progress.Total);
  for (const Job& job : jobs) {
    if (!IsTold(job)) continue;
    if (!IsToDo(job)) {
      ++(job.Problem == PathProblem::NoExecutables ? tally.Empty : tally.Failures);
      printer.Result(job, ExtractResult{});
    } else {
      progress.Current = &job;
      printer.Progress(progress);
      printer.Start(job);
      JobEvents events(printer, progress);
      const ExtractResult result = ProcessFile(job, options, events);
      if (!result.Movies.empty()) {
        // Each movie counts on its own: written (or kept), or failed.
        for (const MovieResult& movie : result.Movies)
          ++(movie.What == Outcome::Failed ? tally.Failures : tally.Movies);
      } else {
        switch (result.What) {
        case Outcome::Written:
        case Outcome::Kept:
          ++tally.Movies;
          break;
        case Outcome::NotExecutable:
        case Outcome::NoMovie:
          ++tally.Without;
          break;
        case Outcome::Failed:
          ++tally.Failures;
          break;
        }
      }
      ++progress.Done;
      progress.Bytes += std::max(result.InputBytes, events.Read());
      printer.Result(job, result);
    }
    if (printer.Stopped()) {
      tally.Stopped = true;
      break;
    }
  }
  printer.End(tally);
  return tally;
}
