#include "run.h"

#include <algorithm>

#include "extract.h"

namespace {

// The extraction's events, passed on to the printer: each movie counted as it lands, and
// the bytes the file at hand has read turned into the run's progress.
class JobEvents final : public ExtractEvents {
public:
  JobEvents(RunPrinter& printer, const Job& job, RunProgress& progress, Tally& tally)
      : printer_(printer), job_(job), progress_(progress), tally_(tally) {}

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
  void Landed(const MovieResult& movie) override {
    Count(tally_, movie);
    printer_.Movie(job_, movie);
  }
  bool Stopped() const override { return printer_.Stopped(); }

  // The furthest the file at hand was read.
  std::int64_t Read() const { return read_; }

private:
  RunPrinter& printer_;
  const Job& job_;
  const RunProgress& progress_;
  Tally& tally_;
  std::int64_t read_ = 0;
};

// A job the loop extracts: one the plan let run, or one whose output is its own input,
// whose file may be a movie itself (which is told, and nothing written).
bool IsToDo(const Job& job) {
  return job.Problem == PathProblem::None &&
         (job.Verdict == JobVerdict::Run || job.Verdict == JobVerdict::OwnInput);
}

bool IsTold(const Job& job) {
  return job.Verdict != JobVerdict::Repeat && job.Verdict != JobVerdict::Self;
}

} // namespace

FileResult ProcessFile(const Job& job, std::size_t index, const RunOptions& options,
                       ExtractEvents& events) {
  return ExtractOne(options.Extract, {job.InputPath(), job.OutputPath(), job.FallbackPath(), index},
                    events);
}

void Count(Tally& tally, const MovieResult& movie) {
  if (movie.What == Outcome::Failed) {
    ++tally.Failures;
  } else if (movie.Movie.Why != Damage::None) {
    ++tally.Damaged;
  } else if (movie.What == Outcome::Kept) {
    ++tally.Kept;
  } else if (movie.What == Outcome::MovieFile) {
    ++tally.MovieFiles;
  } else {
    ++tally.Movies;
  }
}

void Count(Tally& tally, const FileResult& file) {
  switch (file.What) {
  case Outcome::NotExecutable:
  case Outcome::NoMovie:
    ++tally.Without;
    break;
  case Outcome::Failed:
    ++tally.Failures;
    break;
  default:
    break; // its movies are counted on their own
  }
}

Tally RunJobs(const JobList& jobs, const RunOptions& options, RunPrinter& printer) {
  Tally tally;
  RunProgress progress;
  for (const Job& job : jobs)
    progress.Total += IsToDo(job) ? 1 : 0;
  printer.Begin(progress.Total);
  for (std::size_t index = 0; index < jobs.size(); ++index) {
    const Job& job = jobs[index];
    if (!IsTold(job)) continue;
    if (!IsToDo(job)) {
      ++(job.Problem == PathProblem::NoExecutables ? tally.Empty : tally.Failures);
      printer.Result(job, FileResult{});
    } else {
      progress.Current = &job;
      printer.Progress(progress);
      printer.Start(job);
      JobEvents events(printer, job, progress, tally);
      const FileResult result = ProcessFile(job, index, options, events);
      Count(tally, result);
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
