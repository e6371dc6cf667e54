// Every file operation of one extraction is failed in turn (N = 1, 2, 3 ... until no
// fault fires), and so is every write to the console and the report over a whole run.
// The executables' names lie outside the ANSI code pages' letters, so that on Windows
// every operation goes through the wide calls and the log shows the names as those
// code pages do.
// After each fault: the lines are those of the step that failed, no handle is left
// open, no temporary file is left, the user's existing movie file is unchanged unless
// the run succeeded, and the next executable is extracted as usual.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "extract.h"
#include "search.h"
#include "folder_run.h"
#include "support/faulty_platform.h"
#include "support/movies.h"
#include "support/named_temporary_files.h"
#include "support/temp_folder.h"

namespace {

const std::string Old = "the movie the user had before";

// The two executables and their movies; the first comes first in every listing.
const std::string InA = "\xd0\x98\xd0\xb3\xd1\x80\xd0\xb0.exe"; // Cyrillic
const std::string OutA = "\xd0\x98\xd0\xb3\xd1\x80\xd0\xb0.swf";
const std::string InB = "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0.exe"; // Japanese
const std::string OutB = "\xe3\x82\xb2\xe3\x83\xbc\xe3\x83\xa0.swf";

// A name as the folder run logs it.
std::string Shown(const std::string& name) {
  return NativePlatform(0, nullptr).LogName(name);
}

// "MZ", filler bytes that vary, seven zeros before "FWS" at `at`, and a tail after it.
std::string MovieExe(std::size_t size, std::size_t at) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(1 + (i * 7) % 250);
  bytes[0] = 'M';
  bytes[1] = 'Z';
  for (std::size_t i = at - 7; i < at; ++i)
    bytes[i] = '\0';
  bytes.replace(at, 3, "FWS");
  return bytes;
}

const std::string ExeA = MovieExe(900, 300);
const std::string ExeB = MovieExe(700, 300);

std::string Created(const std::string& name, std::size_t size) {
  return "-- " + Shown(name) + " created (" + std::to_string(size) + " bytes)\r\n\r\n";
}

// What a clean extraction of an executable logs.
std::string SuccessLines(const std::string& input, const std::string& output, std::size_t at,
                         std::size_t size, bool scan) {
  std::string lines = "-- File to process: " + Shown(input) + "\r\n";
  if (scan)
    lines += ">> Looking for SWF data...\r\n>> SWF data found at " + std::to_string(at) + "\r\n";
  return lines + ">> Extracting SWF data...\r\n" + Created(output, size - at);
}

// How the first executable's movie is found: by the marker, at a given location, or as any
// projector's.
enum class Mode { Scan, Given, Any };

// A CWS movie at 300 in the same filler, found by "/any".
std::string AnyExe(std::size_t size) {
  std::string bytes = MovieExe(size, 300);
  const std::string movie = CwsMovie(FwsMovie(10, Tag(12, std::string(300, 'm')) + EndTag));
  bytes.replace(300, movie.size(), movie);
  return bytes;
}

const std::string AnyA = AnyExe(900);
const std::string AnyB = AnyExe(700);
const std::size_t AnyLength =
    CwsMovie(FwsMovie(10, Tag(12, std::string(300, 'm')) + EndTag)).size();

// The two executables of a mode, and what a clean extraction of each leaves.
struct Sample {
  std::string ExeA, ExeB, MovieA, MovieB, LinesA, LinesB;
};

Sample SampleFor(Mode mode) {
  if (mode == Mode::Any) {
    const std::string found = ">> Looking for SWF data...\r\n>> SWF data found at 300\r\n"
                              ">> Movie: CWS, version 10\r\n>> Extracting SWF data...\r\n";
    return {AnyA,
            AnyB,
            AnyA.substr(300, AnyLength),
            AnyB.substr(300, AnyLength),
            "-- File to process: " + Shown(InA) + "\r\n" + found + Created(OutA, AnyLength),
            "-- File to process: " + Shown(InB) + "\r\n" + found + Created(OutB, AnyLength)};
  }
  const bool scan = mode == Mode::Scan;
  return {ExeA,
          ExeB,
          ExeA.substr(300),
          ExeB.substr(300),
          SuccessLines(InA, OutA, 300, 900, scan),
          SuccessLines(InB, OutB, 300, 700, scan)};
}

