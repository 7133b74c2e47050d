// Source positions and ranges. Every test on ranges compares byte offsets
// only; lines and columns are carried for display.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "libs/base/core/lifetime.h"

namespace ozm {

// The name of a source file as ranges carry it. Ranges are made and copied
// by the million in one parse, so they hold a pointer to one interned copy
// of the name instead of a string each; equal names share one copy, which
// makes comparison a pointer test. Interned names live until the program
// ends (a program reads a bounded set of files).
class FileName {
 public:
  FileName() = default;
  FileName(std::string_view name);  // NOLINT: names convert implicitly, as strings did
  FileName(const std::string& name) : FileName(std::string_view(name)) {}
  FileName(const char* name) : FileName(std::string_view(name)) {}

  const std::string& str() const;
  operator const std::string&() const { return str(); }  // NOLINT
  bool empty() const { return name_ == nullptr; }

  friend bool operator==(FileName a, FileName b) { return a.name_ == b.name_; }
  friend bool operator==(FileName a, std::string_view b) { return a.str() == b; }
  friend bool operator==(FileName a, const std::string& b) { return a.str() == b; }
  friend bool operator==(FileName a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& os, FileName f) { return os << f.str(); }

 private:
  const std::string* name_ = nullptr;  // null for the empty name
};

struct Pos {
  int Line = 0;    // from 1
  int Column = 0;  // from 1
  int Byte = 0;    // from 0

  friend bool operator==(const Pos&, const Pos&) = default;
};

// The three parts of a range cut around another one.
struct Partition;

struct Range {
  FileName Filename;
  Pos Start;  // first position inside
  Pos End;    // first position after

  bool ContainsPos(const Pos& p) const { return ContainsOffset(p.Byte); }
  bool ContainsOffset(int offset) const { return offset >= Start.Byte && offset < End.Byte; }
  // A separately held copy, for a diagnostic's subject or context.
  std::optional<Range> Ptr() const { return *this; }
  // "a.ozm:3,5-12" on one line, "a.ozm:3,5-4,2" across lines.
  std::string String() const;
  bool Empty() const { return Start.Byte == End.Byte; }
  bool CanSliceBytes(std::string_view b) const;
  // The covered bytes, clamped to the buffer; a view into `b`.
  std::string_view SliceBytes(std::string_view b ZN_LIFETIMEBOUND) const;
  template <base::OwnedString S>
  std::string_view SliceBytes(const S& b ZN_LIFETIMEBOUND) const {
    return SliceBytes(std::string_view(b));
  }
  // Touching ranges (one ends where the other starts) count as overlapping.
  bool Overlaps(const Range& other) const;
  Range Overlap(const Range& other) const;
  Partition PartitionAround(const Range& other) const;

  friend bool operator==(const Range&, const Range&) = default;
};

struct Partition {
  Range Before, Overlap, After;
};

// From the start of `start` to the end of `end`, in start's file.
Range RangeBetween(const Range& start, const Range& end);

}  // namespace ozm
