// The command line's printers: what the run loop tells, turned into lines for people or
// into JSON records. Both say the same of every job, from one record of it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "output.h"
#include "run.h"

// What the command line says of one job, or of one movie of it.
struct Record {
  const char* Outcome = "failed";     // JSON's: written, kept, found, no-movie,
                                      // no-executables, failed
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

// The records of `job`, which `result` tells of: one for each movie found, or one for the
// file; `jobs` are the run's, for the job whose output it would write.
std::vector<Record> RecordsOf(const Job& job, const ExtractResult& result,
                              const std::vector<Job>& jobs, const Settings& settings);

// The counts of the run's last line.
std::string CountsLine(const Tally& tally, bool dryRun);

// What both printers do: each record of a job in turn, its failure on standard error and
// its line for people (on standard output, or with --json in the report alone), and the
// counts at the end.
class RecordPrinter : public RunPrinter {
public:
  RecordPrinter(Output& output, const std::vector<Job>& jobs, const Settings& settings)
      : output_(output), jobs_(jobs), settings_(settings) {}
  void Result(const Job& job, const ExtractResult& result) final;
  bool Stopped() const override { return output_.Stopped(); }
  void End(const Tally& tally) override;

protected:
  // What the printer says of a record besides its lines.
  virtual void Tell(const Record& record) { (void)record; }

  Output& output_;
  const std::vector<Job>& jobs_;
  const Settings& settings_;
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

// The JSON record of one job or movie, on one line: `path`, `outcome`, `container`,
// `offset`, `signature`, `version`, `bytes`, what the movie is (`width`, `height`,
// `frame_rate`, `frame_count`, `actionscript3`, `uncompressed_bytes`), `output`,
// `written_as`, `written_bytes` and `error`, with `path_bytes` and `output_bytes` where a
// name is not valid Unicode.
std::string JsonRecord(const Record& record);
