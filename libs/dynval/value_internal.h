// The node behind a Value, shared by the library's .cpp files.
#pragma once

#include <variant>

#include "libs/dynval/value.h"

namespace dynval {

// What is known about an unknown value beyond its type.
struct RefinementBuilder::Data {
  bool not_null = false;
  std::optional<BigFloat> lo, hi;
  bool lo_inclusive = false, hi_inclusive = false;
  int64_t len_lo = 0;
  int64_t len_hi = std::numeric_limits<int64_t>::max();
  std::string prefix;

  bool Empty() const {
    return !not_null && !lo && !hi && len_lo == 0 && len_hi == std::numeric_limits<int64_t>::max() && prefix.empty();
  }
  friend bool operator==(const Data& a, const Data& b) {
    auto same = [](const std::optional<BigFloat>& x, const std::optional<BigFloat>& y) {
      return x.has_value() == y.has_value() && (!x || x->Cmp(*y) == 0);
    };
    return a.not_null == b.not_null && same(a.lo, b.lo) && same(a.hi, b.hi) &&
           (!a.lo || a.lo_inclusive == b.lo_inclusive) && (!a.hi || a.hi_inclusive == b.hi_inclusive) &&
           a.len_lo == b.len_lo && a.len_hi == b.len_hi && a.prefix == b.prefix;
  }
};
using Refinement = RefinementBuilder::Data;

struct MarkedData {
  Value inner;  // never itself marked
  MarkSet marks;
};

struct CapsuleData {
  std::shared_ptr<const void> payload;
};

using Attrs = std::vector<std::pair<std::string, Value>>;

struct ValueNode {
  enum class State : uint8_t { kKnown, kNull, kUnknown, kMarked };
  Type type;
  State state = State::kKnown;
  // kKnown: std::string, BigFloat, bool, std::vector<Value> (list, set,
  // tuple), Attrs (map, object) or CapsuleData; kNull: monostate; kUnknown:
  // monostate or the refinement; kMarked: MarkedData.
  std::variant<std::monostate, std::string, BigFloat, bool, std::vector<Value>, Attrs, CapsuleData,
               std::shared_ptr<const Refinement>, MarkedData>
      data;
};

struct ValueAccess {
  static Value Make(std::shared_ptr<const ValueNode> n) { return Value(std::move(n)); }
  static const std::shared_ptr<const ValueNode>& Node(const Value& v) { return v.node_; }
};

// The canonical total order of set elements: null first, then known values,
// then unknowns; strings by bytes, numbers by value, false before true,
// sequences and maps element by element.
int CompareForSet(const Value& a, const Value& b);

}  // namespace dynval
