/*
 * Turns the result of each movie or job into one Record, then prints that record. MovieRecord
 * covers a movie that was found, and FileRecord covers a job with something left to say after its
 * movies. A record carries either a failure (FailedPath, Failure, Error) or a line for people
 * (Said), and RecordPrinter::Print sends each to Output before handing the record to Tell. Output
 * decides by mode which stream gets the text, so the wording here is the same in every mode except
 * for what dry run and the output folder change.
 */
#include "printers.h"

#include <functional>

#include "names.h"
#include "process.h"

namespace {

// What a failure says, in words: our own cause, or the system's text for its code.
std::string ReasonText(const IoError& error) {
  switch (error.Fault) {
  case IoFault::None:
    return "unknown error";
  case IoFault::ShortRead:
    return "the file ended early";
  case IoFault::ShortWrite:
    return "a write moved fewer bytes than asked";
  case IoFault::NotOpen:
    return "the file is not open";
  case IoFault::System:
    break;
  }
  // Reached only for a system fault, the one kind whose SystemCode is used.
  return Process().ErrorText(error.SystemCode);
}

// A movie with no kind is shown under the uncompressed signature, so a line always has one to
// begin with.
const char* Signature(MovieKind kind) {
  return kind == MovieKind::None ? "FWS" : MovieSignature(kind);
}

// Why a movie is damaged, as its line says it.
std::string DamageText(const FoundMovie& movie) {
  switch (movie.Why) {
  case Damage::CutShort:
    return "cut short: " + std::to_string(movie.Available) + " of " + std::to_string(movie.Length) +
           " bytes";
  case Damage::ZeroFilled:
    return "zero-filled";
  case Damage::Corrupt:
    return "corrupt stream";
  case Damage::Checksum:
    return "bad checksum";
  case Damage::Length:
    return "wrong length";
  case Damage::Tags:
    return "broken tags";
  case Damage::None:
    break;
  }
  return "";
}

// What the run prints about one movie: its kind, version, what it is, size and offset;
// for a damaged one, why instead of its size where it is cut short.
std::string MovieText(const MovieResult& result) {
  const FoundMovie& movie = result.Movie;
  std::string text = std::string(Signature(movie.Kind)) + " movie";
  // A negative version means none is known, and the line leaves it out.
  if (movie.Version >= 0) text += ", version " + std::to_string(movie.Version);
  if (result.Description) {
    if (const std::string described = DescriptionText(*result.Description); !described.empty())
      text += ", " + described;
  }
  // The damage text already gives both sizes here, so no separate byte count follows: "damaged
  // (cut short: 500 of 1200 bytes) at 64". Other damage adds the available bytes, as in "damaged
  // (bad checksum), 1200 bytes at 64".
  if (movie.Why == Damage::CutShort)
    return text + ", damaged (" + DamageText(movie) + ") at " + std::to_string(movie.Offset);
  if (movie.Why != Damage::None) {
    return text + ", damaged (" + DamageText(movie) + "), " + std::to_string(movie.Available) +
           " bytes at " + std::to_string(movie.Offset);
  }
  return text + ", " + std::to_string(movie.Length) + " bytes at " + std::to_string(movie.Offset);
}

// Sets all the failure fields together. `failure` must not be empty, because Print takes an empty
// one to mean that nothing failed. Said stays empty, so no ordinary line is printed as well.
void Fail(Record& record, const std::string& path, const std::string& failure,
          const std::string& error) {
  record.Outcome = "failed";
  record.FailedPath = path;
  record.Failure = failure;
  record.Error = error;
}

// A path that named no file.
void ProblemRecord(Record& record, const Job& job, bool recursive) {
  // An empty folder is not a failure: it sets Said and leaves Failure empty, unlike the other
  // cases.
  switch (job.Problem) {
  case PathProblem::NoExecutables:
    record.Outcome = "no-executables";
    record.Said =
        recursive ? "no executables in this folder or below" : "no executables in this folder";
    return;
  case PathProblem::Missing:
    return Fail(record, job.InputPath(), "no such file or folder", "no such file or folder");
  case PathProblem::LinkLoop:
    return Fail(record, job.InputPath(), "too many levels of symbolic links",
                "too many levels of symbolic links");
  case PathProblem::NotRegular:
    return Fail(record, job.InputPath(), "not a regular file", "not a regular file");
  case PathProblem::CannotList: {
    const std::string reason = "cannot list: " + ReasonText(job.ProblemError());
    return Fail(record, job.InputPath(), reason, reason);
  }
  case PathProblem::CannotQuery:
  case PathProblem::None: {
    const std::string reason = "cannot read: " + ReasonText(job.ProblemError());
    return Fail(record, job.InputPath(), reason, reason);
  }
  }
}

// A failure that names its paths twice: as a line shows them, and as they are for JSON.
void NotWritten(Record& record, const std::string& path,
                const std::function<std::string(std::string (*)(const std::string&))>& why) {
  // Calls `why` twice, once with Shown for the line and once with a function that returns the name
  // unchanged for JSON. Only the line gets the "not written: " prefix, as the JSON outcome already
  // says the job failed.
  Fail(record, path, "not written: " + why(Shown),
       why([](const std::string& name) { return name; }));
}

// A job the plan refused: its output would replace another input, or another job's output.
void RefusedRecord(Record& record, const Job& job, const JobList& jobs) {
  record.Output = job.OutputPath();
  NotWritten(record, job.InputPath(), [&](std::string (*name)(const std::string&)) -> std::string {
    // Rival is an index into `jobs` and is read only when the verdict is not AnotherInput.
    if (job.Verdict == JobVerdict::AnotherInput)
      return name(job.OutputPath()) + " is one of the inputs";
    return name(job.OutputPath()) + " is written by " + name(jobs[job.Rival].InputPath()) +
           " in this run";
  });
}

// What failed of a movie found: where (the input or the output) and why.
void MovieFailed(Record& record, const Job& job, const MovieResult& movie, const JobList& jobs,
                 const Settings& settings) {
  const std::string error = ReasonText(movie.Error);
  const auto failed = [&](const std::string& path, const std::string& why) {
    Fail(record, path, why, why);
  };
  // The path passed on shows where the fault lies: the output for trouble in writing, the input
  // for trouble in reading, decompressing or a refused output.
  switch (movie.Why) {
  case Reason::OutputProtected:
    return failed(movie.Output, "protected, not replaced: " + error);
  case Reason::NotAMovieFile:
    return failed(movie.Output, "protected, not replaced: not a regular file");
  case Reason::FolderReadOnly:
    // With an output folder already given, advising -o would not help, so the system's reason is
    // told instead.
    if (!settings.OutputFolder.empty()) return failed(movie.Output, "cannot write: " + error);
    return failed(movie.Output, "cannot write beside it: the folder is read-only (use -o FOLDER)");
  case Reason::OutputIsInput:
    // The name function is ignored because this text holds no path. The advice is added only when
    // decompressing.
    return NotWritten(record, job.InputPath(), [&](std::string (*)(const std::string&)) {
      return std::string("the output would replace its own input") +
             (settings.Extract.Decompress ? " (use -o FOLDER)" : "");
    });
  case Reason::OutputIsAnInput:
    return NotWritten(record, job.InputPath(), [&](std::string (*name)(const std::string&)) {
      return name(movie.Output) + " is one of the inputs";
    });
  case Reason::OutputIsReport:
    return NotWritten(record, job.InputPath(), [&](std::string (*name)(const std::string&)) {
      return name(settings.Report) + " is the report";
    });
  // Here the clash was found for a single movie's output, so the rival comes from the movie's
  // RivalJob and not from the job's Rival.
  case Reason::OutputIsRivals:
    return NotWritten(record, job.InputPath(), [&](std::string (*name)(const std::string&)) {
      return name(movie.Output) + " is written by " + name(jobs[movie.RivalJob].InputPath()) +
             " in this run";
    });
  case Reason::StreamShort:
  case Reason::StreamLong:
    return failed(job.InputPath(), std::string("cannot decompress: the stream gives ") +
                                       (movie.Why == Reason::StreamShort ? "fewer" : "more") +
                                       " bytes than its header says");
  case Reason::StreamCorrupt:
  case Reason::StreamChanged:
    return failed(job.InputPath(), "cannot decompress: the stream does not decode");
  case Reason::NotRegular:
    return failed(job.InputPath(), "not a regular file");
  case Reason::CannotRead:
  case Reason::SearchUnreadable:
    return failed(job.InputPath(), "cannot read: " + error);
  // Any reason not listed above is told as a failure to write the output, with the error's own
  // text.
  default:
    return failed(movie.Output, "cannot write: " + error);
  }
}

} // namespace

