#include "printers.h"

#include <nlohmann/json.hpp>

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
  return Process().ErrorText(error.SystemCode);
}

const char* Signature(MovieKind kind) {
  return kind == MovieKind::None ? "FWS" : MovieSignature(kind);
}

// What the run prints about one movie: its kind, version, what it is, size and offset.
std::string MovieText(const MovieResult& movie) {
  std::string text = std::string(Signature(movie.Kind)) + " movie";
  if (movie.Version >= 0) text += ", version " + std::to_string(movie.Version);
  if (movie.Description) {
    if (const std::string described = DescriptionText(*movie.Description); !described.empty())
      text += ", " + described;
  }
  return text + ", " + std::to_string(movie.Bytes) + " bytes at " +
         std::to_string(movie.Span.Offset);
}

void Fail(Record& record, const std::string& path, const std::string& failure,
          const std::string& error) {
  record.Outcome = "failed";
  record.FailedPath = path;
  record.Failure = failure;
  record.Error = error;
}

// A path that named no file.
void ProblemRecord(Record& record, const Job& job, bool recursive) {
  switch (job.Problem) {
  case PathProblem::NoExecutables:
    record.Outcome = "no-executables";
    record.Said =
        recursive ? "no executables in this folder or below" : "no executables in this folder";
    return;
  case PathProblem::Missing:
    return Fail(record, job.Input, "no such file or folder", "no such file or folder");
  case PathProblem::LinkLoop:
    return Fail(record, job.Input, "too many levels of symbolic links",
                "too many levels of symbolic links");
  case PathProblem::NotRegular:
    return Fail(record, job.Input, "not a regular file", "not a regular file");
  case PathProblem::CannotList: {
    const std::string reason = "cannot list: " + ReasonText(job.ProblemError);
    return Fail(record, job.Input, reason, reason);
  }
  case PathProblem::CannotQuery:
  case PathProblem::None: {
    const std::string reason = "cannot read: " + ReasonText(job.ProblemError);
    return Fail(record, job.Input, reason, reason);
  }
  }
}

// A job the plan refused: its output would replace an input, or another job's output.
void RefusedRecord(Record& record, const Job& job, const std::vector<Job>& jobs) {
  record.Output = job.Output;
  // Why, with the names as a line shows them, and as they are for JSON.
  const auto why = [&](const auto& name) -> std::string {
    switch (job.Verdict) {
    case JobVerdict::OwnInput:
      return "the output would replace its own input";
    case JobVerdict::AnotherInput:
      return name(job.Output) + " is one of the inputs";
    default:
      return name(job.Output) + " is written by " + name(jobs[job.Rival].Input) + " in this run";
    }
  };
  Fail(record, job.Input, "not written: " + why(Shown),
       why([](const std::string& name) { return name; }));
}

// What failed of a movie found: where (the input or the output) and why.
void MovieFailed(Record& record, const Job& job, const MovieResult& movie) {
  const std::string error = ReasonText(movie.Error);
  switch (movie.Why) {
  case Reason::OutputProtected:
    return Fail(record, movie.Output, "protected, not replaced: " + error,
                "protected, not replaced: " + error);
  case Reason::OutputIsInput:
    return Fail(record, job.Input, "not written: " + Shown(movie.Output) + " is one of the inputs",
                movie.Output + " is one of the inputs");
  case Reason::StreamShort:
  case Reason::StreamLong:
  case Reason::StreamCorrupt: {
    const std::string why = movie.Why == Reason::StreamCorrupt
                                ? std::string("cannot decompress: the stream does not decode")
                                : std::string("cannot decompress: the stream gives ") +
                                      (movie.Why == Reason::StreamShort ? "fewer" : "more") +
                                      " bytes than its header says";
    return Fail(record, job.Input, why, why);
  }
  case Reason::CannotRead:
    return Fail(record, job.Input, "cannot read: " + error, "cannot read: " + error);
  default:
    return Fail(record, movie.Output, "cannot write: " + error, "cannot write: " + error);
  }
}

// The record of one movie found in `job`'s file.
Record MovieRecord(const Job& job, const ExtractResult& result, const MovieResult& movie,
                   const Settings& settings) {
  Record record;
  record.Path = job.Input;
  record.Holds = result.Holds;
  record.Movie = &movie;
  record.Output = movie.Output;
  const std::string found = MovieText(movie) + " -> " + Shown(movie.Output);
  switch (movie.What) {
  case Outcome::Kept:
    record.Outcome = "kept";
    record.Said = found + " (kept, not replaced)";
    break;
  case Outcome::Failed:
    MovieFailed(record, job, movie);
    break;
  default:
    record.Outcome = settings.DryRun ? "found" : "written";
    record.Said = found;
    if (settings.DryRun) {
      record.Said += " (dry run, not written)";
    } else if (movie.WrittenAs != movie.Kind) {
      record.Said += " (written as " + std::string(Signature(movie.WrittenAs)) + ", " +
                     std::to_string(movie.WrittenBytes) + " bytes)";
    }
    break;
  }
  return record;
}

