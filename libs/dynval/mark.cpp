/*
 * Interns mark names in one locked, process-wide set, so that a mark is just a pointer, and keeps
 * mark sets as sorted vectors without duplicates. Every change to a set preserves that order,
 * which the binary searches and the merge rely on.
 */
#include "libs/dynval/mark.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>

namespace dynval {

Mark::Mark(std::string_view name) {
  // Interned names live for the whole process: marks are few and fixed.
  static std::mutex mu;
  static auto* names = new std::set<std::string, std::less<>>();
  std::lock_guard<std::mutex> lock(mu);
  auto it = names->find(name);
  if (it == names->end()) it = names->emplace(name).first;
  // Elements of a std::set never move, so the pointer outlasts later insertions.
  name_ = &*it;
}

MarkSet::MarkSet(std::initializer_list<Mark> marks) : MarkSet(std::vector<Mark>(marks)) {}

MarkSet::MarkSet(std::vector<Mark> marks) : marks_(std::move(marks)) {
  // unique drops only neighbours that are equal, so the sort has to come first.
  std::sort(marks_.begin(), marks_.end());
  marks_.erase(std::unique(marks_.begin(), marks_.end()), marks_.end());
}

bool MarkSet::Has(Mark m) const { return std::binary_search(marks_.begin(), marks_.end(), m); }

void MarkSet::Add(Mark m) {
  auto it = std::lower_bound(marks_.begin(), marks_.end(), m);
  if (it == marks_.end() || !(*it == m)) marks_.insert(it, m);
}

void MarkSet::Add(const MarkSet& o) {
  if (o.marks_.empty()) return;
  if (marks_.empty()) {
    marks_ = o.marks_;
    return;
  }
  // The merge needs an output apart from both inputs.
  std::vector<Mark> out;
  out.reserve(marks_.size() + o.marks_.size());
  std::set_union(marks_.begin(), marks_.end(), o.marks_.begin(), o.marks_.end(), std::back_inserter(out));
  marks_ = std::move(out);
}

MarkSet MarkSet::Union(const MarkSet& o) const {
  MarkSet r = *this;
  r.Add(o);
  return r;
}

std::string MarkSet::String() const {
  std::string out = "[";
  for (size_t i = 0; i < marks_.size(); ++i) {
    if (i) out += ' ';
    out += marks_[i].Name();
  }
  return out + "]";
}

}  // namespace dynval
