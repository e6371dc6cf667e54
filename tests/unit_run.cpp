// The run loop: what it tells a printer, in what order, and its tally of a run where each
// kind of outcome happens once; a printer that can say nothing more stops the run before
// the next movie is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run.h"
#include "support/movies.h"
#include "support/temp_folder.h"

namespace {

// Writes down what the loop tells it.
class Recorder final : public RunPrinter {
public:
  std::vector<std::string> Told;
  std::size_t StopAfterMovies = 0; // 0: never
  void Begin(std::size_t total) override { Told.push_back("begin " + std::to_string(total)); }
  void Start(const Job& job) override { Told.push_back("start " + job.InputPath()); }
  void Movie(const Job& job, const MovieResult& movie) override {
    Told.push_back("movie " + job.InputPath() + " " + std::to_string(movie.Movie.Offset));
    ++movies_;
  }
  void Result(const Job& job, const FileResult& result) override {
    Told.push_back("result " + job.InputPath() + " " + std::to_string(result.Movies));
  }
  bool Stopped() const override { return StopAfterMovies != 0 && movies_ >= StopAfterMovies; }
  void End(const Tally&) override { Told.push_back("end"); }

private:
  std::size_t movies_ = 0;
};

Job MakeJob(const std::string& input, const std::string& output,
            JobVerdict verdict = JobVerdict::Run, PathProblem problem = PathProblem::None) {
  Job job(input, output);
  job.Verdict = verdict;
  job.Problem = problem;
  return job;
}

const std::string Movie = FwsMovie(8, ShowFrame + EndTag);
const std::string Filler(100, 'x');

TEST(RunJobs, TellsAndCountsEachOutcome) {
  TempFolder folder;
  WriteFileBytes("movie.dat", Filler + Movie + Filler);
  WriteFileBytes("kept.dat", Filler + Movie + Filler);
  WriteFileBytes("kept.swf", "the user's movie");
  WriteFileBytes("cut.dat", Filler + CwsMovie(FwsMovie(8, ShowFrame + Tag(12, std::string(3000, 'x')) +
                                                                 EndTag)).substr(0, 40));
  WriteFileBytes("movie.swf", Movie);
  WriteFileBytes("none.dat", Filler);
  const JobList jobs = {
      MakeJob("movie.dat", "out1.swf"),
      MakeJob("none.dat", "out2.swf"),
      MakeJob("movie.swf", "movie.swf", JobVerdict::OwnInput),
      MakeJob("kept.dat", "kept.swf"),
      MakeJob("cut.dat", "out3.swf"),
      MakeJob("missing.dat", "out4.swf"), // gone since the walk: cannot be read
      MakeJob("gone", "", JobVerdict::Run, PathProblem::Missing),
      MakeJob("empty", "", JobVerdict::Run, PathProblem::NoExecutables),
      MakeJob("movie.dat", "out1.swf", JobVerdict::Repeat),
  };
  RunOptions options;
  options.Extract.How = Search::First;
  options.Extract.NoClobber = true;
  Recorder printer;
  const Tally tally = RunJobs(jobs, options, printer);
  EXPECT_EQ(tally.Movies, 1u);
  EXPECT_EQ(tally.Kept, 1u);
  EXPECT_EQ(tally.Damaged, 1u);
  EXPECT_EQ(tally.MovieFiles, 1u);
  EXPECT_EQ(tally.Without, 1u);
  EXPECT_EQ(tally.Failures, 2u);
  EXPECT_EQ(tally.Empty, 1u);
  EXPECT_FALSE(tally.Stopped);
  const std::vector<std::string> told = {
      "begin 6",          "start movie.dat", "movie movie.dat 100", "result movie.dat 1",
      "start none.dat",   "result none.dat 0", "start movie.swf",   "movie movie.swf 0",
      "result movie.swf 1", "start kept.dat",  "movie kept.dat 100", "result kept.dat 1",
      "start cut.dat",    "movie cut.dat 100", "result cut.dat 1",   "start missing.dat",
      "result missing.dat 0", "result gone 0", "result empty 0",     "end"};
  EXPECT_EQ(printer.Told, told);
  EXPECT_EQ(ReadFileBytes("out1.swf"), Movie);
  EXPECT_EQ(ReadFileBytes("kept.swf"), "the user's movie");
  EXPECT_FALSE(FileExists("out3.swf")) << "a damaged movie is written only with --salvage";
}

// Every movie of a file is told as it lands, before the next is searched for: a printer
// that can say nothing more after the first ends the run before the second is written.
TEST(RunJobs, StopsBeforeTheNextMovie) {
  TempFolder folder;
  WriteFileBytes("three.dat", Filler + Movie + Filler + Movie + Filler + Movie);
  RunOptions options;
  options.Extract.How = Search::Every;
  Recorder printer;
  printer.StopAfterMovies = 1;
  const Tally tally = RunJobs({MakeJob("three.dat", "three.swf"), MakeJob("three.dat", "x.swf")},
                             options, printer);
  EXPECT_TRUE(tally.Stopped);
  EXPECT_EQ(tally.Movies, 1u);
  EXPECT_TRUE(FileExists("three.100.swf"));
  EXPECT_FALSE(FileExists("three." + std::to_string(200 + Movie.size()) + ".swf"));
  EXPECT_EQ(printer.Told.back(), "end");
}

} // namespace
