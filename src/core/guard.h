// What a movie's output may not be: one of the run's inputs, the run's report, or an output
// another job of the run wrote. Known by what the files are on disk (device and inode,
// volume and index), never by how their paths are spelled, and asked just before each
// movie is put in place, for the outputs named only once their movies are found (every
// movie of a file) and for what changes while the run goes on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "files.h"

class OutputGuard {
public:
  enum class Clash {
    None,
    OwnInput,     // the job's own input
    AnotherInput, // another job's input (Job)
    Report,       // the run's report
    Rival,        // a movie another job (Job) put there in this run
  };
  struct Verdict {
    Clash What = Clash::None;
    std::size_t Job = 0;
  };

  // `id` (a file, or the entry that leads to it) is the input of `job`.
  void AddInput(const FileIdentity& id, std::size_t job);
  // Room for `count` inputs, for a plan that knows how many it adds.
  void ReserveInputs(std::size_t count) { inputs_.reserve(count); }
  // Whose input the file `id` is, for `job`: its own (OwnInput), or the first job's whose
  // input it is (AnotherInput), or none's.
  Verdict InputOf(const FileIdentity& id, std::size_t job);
  // True when `id` is one of the inputs.
  bool IsInput(const FileIdentity& id);
  // The report, once it is open.
  void SetReport(const FileIdentity& id) { report_ = id; }
  // `job` writes outputs named like those of the earlier `first` (every movie of a file,
  // each named by its offset): a movie of one of them may not go where another of them
  // put one.
  void SetRival(std::size_t job, std::size_t first);

  // What stands at `target`, where `job` is about to put its movie at `offset`.
  Verdict Ask(const std::string& target, std::size_t job, std::int64_t offset);
  // `job` put its movie at `offset` in place.
  void Wrote(std::size_t job, std::int64_t offset);

private:
  // An input's identity and its job in 16 bytes: the device as its place in devices_.
  struct Input {
    std::uint32_t Device = 0;
    std::uint32_t Job = 0;
    std::uint64_t Index = 0;
  };
  // Where `device` is in devices_, or devices_.size() when it is not there.
  std::uint32_t DeviceOf(std::uint64_t device) const;
  // The inputs whose identity is `id`, in the order of their jobs.
  std::pair<const Input*, const Input*> InputsOf(const FileIdentity& id);

  std::vector<std::uint64_t> devices_; // the inputs' devices, each once
  std::vector<Input> inputs_;          // sorted when asked
  bool sorted_ = true;
  FileIdentity report_;
  std::map<std::size_t, std::size_t> family_; // job -> the first job of its outputs' names
  std::map<std::size_t, std::map<std::int64_t, std::size_t>> wrote_; // first job -> offset ->
                                                                     // the job that wrote it
};
