/*
 * Interns file names and does the arithmetic on ranges. Ranges are half-open and are compared by
 * byte offset; PartitionAround builds on Overlap, which in turn asks Overlaps first.
 */
#include "libs/ozm/v2/pos.h"

#include <algorithm>
#include <mutex>
#include <unordered_set>

#include "libs/base/core/format.h"

namespace ozm {

namespace {

struct NameTable {
  std::mutex mu;
  std::unordered_set<std::string> names;
};

NameTable& nameTable() {
  // Never destroyed: ranges in static objects may still name files at exit.
  static NameTable* t = new NameTable;
  return *t;
}

}  // namespace

FileName::FileName(std::string_view name) {
  // Leaves the pointer null, so an empty name equals a default-made one.
  if (name.empty()) return;
  NameTable& t = nameTable();
  std::lock_guard<std::mutex> lock(t.mu);
  // Elements of an unordered_set keep their address when the table grows, so the pointer stays
  // valid. For a name already present, emplace returns the existing element.
  name_ = &*t.names.emplace(name).first;
}

const std::string& FileName::str() const {
  static const std::string empty;
  return name_ ? *name_ : empty;
}

std::string Range::String() const {
  if (Start.Line == End.Line) {
    return base::Sprintf("%s:%d,%d-%d", Filename.str(), Start.Line, Start.Column, End.Column);
  }
  return base::Sprintf("%s:%d,%d-%d,%d", Filename.str(), Start.Line, Start.Column, End.Line, End.Column);
}

bool Range::CanSliceBytes(std::string_view b) const {
  // Capped before the cast so that a huge buffer cannot overflow int.
  const int n = static_cast<int>(std::min<size_t>(b.size(), static_cast<size_t>(INT32_MAX)));
  if (Start.Byte < 0 || Start.Byte > n) return false;
  if (End.Byte < 0 || End.Byte > n) return false;
  return End.Byte >= Start.Byte;
}

std::string_view Range::SliceBytes(std::string_view b ZN_LIFETIMEBOUND) const {
  const long n = static_cast<long>(b.size());
  long start = std::clamp<long>(Start.Byte, 0, n);
  long end = std::clamp<long>(End.Byte, 0, n);
  // An inverted range gives an empty view at its start: 8 to 4 becomes 8 to 8.
  if (end < start) end = start;
  return b.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
}

bool Range::Overlaps(const Range& other) const {
  if (Filename != other.Filename) return false;
  if (Empty() || other.Empty()) return false;
  // End offsets take part on purpose: ranges that merely touch overlap.
  if (ContainsOffset(other.Start.Byte) || ContainsOffset(other.End.Byte)) return true;
  // Needed when this range lies inside the other: 3-4 contains neither 0 nor 10, but 0-10 contains
  // 3.
  return other.ContainsOffset(Start.Byte) || other.ContainsOffset(End.Byte);
}

Range Range::Overlap(const Range& other) const {
  if (!Overlaps(other)) return Range{Filename, Start, Start};
  Range r;
  r.Filename = Filename;
  // On equal offsets the strict comparisons take the other range's position, with its line and
  // column.
  r.Start = Start.Byte > other.Start.Byte ? Start : other.Start;
  r.End = End.Byte < other.End.Byte ? End : other.End;
  return r;
}

Partition Range::PartitionAround(const Range& other) const {
  Range overlap = Overlap(other);
  // With no shared bytes all three parts are the same empty range, so together they do not cover
  // this one.
  if (overlap.Empty()) return Partition{overlap, overlap, overlap};
  return Partition{Range{Filename, Start, overlap.Start}, overlap, Range{Filename, overlap.End, End}};
}

Range RangeBetween(const Range& start, const Range& end) { return Range{start.Filename, start.Start, end.End}; }

}  // namespace ozm
