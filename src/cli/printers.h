// The command line's printers: what the run loop tells, turned into lines for people or
// into JSON records (json.cpp). Both say the same of every movie and file, from one record
// of it, as soon as it lands.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "run.h"

// What the command line says of one job, or of one movie of it.
struct Record {
  const char* Outcome = "failed";     // JSON's: written, kept, found, damaged, movie-file,
                                      // no-movie, no-executables, failed
  std::string Path;                   // the job's path
  std::optional<Container> Holds;     // what the file is, when its first bytes were read
  std::string Output;                 // the output it names, or ""
  const MovieResult* Movie = nullptr; // the movie, when one was found
  // A failure: the path its line names (the input's or the output's), and why (the
  // line's words after that path; JSON's `error` is `Error`, which may leave out the
  // line's first words).
  std::string FailedPath;
  std::string Failure;
  std::string Error;
  // What standard output says of the job, after its path ("" for nothing).
  std::string Said;
};

// The record of a movie of `job`'s file; `jobs` are the run's, for the job whose input or
// output it would write over.
Record MovieRecord(const Job& job, const MovieResult& movie, const JobList& jobs,
                   const Settings& settings);

// The record of a job after its movies, when there is one to make: a path that named no
// file, a job the plan refused, a file that told no movie, or a search that failed.
std::optional<Record> FileRecord(const Job& job, const FileResult& result, const JobList& jobs,
                                 const Settings& settings);

// The counts of the run's last line.
std::string CountsLine(const Tally& tally, bool dryRun);

// What both printers do: each record in turn, its failure on standard error and its line
// for people (on standard output, or with --json in the report alone), and the counts at
// the end.
class RecordPrinter : public RunPrinter {
public:
  RecordPrinter(Output& output, const JobList& jobs, const Settings& settings)
      : output_(output), jobs_(jobs), settings_(settings) {}
  void Movie(const Job& job, const MovieResult& movie) final;
  void Result(const Job& job, const FileResult& result) final;
  bool Stopped() const override { return output_.Stopped(); }
  void End(const Tally& tally) override;

protected:
  // What the printer says of a record besides its lines.
  virtual void Tell(const Record& record) { (void)record; }

  Output& output_;
  const JobList& jobs_;
  const Settings& settings_;

private:
  void Print(const Record& record);
};

// A line for people of each movie or file, and the progress of a long run.
class TextPrinter final : public RecordPrinter {
public:
  using RecordPrinter::RecordPrinter;
  void Progress(const RunProgress& progress) override { output_.Progress(progress); }
};

// A JSON record of each movie or file.
class JsonPrinter final : public RecordPrinter {
public:
  using RecordPrinter::RecordPrinter;

protected:
  void Tell(const Record& record) override;
};

// The printer of the output mode the settings give.
std::unique_ptr<RunPrinter> MakePrinter(Output& output, const JobList& jobs,
                                        const Settings& settings);

// The JSON record of one job or movie, on one line: `path`, `outcome`, `container`,
// `offset`, `signature`, `version`, `bytes`, what the movie is (`width`, `height`,
// `frame_rate`, `frame_count`, `actionscript3`, `uncompressed_bytes`), `output`,
// `written_as`, `written_bytes` and `error`; `path_bytes` and `output_bytes` where a name
// is not valid Unicode; `damage` and `available_bytes` for a damaged movie; `sha256` for a
// movie written with --hash.
std::string JsonRecord(const Record& record);