Record MovieRecord(const Job& job, const MovieResult& movie, const JobList& jobs,
                   const Settings& settings) {
  Record record;
  record.Path = job.InputPath();
  record.Holds = movie.Holds;
  // Points at the caller's result without copying it, so the record must not outlive `movie`.
  // Movie prints the record at once, which keeps to this.
  record.Movie = &movie;
  const bool damaged = movie.Movie.Why != Damage::None;
  const std::string text = MovieText(movie);
  const std::string found = text + " -> " + Shown(movie.Output);
  switch (movie.What) {
  case Outcome::Kept:
    record.Output = movie.Output;
    record.Outcome = damaged ? "damaged" : "kept";
    record.Said = found + " (kept, not replaced)";
    break;
  case Outcome::Failed:
    // Set even though nothing was written there, so the record still names the output that was
    // meant.
    record.Output = movie.Output;
    MovieFailed(record, job, movie, jobs, settings);
    break;
  case Outcome::MovieFile:
    record.Outcome = "movie-file";
    record.Said = text + " (the file is this movie)";
    break;
  // Output stays empty, and the line has no arrow, since no file was made for this movie.
  case Outcome::NotWritten:
    record.Outcome = "damaged";
    record.Said = text;
    break;
  default:
    record.Output = movie.Output;
    // Damage comes first: a damaged movie is "damaged" even in a dry run, and only a sound one is
    // "found" or "written".
    record.Outcome = damaged ? "damaged" : settings.DryRun ? "found" : "written";
    record.Said = found;
    if (movie.MovedAside) record.Said += " (its folder is read-only)";
    if (settings.DryRun) {
      record.Said += " (dry run, not written)";
    } else if (movie.WrittenAs != movie.Movie.Kind) {
      record.Said += " (written as " + std::string(Signature(movie.WrittenAs)) + ", " +
                     std::to_string(movie.WrittenBytes) + " bytes)";
    }
    if (!movie.Sha256.empty()) record.Said += " sha256 " + movie.Sha256;
    break;
  }
  return record;
}