// A number as JSON shows it: a whole one without a fraction (550, not 550.0).
nlohmann::ordered_json Number(std::optional<double> value) {
  if (!value) return nullptr;
  const auto whole = static_cast<std::int64_t>(*value);
  if (static_cast<double>(whole) == *value) return whole;
  return *value;
}

} // namespace

std::vector<Record> RecordsOf(const Job& job, const ExtractResult& result,
                              const std::vector<Job>& jobs, const Settings& settings) {
  Record record;
  record.Path = job.Input;
  if (job.Problem != PathProblem::None) {
    ProblemRecord(record, job, settings.Recursive);
    return {record};
  }
  if (job.Verdict != JobVerdict::Run) {
    RefusedRecord(record, job, jobs);
    return {record};
  }
  if (!result.Movies.empty()) {
    std::vector<Record> records;
    for (const MovieResult& movie : result.Movies)
      records.push_back(MovieRecord(job, result, movie, settings));
    return records;
  }
  record.Holds = result.Holds;
  switch (result.What) {
  case Outcome::NoMovie:
  case Outcome::NotExecutable:
    record.Outcome = "no-movie";
    record.Said = "no movie found";
    break;
  default:
    if (result.Why == Reason::OutputProtected || result.Why == Reason::CannotWrite) {
      const std::string reason =
          (result.Why == Reason::OutputProtected ? "protected, not replaced: " : "cannot write: ") +
          ReasonText(result.Error);
      record.Output = job.Output;
      Fail(record, job.Output, reason, reason);
    } else {
      const std::string reason = "cannot read: " + ReasonText(result.Error);
      Fail(record, job.Input, reason, reason);
    }
    break;
  }
  return {record};
}

std::string CountsLine(const Tally& tally, bool dryRun) {
  return std::to_string(tally.Movies) + (tally.Movies == 1 ? " movie " : " movies ") +
         (dryRun ? "found, " : "written, ") + std::to_string(tally.Without) + " without a movie, " +
         std::to_string(tally.Failures) + " failed";
}

void RecordPrinter::Result(const Job& job, const ExtractResult& result) {
  for (const Record& record : RecordsOf(job, result, jobs_, settings_)) {
    if (!record.Failure.empty()) output_.Error(Shown(record.FailedPath) + ": " + record.Failure);
    if (!record.Said.empty()) output_.Line(Shown(record.Path) + ": " + record.Said);
    Tell(record);
  }
}

void RecordPrinter::End(const Tally& tally) {
  output_.EraseProgress();
  output_.Line(CountsLine(tally, settings_.DryRun));
}

void JsonPrinter::Tell(const Record& record) {
  output_.Json(JsonRecord(record));
}

std::string JsonRecord(const Record& record) {
  using nlohmann::ordered_json;
  ordered_json object;
  // A name as valid Unicode, and its exact bytes besides where that lost any.
  const auto name = [&object](const char* field, const char* bytesField, const std::string& text) {
    bool lossy = false;
    object[field] = UnicodeName(text, WideNames, lossy);
    if (lossy) object[bytesField] = NameBytes(text, WideNames);
  };
  name("path", "path_bytes", record.Path);
  object["outcome"] = record.Outcome;
  object["container"] =
      record.Holds ? ordered_json(ContainerName(*record.Holds)) : ordered_json(nullptr);
  const MovieResult* movie = record.Movie;
  const MovieDescription* described =
      movie != nullptr && movie->Description ? &*movie->Description : nullptr;
  if (movie != nullptr) {
    object["offset"] = movie->Span.Offset;
    object["signature"] = Signature(movie->Kind);
    object["version"] = movie->Version < 0 ? ordered_json(nullptr) : ordered_json(movie->Version);
    object["bytes"] = movie->Bytes;
  } else {
    for (const char* field : {"offset", "signature", "version", "bytes"})
      object[field] = nullptr;
  }
  object["width"] = described ? Number(described->Width()) : ordered_json(nullptr);
  object["height"] = described ? Number(described->Height()) : ordered_json(nullptr);
  object["frame_rate"] = described ? Number(described->FrameRate()) : ordered_json(nullptr);
  object["frame_count"] = described && described->FrameCount ? ordered_json(*described->FrameCount)
                                                             : ordered_json(nullptr);
  object["actionscript3"] = described && described->ActionScript3
                                ? ordered_json(*described->ActionScript3)
                                : ordered_json(nullptr);
  object["uncompressed_bytes"] =
      described ? ordered_json(described->UncompressedBytes) : ordered_json(nullptr);
  if (record.Output.empty()) {
    object["output"] = nullptr;
  } else {
    name("output", "output_bytes", record.Output);
  }
  // What was written (or, in a dry run, would be): nothing for a movie kept or failed.
  const bool written = movie != nullptr && movie->What == Outcome::Written;
  object["written_as"] =
      written ? ordered_json(Signature(movie->WrittenAs)) : ordered_json(nullptr);
  object["written_bytes"] = written ? ordered_json(movie->WrittenBytes) : ordered_json(nullptr);
  bool lossy = false;
  object["error"] = record.Error.empty()
                        ? ordered_json(nullptr)
                        : ordered_json(UnicodeName(record.Error, WideNames, lossy));
  return object.dump();
}
