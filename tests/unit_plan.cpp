// The plan's verdicts, each from a small tree of real files: what each job is, and what
// the report may not be, by what the files are on disk rather than how their paths read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "files.h"
#include "plan.h"
#include "support/temp_folder.h"
#include "walk.h"

namespace {

// A job of `input` into `output`, as the walk makes it (`listed`: found in a folder).
Job MakeJob(const std::string& input, const std::string& output, bool listed = false) {
  // Listed decides what happens to the program's own file: found in a folder it is passed over as
  // Self, named by the user it runs.
  Job job(input, output);
  job.Listed = listed;
  return job;
}

// Lets the cases spell paths with "/" and still give the plan the platform's own separator. Where
// that is "/" already, nothing changes.
std::string Native(std::string path) {
  for (char& c : path)
    if (c == '/') c = PathSeparator;
  return path;
}

// The verdict at index i is that of job i, but rivals has entries only for the jobs that have a
// rival, so its index advances separately. Each entry is the index of the other job.
struct PlanCase {
  const char* what;
  JobList jobs;
  std::vector<JobVerdict> verdicts;
  std::vector<std::size_t> rivals = {}; // for each Collides or AnotherInput, in order
};

// The cases use paths relative to the current folder. Inputs exist on disk, while some output
// folders do not, so the plan must also match paths that are yet to be made.
TEST(Plan, EachJobsVerdict) {
  TempFolder folder;
  std::filesystem::create_directories(PathOf("d1"));
  for (const char* name : {"a.exe", "b.exe", "movie.swf", "d1/a.exe", "d1/a.scr", "a.swf"})
    WriteFileBytes(Native(name), "MZ");
  // Links may not be allowed on the machine. The error_code overloads report that instead of
  // throwing, and the checks that need links are then left out. The result is read after each
  // call, since the next call overwrites it.
  std::error_code unsupported;
  std::filesystem::create_directory_symlink(PathOf("d1"), PathOf("via"), unsupported);
  const bool links = !unsupported;
  std::filesystem::create_hard_link(PathOf("a.exe"), PathOf("h.exe"), unsupported);
  const bool hardLinks = !unsupported;
  // An absolute path, while the jobs say just "b.exe": the plan has to recognise the file, not the
  // spelling.
  const std::string ownPath = NameOf(std::filesystem::current_path() / "b.exe");

  // Several rows turn on which verdict wins. The same input into the same output is a Repeat, not
  // a collision. In the a.swf row the rival is job 1, which comes after the job it stops, so a job
  // cannot be judged by the earlier ones alone.
  const std::vector<PlanCase> cases = {
      {"two inputs, two outputs",
       {MakeJob("a.exe", "a.swf"), MakeJob("b.exe", "b.swf")},
       {JobVerdict::Run, JobVerdict::Run}},
      {"the same job twice, however spelled",
       {MakeJob("a.exe", "a.swf"), MakeJob(Native("./a.exe"), Native("./a.swf"))},
       {JobVerdict::Run, JobVerdict::Repeat}},
      {"two inputs, one output",
       {MakeJob(Native("d1/a.exe"), Native("d1/a.swf")),
        MakeJob(Native("d1//a.scr"), Native("d1//a.swf"))},
       {JobVerdict::Run, JobVerdict::Collides},
       {0}},
      {"an output that is its own input",
       {MakeJob("movie.swf", "movie.swf")},
       {JobVerdict::OwnInput}},
      {"an output that is another job's input",
       {MakeJob("a.exe", "a.swf"), MakeJob("a.swf", "a.swf")},
       {JobVerdict::AnotherInput, JobVerdict::OwnInput},
       {1}},
      {"the program's own file, found in a folder and named",
       {MakeJob("b.exe", "b.swf", true), MakeJob("b.exe", "out.swf")},
       {JobVerdict::Self, JobVerdict::Run}},
      {"two outputs whose names the plan sorts as one (their hashes are the same)",
       {MakeJob("a.exe", "40189.swf"), MakeJob("b.exe", "797186.swf")},
       {JobVerdict::Run, JobVerdict::Run}},
      {"one output folder reached through \"..\" in a folder yet to be made",
       {MakeJob("a.exe", Native("new/../x/a.swf")), MakeJob(Native("d1/a.exe"), Native("x/a.swf"))},
       {JobVerdict::Run, JobVerdict::Collides},
       {0}},
  };
  for (const PlanCase& c : cases) {
    PlanOptions options;
    options.OwnPath = ownPath;
    const Plan plan(c.jobs, options);
    // The loop below indexes the plan's jobs by the expected verdicts, so a plan of another length
    // has to stop the test here.
    ASSERT_EQ(plan.Jobs().size(), c.verdicts.size()) << c.what;
    std::size_t rival = 0;
    for (std::size_t i = 0; i < c.verdicts.size(); ++i) {
      const Job& job = plan.Jobs()[i];
      EXPECT_EQ(job.Verdict, c.verdicts[i]) << c.what << ", job " << i;
      if (job.Verdict == JobVerdict::Collides || job.Verdict == JobVerdict::AnotherInput) {
        ASSERT_LT(rival, c.rivals.size()) << c.what;
        EXPECT_EQ(job.Rival, c.rivals[rival++]) << c.what << ", job " << i;
      }
    }
    EXPECT_EQ(plan.Report(), ReportClash::None) << c.what;
  }
  if (links) {
    // Neither a.swf exists yet, so the collision can only be found through the folder: d1 and via
    // are one folder, and the inputs a.exe and a.scr are two files.
    const Plan plan({MakeJob(Native("d1/a.exe"), Native("d1/a.swf")),
                     MakeJob(Native("via/a.scr"), Native("via/a.swf"))},
                    PlanOptions{});
    EXPECT_EQ(plan.Jobs()[1].Verdict, JobVerdict::Collides) << "a folder reached through a link";
  }
  if (hardLinks) {
    // Both inputs are the same file on disk, yet h.exe is no Repeat of a.exe, because each name
    // has an output of its own.
    const Plan plan({MakeJob("a.exe", "a.swf"), MakeJob("h.exe", "h.swf")}, PlanOptions{});
    EXPECT_EQ(plan.Jobs()[1].Verdict, JobVerdict::Run) << "two names of one file are two files";
  }
  // Every movie of a file named by its offset: two jobs of one output name may both run,
  // and the guard keeps their movies apart.
  PlanOptions byOffset;
  byOffset.OutputsByOffset = true;
  Plan every({MakeJob(Native("d1/a.exe"), Native("d1/a.swf")),
              MakeJob(Native("d1/a.scr"), Native("d1/a.swf"))},
             byOffset);
  EXPECT_EQ(every.Jobs()[1].Verdict, JobVerdict::Run);
  // The guard is told the job and the offset, not a path. Job 0's movie at 1024 is d1/a.1024.swf,
  // so job 1 may not write that name, while its movie at 2048 is free.
  every.Guard().Wrote(0, 1024);
  EXPECT_EQ(every.Guard().Ask(Native("d1/a.1024.swf"), 1, 1024).What, OutputGuard::Clash::Rival);
  EXPECT_EQ(every.Guard().Ask(Native("d1/a.1024.swf"), 1, 1024).Job, 0u);
  EXPECT_EQ(every.Guard().Ask(Native("d1/a.2048.swf"), 1, 2048).What, OutputGuard::Clash::None);
  // One path, two answers: d1/a.scr is the input of job 1, so it is another job's input to job 0
  // and its own to job 1.
  EXPECT_EQ(every.Guard().Ask(Native("d1/a.scr"), 0, 0).What, OutputGuard::Clash::AnotherInput);
  EXPECT_EQ(every.Guard().Ask(Native("d1/a.scr"), 1, 0).What, OutputGuard::Clash::OwnInput);
}

// The plan of the jobs the walk makes, which share their folders and keep only their names:
// each job's input as the walk spells it, and its verdict.
TEST(Plan, TheWalksJobs) {
  // The walk lists a folder's files in name order, and the expected jobs below rely on it.
  TempFolder folder;
  for (const char* sub : {"d1", "d2", "big"})
    std::filesystem::create_directories(PathOf(sub));
  for (const char* name : {"a.exe", "d1/a.exe", "d1/b.exe", "d2/A.exe", "d2/a.scr"})
    WriteFileBytes(Native(name), "MZ");
#if defined(_WIN32)
  const JobVerdict caseless = JobVerdict::Collides; // A.swf is a.swf
#else
  const JobVerdict caseless = JobVerdict::Run;
#endif
  const struct {
    const char* what;
    std::vector<std::string> paths;
    std::string output; // -o
    std::vector<std::pair<std::string, JobVerdict>> jobs;
  } cases[] = {
      {"a folder reached by two spellings",
       {"d1", Native("./d1")},
       "",
       {{"d1/a.exe", JobVerdict::Run},
        {"d1/b.exe", JobVerdict::Run},
        {"./d1/a.exe", JobVerdict::Repeat},
        {"./d1/b.exe", JobVerdict::Repeat}}},
      {"the same folder again, its movies into another folder",
       {"d1", "d1"},
       "out",
       {{"d1/a.exe", JobVerdict::Run},
        {"d1/b.exe", JobVerdict::Run},
        {"d1/a.exe", JobVerdict::Repeat},
        {"d1/b.exe", JobVerdict::Repeat}}},
      {"names that differ only in letter case",
       {"d2"},
       "",
       {{"d2/A.exe", JobVerdict::Run}, {"d2/a.scr", caseless}}},
      {"one output folder through \"..\", for files named and listed",
       {"a.exe", "d1"},
       Native("new/../out"),
       {{"a.exe", JobVerdict::Run},
        {"d1/a.exe", JobVerdict::Collides},
        {"d1/b.exe", JobVerdict::Run}}},
  };
  // Each case goes through the real walk with default settings but for the paths and the output
  // folder. InputPath must keep the user's spelling, such as "./d1/a.exe", even where the verdict
  // shows that the plan knew the file.
  for (const auto& c : cases) {
    Settings settings;
    settings.Paths = c.paths;
    settings.OutputFolder = c.output;
    const Plan plan(WalkPaths(settings), PlanOptions{});
    ASSERT_EQ(plan.Jobs().size(), c.jobs.size()) << c.what;
    for (std::size_t i = 0; i < c.jobs.size(); ++i) {
      const Job& job = plan.Jobs()[i];
      EXPECT_EQ(job.InputPath(), Native(c.jobs[i].first)) << c.what << ", job " << i;
      EXPECT_EQ(job.Verdict, c.jobs[i].second) << c.what << ", job " << i;
      // In every row with a collision, the job that holds the name is the first one.
      if (job.Verdict == JobVerdict::Collides) EXPECT_EQ(job.Rival, 0u) << c.what;
    }
  }

  // The program's own file among many in a folder is passed over, and only it; named, it
  // is done.
  for (int i = 0; i < 300; ++i)
    WriteFileBytes(Native("big/p" + std::to_string(100 + i) + ".exe"), "MZ");
  Settings settings;
  // The numbers run from 100 to 399, all of three digits, so name order is number order and
  // p250.exe is job 150. Naming it again after the folder adds job 300, hence 301 jobs.
  settings.Paths = {"big", Native("big/p250.exe")};
  PlanOptions options;
  options.OwnPath = NameOf(std::filesystem::current_path() / "big" / "p250.exe");
  const Plan plan(WalkPaths(settings), options);
  ASSERT_EQ(plan.Jobs().size(), 301u);
  for (std::size_t i = 0; i < 300; ++i) {
    EXPECT_EQ(plan.Jobs()[i].Verdict, i == 150 ? JobVerdict::Self : JobVerdict::Run) << i;
    EXPECT_EQ(plan.Jobs()[i].OutputPath(), Native("big/p" + std::to_string(100 + i) + ".swf"));
  }
  // Job 150 has the same input, but it was passed over as Self, so this job is no Repeat and must
  // run.
  EXPECT_EQ(plan.Jobs()[300].Verdict, JobVerdict::Run);
}

// A report may replace an old file, as r.txt shows; what it may not replace is a job's input or
// output. g.swf is refused for being the job's output, not for existing.
TEST(Plan, WhatTheReportMayNotBe) {
  TempFolder folder;
  WriteFileBytes("g.exe", "MZ");
  WriteFileBytes("g.swf", "an old movie");
  WriteFileBytes("r.txt", "an old report");
  std::error_code unsupported;
  // The link's target is relative to the link's own folder, so it leads to the g.exe beside it.
  std::filesystem::create_symlink("g.exe", PathOf("link.txt"), unsupported);
  const bool links = !unsupported;
  const struct {
    const char* what;
    std::string report;
    bool reportOnly;
    ReportClash clash;
  } cases[] = {
      {"a report of its own", "r.txt", false, ReportClash::None},
      {"a new report", "new.txt", false, ReportClash::None},
      {"the input itself", "g.exe", false, ReportClash::Input},
      {"where a movie is written", "g.swf", false, ReportClash::Output},
      {"the folder run's check, of a report of one name", "r.txt", true, ReportClash::None},
  };
  for (const auto& c : cases) {
    PlanOptions options;
    options.Report = c.report;
    options.ReportOnly = c.reportOnly;
    const Plan plan({MakeJob("g.exe", "g.swf")}, options);
    EXPECT_EQ(plan.Report(), c.clash) << c.what;
  }
  if (links) {
    // Writing to link.txt would write through to g.exe, so the clash must be found in both modes,
    // ReportOnly included, although the two names have nothing in common.
    for (bool reportOnly : {false, true}) {
      PlanOptions options;
      options.Report = "link.txt";
      options.ReportOnly = reportOnly;
      EXPECT_EQ(Plan({MakeJob("g.exe", "g.swf")}, options).Report(), ReportClash::Input)
          << "a link to an input, reportOnly " << reportOnly;
    }
  }
}

} // namespace