// The tests run in order: a path problem, then a refusal by the plan, and only then the search's
// result, which would mean nothing for a job that never ran.
std::optional<Record> FileRecord(const Job& job, const FileResult& result, const JobList& jobs,
                                 const Settings& settings) {
  Record record;
  record.Path = job.InputPath();
  if (job.Problem != PathProblem::None) {
    ProblemRecord(record, job, settings.Recursive);
    return record;
  }
  // OwnInput is let through with Run: it is no refusal of the whole job, and MovieFailed has words
  // for an output that would replace its own input.
  if (job.Verdict != JobVerdict::Run && job.Verdict != JobVerdict::OwnInput) {
    RefusedRecord(record, job, jobs);
    return record;
  }
  record.Holds = result.Holds;
  switch (result.What) {
  case Outcome::NoMovie:
  case Outcome::NotExecutable:
    record.Outcome = "no-movie";
    record.Said = "no movie found";
    return record;
  case Outcome::Failed: {
    const std::string reason = result.Why == Reason::NotRegular
                                   ? std::string("not a regular file")
                                   : "cannot read: " + ReasonText(result.Error);
    Fail(record, job.InputPath(), reason, reason);
    return record;
  }
  default:
    // An empty result keeps Result from printing a second record for a file whose movies were
    // already told.
    return std::nullopt; // its movies said it all
  }
}

std::string CountsLine(const Tally& tally, bool dryRun) {
  // Drops a zero count together with its comma. Movies, files without one and failures are always
  // given: "1 movie written, 2 kept, 3 without a movie, 0 failed".
  const auto some = [](std::size_t count, const char* what) {
    return count == 0 ? std::string() : std::to_string(count) + " " + what + ", ";
  };
  return std::to_string(tally.Movies) + (tally.Movies == 1 ? " movie " : " movies ") +
         (dryRun ? "found, " : "written, ") + some(tally.Kept, "kept") +
         some(tally.Damaged, "damaged") +
         some(tally.MovieFiles, tally.MovieFiles == 1 ? "movie file" : "movie files") +
         std::to_string(tally.Without) + " without a movie, " + std::to_string(tally.Failures) +
         " failed";
}

// At most one of the two lines is printed for a record, since the functions above fill either
// Failure or Said. Tell comes last, so a JSON record follows its failure line.
void RecordPrinter::Print(const Record& record) {
  if (!record.Failure.empty()) output_.Failure(Shown(record.FailedPath) + ": " + record.Failure);
  if (!record.Said.empty()) output_.Line(Shown(record.Path) + ": " + record.Said);
  Tell(record);
}

// Called for each movie as it lands, so its line does not wait for the rest of the file.
void RecordPrinter::Movie(const Job& job, const MovieResult& movie) {
  Print(MovieRecord(job, movie, jobs_, settings_));
}

void RecordPrinter::Result(const Job& job, const FileResult& result) {
  if (const auto record = FileRecord(job, result, jobs_, settings_)) Print(*record);
}

void RecordPrinter::End(const Tally& tally) {
  // Needed apart from the erase in Output::Write, which returns before erasing once standard
  // output has stopped.
  output_.EraseProgress();
  output_.Line(CountsLine(tally, settings_.DryRun));
}

// Runs for failures too, so a failed job still gives its JSON record.
void JsonPrinter::Tell(const Record& record) {
  output_.Json(JsonRecord(record));
}

// The printer keeps references to all three arguments, so they must outlive it. Quiet mode also
// gets the TextPrinter; Output is what holds back its lines and progress.
std::unique_ptr<RunPrinter> MakePrinter(Output& output, const JobList& jobs,
                                        const Settings& settings) {
  if (GivesRecords(settings.Mode)) return std::make_unique<JsonPrinter>(output, jobs, settings);
  return std::make_unique<TextPrinter>(output, jobs, settings);
}