bool HasTemporaryFile() {
  return ListFolder().find(".swfpull-") != std::string::npos;
}

class FaultTest : public ::testing::Test {
protected:
  void SetUp() override {
    faulty_.PendingConsole = &state_.ConsoleBuffer;
    savedBlockSize_ = ScanBlockSize;
    ScanBlockSize = 64; // a scan of several blocks, each read can fail on its own
  }
  void TearDown() override { ScanBlockSize = savedBlockSize_; }

  void Fixture(const Sample& sample = SampleFor(Mode::Scan)) {
    WriteFileBytes(InA, sample.ExeA);
    WriteFileBytes(OutA, Old);
    WriteFileBytes(InB, sample.ExeB);
    if (FileExists(OutB)) std::filesystem::remove(PathOf(OutB));
    if (FileExists("Report.txt")) std::remove("Report.txt");
  }

  // The driver's part for one entry: the "File to process" line, then ProcessFile; then
  // the lines it logged are written, as the next file or the run's end would write them.
  void Process(const std::string& name) {
    ProcessEntries(state_, {name});
    FlushLog(state_);
  }

  // Fails each file operation of the first executable's extraction in turn; returns the outcomes
  // seen.
  std::map<std::string, int> SweepProcessFile(Mode mode, bool persistent) {
    state_ = RunState{};
    state_.AutoSearch = mode == Mode::Scan;
    state_.AnyMovie = mode == Mode::Any;
    state_.Location = mode == Mode::Given ? 300 : 0;
    const Sample sample = SampleFor(mode);
    std::set<FaultOp> ops = FaultyPlatform::FileOps();
    // A deletion that keeps failing must leave the temporary file; that is not a fault
    // of ours, so the persistent sweep spares it.
    if (persistent) ops.erase(FaultOp::Delete);
    faulty_.Watch(ops);

    const std::string& success = sample.LinesA;
    Fixture(sample);
    faulty_.Arm(0, 0);
    faulty_.Console().clear();
    Process(InA);
    EXPECT_EQ(faulty_.Console(), success);
    EXPECT_EQ(ReadFileBytes(OutA), sample.MovieA);
    const std::vector<FaultyPlatform::Call> clean = faulty_.Trace();

    std::map<std::string, int> outcomes;
    for (std::size_t n = 1;; ++n) {
      Fixture(sample);
      faulty_.Console().clear();
      faulty_.Arm(n, EIO, persistent);
      Process(InA);
      faulty_.Disarm();
      if (n > clean.size()) {
        EXPECT_FALSE(faulty_.Fired());
        break;
      }
      const FaultyPlatform::Call& at = clean[n - 1];
      const std::string where = std::string(FaultOpName(at.Op)) + " #" + std::to_string(n) +
                                (persistent ? " on" : " once");
      EXPECT_TRUE(faulty_.Fired()) << where;

      // The lines logged up to the failed step; a failure inside the scan's loop ends the
      // scan, which then reports that it found nothing.
      std::string expected = success.substr(0, at.ConsoleBytes);
      const std::string looking = ">> Looking for SWF data...\r\n";
      const bool inScan =
          expected.size() >= looking.size() &&
          expected.compare(expected.size() - looking.size(), looking.size(), looking) == 0;
      if (inScan) expected += "-- Error: SWF data not found!\r\n\r\n";
      const bool succeeded = at.ConsoleBytes == success.size();
      EXPECT_EQ(faulty_.Console(), expected) << where;
      EXPECT_TRUE(faulty_.OpenHandles().empty()) << where;
      EXPECT_FALSE(HasTemporaryFile()) << where << ": " << ListFolder();
      EXPECT_EQ(ReadFileBytes(OutA), succeeded ? sample.MovieA : Old) << where;

      std::string outcome =
          succeeded                                             ? "created all the same"
          : inScan                                              ? "SWF data not found"
          : expected.find(">> Extracting") != std::string::npos ? "failed extracting"
          : expected.find("found at") != std::string::npos      ? "failed after the scan"
                                                                : "no message";
      ++outcomes[outcome];

      // The batch goes on with the next executable.
      faulty_.Console().clear();
      Process(InB);
      EXPECT_EQ(faulty_.Console(), sample.LinesB) << where;
      EXPECT_EQ(ReadFileBytes(OutB), sample.MovieB) << where;
      EXPECT_EQ(ListFolder(), InA + " " + OutA + " " + InB + " " + OutB) << where;
      EXPECT_TRUE(faulty_.OpenHandles().empty()) << where;
    }
    return outcomes;
  }

