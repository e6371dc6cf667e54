#include "printers.h"

#include <nlohmann/json.hpp>

#include "names.h"
#include "process.h"

namespace {

#if defined(_WIN32)
constexpr bool WideNames = true;
#else
constexpr bool WideNames = false;
#endif

std::string Shown(const std::string& name) {
  return ShownName(name, WideNames);
}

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

// What the run prints about one movie: its kind, version, size and offset.
std::string MovieText(const ExtractResult& result) {
  std::string text = result.Kind == MovieKind::None ? "FWS" : MovieSignature(result.Kind);
  text += " movie";
  if (result.Version >= 0) text += ", version " + std::to_string(result.Version);
  return text + ", " + std::to_string(result.Bytes) + " bytes at " +
         std::to_string(result.Span.Offset);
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

} // namespace

Record RecordOf(const Job& job, const ExtractResult& result, const std::vector<Job>& jobs,
                const Settings& settings) {
  Record record;
  record.Path = job.Input;
  if (job.Problem != PathProblem::None) {
    ProblemRecord(record, job, settings.Recursive);
    return record;
  }
  if (job.Verdict != JobVerdict::Run) {
    RefusedRecord(record, job, jobs);
    return record;
  }
  switch (result.What) {
  case Outcome::Written:
    record.Outcome = settings.DryRun ? "found" : "written";
    record.Movie = &result;
    record.Output = job.Output;
    record.Said = MovieText(result) + " -> " + Shown(job.Output) +
                  (settings.DryRun ? " (dry run, not written)" : "");
    break;
  case Outcome::NotExecutable:
    record.Outcome = "not-executable";
    record.Said = "not a Windows executable";
    break;
  case Outcome::NoMovie:
    record.Outcome = "no-movie";
    record.Said = "no movie found";
    break;
  case Outcome::Failed:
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
  return record;
}

std::string CountsLine(const Tally& tally, bool dryRun) {
  return std::to_string(tally.Movies) + (tally.Movies == 1 ? " movie " : " movies ") +
         (dryRun ? "found, " : "written, ") + std::to_string(tally.Without) + " without a movie, " +
         std::to_string(tally.Failures) + " failed";
}

void TextPrinter::Result(const Job& job, const ExtractResult& result) {
  const Record record = RecordOf(job, result, jobs_, settings_);
  if (!record.Failure.empty()) output_.Error(Shown(record.FailedPath) + ": " + record.Failure);
  if (!record.Said.empty()) output_.Line(Shown(record.Path) + ": " + record.Said);
}

void TextPrinter::End(const Tally& tally) {
  output_.EraseProgress();
  output_.Line(CountsLine(tally, settings_.DryRun));
}

void JsonPrinter::Result(const Job& job, const ExtractResult& result) {
  const Record record = RecordOf(job, result, jobs_, settings_);
  if (!record.Failure.empty()) output_.Error(Shown(record.FailedPath) + ": " + record.Failure);
  if (!record.Said.empty()) output_.Line(Shown(record.Path) + ": " + record.Said);
  output_.Json(JsonRecord(record));
}

void JsonPrinter::End(const Tally& tally) {
  output_.Line(CountsLine(tally, settings_.DryRun));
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
  if (const ExtractResult* movie = record.Movie; movie != nullptr) {
    object["offset"] = movie->Span.Offset;
    object["signature"] = movie->Kind == MovieKind::None ? "FWS" : MovieSignature(movie->Kind);
    object["version"] = movie->Version < 0 ? ordered_json(nullptr) : ordered_json(movie->Version);
    object["bytes"] = movie->Bytes;
  } else {
    for (const char* field : {"offset", "signature", "version", "bytes"})
      object[field] = nullptr;
  }
  if (record.Output.empty()) {
    object["output"] = nullptr;
  } else {
    name("output", "output_bytes", record.Output);
  }
  bool lossy = false;
  object["error"] = record.Error.empty()
                        ? ordered_json(nullptr)
                        : ordered_json(UnicodeName(record.Error, WideNames, lossy));
  return object.dump();
}
