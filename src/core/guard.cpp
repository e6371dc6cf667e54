#include "guard.h"

#include <algorithm>

void OutputGuard::AddInput(const FileIdentity& id, std::size_t job) {
  if (!id.Known) return;
  inputs_.emplace_back(id, job);
  sorted_ = false;
}

void OutputGuard::SetRival(std::size_t job, std::size_t first) {
  family_[job] = first;
  family_[first] = first;
}

OutputGuard::Verdict OutputGuard::Ask(const std::string& target, std::size_t job,
                                      std::int64_t offset) {
  if (!sorted_) {
    std::sort(inputs_.begin(), inputs_.end());
    inputs_.erase(std::unique(inputs_.begin(), inputs_.end()), inputs_.end());
    sorted_ = true;
  }
  PathInfo info;
  if (Files().PathQuery(target, info) == 0) {
    for (const FileIdentity& id : {info.EntryId, info.Id}) {
      if (!id.Known) continue;
      if (id == report_) return {Clash::Report, 0};
      auto at = std::lower_bound(inputs_.begin(), inputs_.end(), std::make_pair(id, std::size_t{0}));
      if (at == inputs_.end() || !(at->first == id)) continue;
      for (auto own = at; own != inputs_.end() && own->first == id; ++own)
        if (own->second == job) return {Clash::OwnInput, job};
      return {Clash::AnotherInput, at->second};
    }
  }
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