  // Every mode's sweep, each fault once and from then on; `way` names the temporary file's.
  void SweepEveryMode(const std::string& way);

  static void Summary(const std::string& title, const std::map<std::string, int>& outcomes) {
    int total = 0;
    std::string parts;
    for (const auto& [outcome, count] : outcomes) {
      total += count;
      parts += (parts.empty() ? "" : ", ") + std::to_string(count) + " " + outcome;
    }
    std::cout << "[faults] " << title << ": " << total << " injected: " << parts << "\n";
  }

  TempFolder folder_;
  RunState state_;
  FaultyPlatform faulty_;
  ScopedPlatform scoped_{faulty_};
  std::size_t savedBlockSize_ = 0;
};

// Every row of the failure table that a mode can reach is reached, whether a fault fires
// once or from then on, with the temporary file unnamed (where the system makes one) and
// named. Reads name their offsets, so there is no seek to fail.
TEST_F(FaultTest, EveryFileOperationFailsCleanly) {
#if defined(_WIN32)
  const bool ways[] = {true}; // every temporary file is named
#else
  const bool ways[] = {false, true};
#endif
  for (const bool named : ways) {
    const std::string way = named ? "named temporary file" : "unnamed temporary file";
    SCOPED_TRACE(way);
    std::optional<NamedTemporaryFiles> namedFiles;
    if (named) namedFiles.emplace();
    SweepEveryMode(way);
  }
}

void FaultTest::SweepEveryMode(const std::string& way) {
  const struct {
    Mode mode;
    const char* title;
    std::vector<std::string> reached;
  } modes[] = {
      {Mode::Scan, "scan", {"no message", "SWF data not found", "failed extracting"}},
      {Mode::Given, "given location", {"no message", "failed extracting"}},
      {Mode::Any,
       "any projector's movie",
       {"no message", "SWF data not found", "failed extracting"}},
  };
  for (const auto& m : modes) {
    for (bool persistent : {false, true}) {
      const auto outcomes = SweepProcessFile(m.mode, persistent);
      Summary(std::string(m.title) + ", " + way + ", each file operation failed " +
                  (persistent ? "from then on" : "once"),
              outcomes);
      for (const std::string& outcome : m.reached)
        EXPECT_GT(outcomes.count(outcome), 0u) << m.title << ": " << outcome;
      // The copy reads from the movie's offset: no call comes between the line that
      // says where the movie is and the one that announces the copy.
      EXPECT_EQ(outcomes.count("failed after the scan"), 0u) << m.title;
    }
  }
}

// A deletion that fails leaves the (named) temporary file, but never touches the user's
// file.
TEST_F(FaultTest, AFailedDeletionLeavesTheUsersFileAlone) {
  const NamedTemporaryFiles named;
  state_.AutoSearch = false;
  state_.Location = 301; // no marker there: the temporary file must go
  Fixture();
  faulty_.Watch({FaultOp::Delete});
  faulty_.Arm(1, EIO);
  Process(InA);
  EXPECT_TRUE(faulty_.Fired());
  EXPECT_EQ(faulty_.Console(), "-- File to process: " + Shown(InA) +
                                   "\r\n-- Error: there is no SWF data at 301[dec]!\r\n\r\n");
  EXPECT_EQ(ReadFileBytes(OutA), Old);
  EXPECT_TRUE(HasTemporaryFile());
  EXPECT_TRUE(faulty_.OpenHandles().empty());
}

