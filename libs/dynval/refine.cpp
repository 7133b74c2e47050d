// Refinements of unknown values and the ranges of values.
#include <optional>
#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/dynval/text_internal.h"
#include "libs/dynval/value_internal.h"

namespace dynval {

using State = ValueNode::State;

namespace {

// A null result covers both a value that is not unknown and an unknown without a refinement, so
// callers read it as "nothing recorded". Callers pass the value with its marks already removed,
// and the pointer is borrowed from the value's node.
const Refinement* RefinementOf(const Value& plain) {
  const ValueNode* n = plain.node();
  if (!n || n->state != State::kUnknown) return nullptr;
  auto* r = std::get_if<std::shared_ptr<const Refinement>>(&n->data);
  return r ? r->get() : nullptr;
}

[[noreturn]] void Contradiction(const std::string& what, const Value& v) {
  base::Stop("dynval: refinement " + what + " contradicts " + v.DebugString());
}

const BigFloat& BoundNumber(const Value& bound) {
  if (!bound.Type().Equals(Number) || bound.IsMarked() || !bound.IsKnown() || bound.IsNull()) {
    base::Stop("dynval: a number bound must be a known, unmarked number: " + bound.DebugString());
  }
  return bound.AsBigFloat();
}

// Whether the number range of `r` is empty.
bool EmptyRange(const Refinement& r) {
  // With one end missing the range runs on without limit on that side, so it cannot be empty.
  if (!r.lo || !r.hi) return false;
  int c = r.lo->Cmp(*r.hi);
  // Equal ends leave a single number, and only if both include it: from 5 to 5 inclusive holds 5,
  // but with either end exclusive it holds nothing.
  return c > 0 || (c == 0 && !(r.lo_inclusive && r.hi_inclusive));
}

// Both ends of the number range follow one rule, mirrored: `lower` picks the
// end, and comparisons are flipped so that "tighter" is always positive.
void NarrowNumberRange(const Value& v, Refinement& r, const Value& bound, bool inclusive, bool lower) {
  // The bound is checked before the dynamic exit, so an unusable bound stops the program even
  // where the refinement itself would be ignored.
  const BigFloat& b = BoundNumber(bound);
  if (v.Type().IsDynamic()) return;
  if (!v.Type().Equals(Number)) base::Stop("dynval: number bound on " + v.DebugString());
  auto what = [&] { return (lower ? "lower bound " : "upper bound ") + b.Text(); };
  int sign = lower ? 1 : -1;
  if (v.IsKnown()) {
    if (v.IsNull()) return;
    // For an upper bound of 10 on the known value 12 the comparison is positive, the sign turns it
    // negative, and the contradiction is reported.
    int c = sign * v.AsBigFloat().Cmp(b);
    if (c < 0 || (c == 0 && !inclusive)) Contradiction(what(), v);
    return;
  }
  std::optional<BigFloat>& end = lower ? r.lo : r.hi;
  // A missing end counts as looser than the new bound. With an inclusive lower end of 3, a bound
  // of 5 replaces it, a bound of 2 is dropped, and an exclusive 3 replaces it because it shuts out
  // one more number.
  int c = end ? sign * b.Cmp(*end) : 1;
  if (c > 0 || (c == 0 && !inclusive)) {
    end = b;
    (lower ? r.lo_inclusive : r.hi_inclusive) = inclusive;
  }
  // This must follow the update, because a bound that tightens its own end can cross the other
  // one: an upper bound of 4 after a lower bound of 5 leaves nothing.
  if (EmptyRange(r)) Contradiction(what(), v);
}

}  // namespace

RefinementBuilder Value::Refine() const { return RefinementBuilder(*this); }

RefinementBuilder::RefinementBuilder(Value v) {
  // The marks are set aside here and put back by NewValue, so the steps in between work on the
  // plain value.
  auto [plain, marks] = v.Unmark();
  if (plain.IsNil()) base::Stop("dynval: Refine of NilVal");
  v_ = std::move(plain);
  marks_ = std::move(marks);
  // Only an unknown of a definite type records refinements. For a known value the methods just
  // check for contradictions, and for a dynamic one they have no effect on the result.
  active_ = !v_.IsKnown() && !v_.Type().IsDynamic();
  const Refinement* r = RefinementOf(v_);
  // Starting from a copy lets new bounds narrow the earlier ones while the source value's shared
  // refinement stays unchanged.
  data_ = std::make_shared<Data>(r ? *r : Data());
}

RefinementBuilder& RefinementBuilder::NotNull() {
  if (v_.IsKnown() && v_.IsNull()) Contradiction("not null", v_);
  if (active_) data_->not_null = true;
  return *this;
}

RefinementBuilder& RefinementBuilder::NumberRangeLowerBound(const Value& bound, bool inclusive) {
  NarrowNumberRange(v_, *data_, bound, inclusive, true);
  return *this;
}

RefinementBuilder& RefinementBuilder::NumberRangeUpperBound(const Value& bound, bool inclusive) {
  NarrowNumberRange(v_, *data_, bound, inclusive, false);
  return *this;
}

RefinementBuilder& RefinementBuilder::CollectionLengthLowerBound(int64_t n) {
  if (v_.Type().IsDynamic()) return *this;
  if (!v_.Type().IsCollectionType()) base::Stop("dynval: collection length bound on " + v_.DebugString());
  if (v_.IsKnown()) {
    if (!v_.IsNull() && v_.LengthInt() < n) Contradiction("length lower bound", v_);
    return *this;
  }
  // Bounds only tighten: with a lower limit of 2, a call with 1 changes nothing and a call with 4
  // raises it to 4.
  if (n > data_->len_lo) data_->len_lo = n;
  if (data_->len_lo > data_->len_hi) Contradiction("length lower bound", v_);
  return *this;
}

RefinementBuilder& RefinementBuilder::CollectionLengthUpperBound(int64_t n) {
  if (v_.Type().IsDynamic()) return *this;
  if (!v_.Type().IsCollectionType()) base::Stop("dynval: collection length bound on " + v_.DebugString());
  // This comes before the known test, so a negative bound stops the program for a null too.
  if (n < 0) Contradiction("negative length upper bound", v_);
  if (v_.IsKnown()) {
    if (!v_.IsNull() && v_.LengthInt() > n) Contradiction("length upper bound", v_);
    return *this;
  }
  if (n < data_->len_hi) data_->len_hi = n;
  if (data_->len_lo > data_->len_hi) Contradiction("length upper bound", v_);
  return *this;
}

RefinementBuilder& RefinementBuilder::StringPrefix(std::string_view prefix) {
  if (v_.Type().IsDynamic()) return *this;
  if (!v_.Type().Equals(dynval::String)) base::Stop("dynval: string prefix on " + v_.DebugString());
  std::string p = internal::NFC(prefix);
  // The last grapheme cluster is dropped because text after the prefix may still join it: "e"
  // followed by a combining accent normalises to a different character. A prefix of "abc" is
  // therefore recorded as "ab".
  p.resize(internal::WithoutLastGrapheme(p));
  if (v_.IsKnown()) {
    if (!v_.IsNull() && v_.AsString().compare(0, p.size(), p) != 0) Contradiction("string prefix", v_);
    return *this;
  }
  const std::string& have = data_->prefix;
  // Two prefixes agree only if the shorter begins the longer, and the longer is kept. After "ab",
  // a shortened "abcd" replaces it, while "ax" is a contradiction.
  if (p.size() > have.size()) {
    if (p.compare(0, have.size(), have) != 0) Contradiction("string prefix", v_);
    data_->prefix = std::move(p);
  } else if (have.compare(0, p.size(), p) != 0) {
    Contradiction("string prefix", v_);
  }
  return *this;
}

Value RefinementBuilder::NewValue() const {
  if (!active_) return v_.WithMarks(marks_);
  std::shared_ptr<const Refinement> r;
  // The builder's data is copied, so later calls on the builder do not alter a value already
  // returned. Empty data is left out, and the result is then a plain unknown.
  if (!data_->Empty()) r = std::make_shared<Refinement>(*data_);
  auto n = std::make_shared<ValueNode>();
  n->type = v_.Type();
  n->state = State::kUnknown;
  if (r) n->data = std::move(r);
  return ValueAccess::Make(std::move(n)).WithMarks(marks_);
}

ValueRange Value::Range() const { return ValueRange(Unmark().first); }

bool ValueRange::CouldBeNull() const {
  if (v_.IsKnown()) return v_.IsNull();
  const Refinement* r = RefinementOf(v_);
  return !(r && r->not_null);
}

std::optional<NumberBound> ValueRange::NumberLowerBound() const {
  if (!v_.Type().Equals(Number)) return std::nullopt;
  if (v_.IsKnown()) {
    if (v_.IsNull()) return std::nullopt;
    return NumberBound{v_, true};
  }
  const Refinement* r = RefinementOf(v_);
  if (!r || !r->lo) return std::nullopt;
  return NumberBound{NumberVal(*r->lo), r->lo_inclusive};
}

std::optional<NumberBound> ValueRange::NumberUpperBound() const {
  if (!v_.Type().Equals(Number)) return std::nullopt;
  if (v_.IsKnown()) {
    if (v_.IsNull()) return std::nullopt;
    return NumberBound{v_, true};
  }
  const Refinement* r = RefinementOf(v_);
  if (!r || !r->hi) return std::nullopt;
  return NumberBound{NumberVal(*r->hi), r->hi_inclusive};
}

int64_t ValueRange::LengthLowerBound() const {
  dynval::Type t = v_.Type();
  // The type alone fixes how many elements a tuple or object has, so no refinement is consulted.
  if (t.IsTupleType() || t.IsObjectType()) return v_.LengthInt();
  if (!t.IsCollectionType()) return 0;
  if (v_.IsKnown()) {
    if (v_.IsNull()) return 0;
    // Unknown elements may turn out equal to others: a set of 1 and an unknown can end up with one
    // element. The lower bound is therefore taken from the range of the length, or is 0 if that
    // has none.
    if (t.IsSetType() && !v_.IsWhollyKnown()) {
      auto l = v_.Length().Range().NumberLowerBound();
      return l ? *l->value.AsInt64() : 0;
    }
    return v_.LengthInt();
  }
  const Refinement* r = RefinementOf(v_);
  return r ? r->len_lo : 0;
}

int64_t ValueRange::LengthUpperBound() const {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  dynval::Type t = v_.Type();
  if (t.IsTupleType() || t.IsObjectType()) return v_.LengthInt();
  if (!t.IsCollectionType()) return kMax;
  // A null has no length to limit, so it gets the widest bound, as an unrefined unknown does.
  if (v_.IsKnown()) return v_.IsNull() ? kMax : v_.LengthInt();
  const Refinement* r = RefinementOf(v_);
  return r ? r->len_hi : kMax;
}

std::string ValueRange::StringPrefix() const {
  if (!v_.Type().Equals(dynval::String)) return "";
  if (v_.IsKnown()) return v_.IsNull() ? "" : v_.AsString();
  const Refinement* r = RefinementOf(v_);
  return r ? r->prefix : "";
}

}  // namespace dynval
