/*
 * Inputs are appended as they come, and the first question after an addition sorts them and drops
 * repeats, so later lookups are binary searches. Ask compares the identity of what stands at a
 * path with the report and the inputs, then looks up the offset in what Wrote recorded for the
 * job's group. SetRival forms the groups and has to come first, since Wrote notes nothing for a
 * job without one.
 */
#include "guard.h"

#include <algorithm>
#include <tuple>

namespace {

template <typename T> auto Order(const T& input) {
  return std::tie(input.Device, input.Index, input.Job);
}

} // namespace

std::uint32_t OutputGuard::DeviceOf(std::uint64_t device) const {
  // A run's inputs lie on a few devices: the last ones found are looked at first.
  for (std::size_t i = devices_.size(); i-- > 0;)
    if (devices_[i] == device) return static_cast<std::uint32_t>(i);
  return static_cast<std::uint32_t>(devices_.size());
}

void OutputGuard::AddInput(const FileIdentity& id, std::size_t job) {
  if (!id.Known) return;
  Input input;
  input.Device = DeviceOf(id.Device);
  // The place DeviceOf gave for an unseen device is the one this push fills, so the number stored
  // is right either way.
  if (input.Device == devices_.size()) devices_.push_back(id.Device);
  input.Job = static_cast<std::uint32_t>(job);
  input.Index = id.Index;
  inputs_.push_back(input);
  sorted_ = false;
}

std::pair<const OutputGuard::Input*, const OutputGuard::Input*>
OutputGuard::InputsOf(const FileIdentity& id) {
  if (!sorted_) {
    std::sort(inputs_.begin(), inputs_.end(),
              [](const Input& a, const Input& b) { return Order(a) < Order(b); });
    inputs_.erase(std::unique(inputs_.begin(), inputs_.end(),
                              [](const Input& a, const Input& b) { return Order(a) == Order(b); }),
                  inputs_.end());
    inputs_.shrink_to_fit();
    sorted_ = true;
  }
  const Input* const end = inputs_.data() + inputs_.size();
  if (!id.Known) return {end, end};
  Input key;
  key.Device = DeviceOf(id.Device);
  key.Index = id.Index;
  if (key.Device == devices_.size()) return {end, end};
  const Input* const begin = inputs_.data();
  // The key's job is not compared, so one identity's jobs come back together, lowest first: of (0,
  // 50, 2), (0, 50, 5) and (1, 50, 3), device 0 with index 50 gives the first two. The pointers
  // hold until inputs_ next changes.
  return std::equal_range(begin, end, key, [](const Input& a, const Input& b) {
    return std::tie(a.Device, a.Index) < std::tie(b.Device, b.Index);
  });
}

OutputGuard::Verdict OutputGuard::InputOf(const FileIdentity& id, std::size_t job) {
  const auto [first, end] = InputsOf(id);
  if (first == end) return {};
  for (const Input* own = first; own != end; ++own)
    if (own->Job == job) return {Clash::OwnInput, job};
  return {Clash::AnotherInput, first->Job};
}

bool OutputGuard::IsInput(const FileIdentity& id) {
  const auto [first, end] = InputsOf(id);
  return first != end;
}

void OutputGuard::SetRival(std::size_t job, std::size_t first) {
  family_[job] = first;
  // The first job joins its own group, or its movies would go unrecorded and unchecked.
  family_[first] = first;
}

OutputGuard::Verdict OutputGuard::Ask(const std::string& target, std::size_t job,
                                      std::int64_t offset) {
  PathInfo info;
  if (Files().PathQuery(target, info) == 0) {
    for (const FileIdentity& id : {info.EntryId, info.Id}) {
      if (!id.Known) continue;
      if (id == report_) return {Clash::Report, 0};
      if (const Verdict input = InputOf(id, job); input.What != Clash::None) return input;
    }
  }
  // This is asked even when the path query fails. A job's own earlier movie at the offset is no
  // clash.
  if (const auto family = family_.find(job); family != family_.end()) {
    const auto& offsets = wrote_[family->second];
    if (const auto wrote = offsets.find(offset); wrote != offsets.end() && wrote->second != job)
      return {Clash::Rival, wrote->second};
  }
  return {};
}

void OutputGuard::Wrote(std::size_t job, std::int64_t offset) {
  if (const auto family = family_.find(job); family != family_.end())
    wrote_[family->second].emplace(offset, job);
}