// The console and the report fail on their own: the lines of a failed write are lost to
// that sink alone, later lines still go out, and the files are extracted all the same.
TEST_F(FaultTest, LogSinkFailuresNeverStopTheRun) {
  faulty_.Watch(FaultyPlatform::LogSinkOps());
  const std::string banner = "\r\nFlash extractor by Dravin\r\n";
  const std::string noReport = ">> Could not rewrite report file!\r\n";
  // The run's log, one write at a time: the lines go out before each file is opened,
  // before each scan and copy, and before the report is closed.
  const std::vector<std::string> writes = {
      banner + "\r\n" + "-- File to process: " + Shown(InA) + "\r\n",
      ">> Looking for SWF data...\r\n",
      ">> SWF data found at 300\r\n>> Extracting SWF data...\r\n",
      Created(OutA, 600) + "-- File to process: " + Shown(InB) + "\r\n",
      ">> Looking for SWF data...\r\n",
      ">> SWF data found at 300\r\n>> Extracting SWF data...\r\n",
      Created(OutB, 400) + "\r\n-- Done (0 ticks)\r\n",
  };

  std::map<std::string, int> outcomes;
  for (bool persistent : {false, true}) {
    for (std::size_t n = 1;; ++n) {
      Fixture();
      faulty_.Console().clear();
      faulty_.SetStdin("\n");
      faulty_.Arm(n, EIO, persistent);
      EXPECT_EQ(RunBatch(), 0);
      const bool fired = faulty_.Fired();
      const FaultyPlatform::Call firedCall = faulty_.FiredCall();
      faulty_.Disarm();
      const std::string where = std::string(fired ? FaultOpName(firedCall.Op) : "none") + " #" +
                                std::to_string(n) + (persistent ? " on" : " once");

      // What each sink should hold: the calls go report creation, then for every write
      // the console and (while the report is open) the report, then the report's close.
      std::size_t call = 0;
      auto fails = [&] {
        ++call;
        return call == n || (persistent && call > n);
      };
      const bool reportOK = !fails();
      std::string console, report;
      for (std::size_t i = 0; i < writes.size(); ++i) {
        std::string text = writes[i];
        if (i == 0 && !reportOK) text.insert(banner.size(), noReport);
        if (!fails()) console += text;
        if (reportOK && !fails()) report += writes[i];
      }
      if (reportOK) fails(); // the close: its failure is ignored

      EXPECT_EQ(faulty_.Console(), console) << where;
      if (reportOK) {
        EXPECT_EQ(ReadFileBytes("Report.txt"), report) << where;
      } else {
        EXPECT_FALSE(FileExists("Report.txt")) << where;
      }
      EXPECT_EQ(ReadFileBytes(OutA), ExeA.substr(300)) << where;
      EXPECT_EQ(ReadFileBytes(OutB), ExeB.substr(300)) << where;
      EXPECT_FALSE(HasTemporaryFile()) << where;
      EXPECT_TRUE(faulty_.OpenHandles().empty()) << where;
      if (!fired) break;
      ++outcomes[std::string(FaultOpName(firedCall.Op)) + (persistent ? " from then on" : " once")];
    }
  }
  Summary("console and report failed", outcomes);
}

// Reads and writes that move fewer bytes than asked are completed by their callers: the
// scan, the copy and the report lose no byte.
TEST_F(FaultTest, ShortTransfersAreCompleted) {
  for (std::size_t most : {1u, 3u, 7u, 10u}) {
    Fixture();
    faulty_.Console().clear();
    faulty_.SetStdin("\n");
    faulty_.Arm(0, 0);
    faulty_.MaxTransfer = most;
    EXPECT_EQ(RunBatch(), 0);
    faulty_.MaxTransfer = 0;
    const std::string expected =
        "\r\nFlash extractor by Dravin\r\n\r\n" + SuccessLines(InA, OutA, 300, 900, true) +
        SuccessLines(InB, OutB, 300, 700, true) + "\r\n-- Done (0 ticks)\r\n";
    EXPECT_EQ(faulty_.Console(), expected) << most;
    EXPECT_EQ(ReadFileBytes("Report.txt"), expected) << most;
    EXPECT_EQ(ReadFileBytes(OutA), ExeA.substr(300)) << most;
    EXPECT_EQ(ReadFileBytes(OutB), ExeB.substr(300)) << most;
    EXPECT_TRUE(faulty_.OpenHandles().empty()) << most;
  }
}

} // namespace
