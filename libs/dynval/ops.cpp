// Equality, the set order, arithmetic, comparisons and debug texts.
#include <algorithm>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/dynval/value_internal.h"

namespace dynval {

using State = ValueNode::State;

namespace {

// Looks through one layer of marks. The pointer is borrowed from the value and must not outlive
// it; for NilVal it is null.
const ValueNode* PlainNode(const Value& v) {
  const ValueNode* n = v.node();
  if (n && n->state == State::kMarked) n = std::get<MarkedData>(n->data).inner.node();
  return n;
}

// Reduces a comparison result to -1, 0 or 1; for -7 this is 0 - 1 = -1.
int Sign(int c) { return (c > 0) - (c < 0); }

}  // namespace

// Gives the order used for sets: nulls first, then known values, then unknown ones. Contents are
// read through PlainNode, so marks on known values do not affect their order.
int CompareForSet(const Value& a, const Value& b) {
  auto rank = [](const Value& v) { return v.IsNull() ? 0 : v.IsKnown() ? 1 : 2; };
  int ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  // Two nulls or two unknowns tie, whatever their types or refinements. Returning here also means
  // that the code below reads only known contents.
  if (ra != 1) return 0;
  const ValueNode* na = PlainNode(a);
  const ValueNode* nb = PlainNode(b);
  TypeKind ka = na->type.Kind(), kb = nb->type.Kind();
  // Different kinds are ordered by kind alone. This must come before the contents, because the
  // std::get calls on b below expect the same alternative that a holds.
  if (ka != kb) return ka < kb ? -1 : 1;
  if (auto* s = std::get_if<std::string>(&na->data)) return Sign(s->compare(std::get<std::string>(nb->data)));
  if (auto* f = std::get_if<BigFloat>(&na->data)) return f->Cmp(std::get<BigFloat>(nb->data));
  if (auto* x = std::get_if<bool>(&na->data)) return int(*x) - int(std::get<bool>(nb->data));
  // Sequences compare like words: the first differing element decides, then the length. For ["a"]
  // and ["a", "b"] the shared position ties and 1 - 2 puts the shorter one first.
  if (auto* e = std::get_if<std::vector<Value>>(&na->data)) {
    const auto& f = std::get<std::vector<Value>>(nb->data);
    for (size_t i = 0; i < e->size() && i < f.size(); ++i) {
      if (int c = CompareForSet((*e)[i], f[i])) return c;
    }
    return Sign(static_cast<int>(e->size()) - static_cast<int>(f.size()));
  }
  if (auto* m = std::get_if<Attrs>(&na->data)) {
    const auto& o = std::get<Attrs>(nb->data);
    for (size_t i = 0; i < m->size() && i < o.size(); ++i) {
      // At each position the key counts before the value. {a: 1} goes before {b: 0} by key, while
      // {a: 2} goes after {a: 1, b: 0} by the value of a, before the sizes are looked at.
      if (int c = Sign((*m)[i].first.compare(o[i].first))) return c;
      if (int c = CompareForSet((*m)[i].second, o[i].second)) return c;
    }
    return Sign(static_cast<int>(m->size()) - static_cast<int>(o.size()));
  }
  if (std::holds_alternative<CapsuleData>(na->data)) {
    const auto& ops = na->type.CapsuleOperations();
    // The payload is opaque here, so the debug texts of the two capsules supply the order.
    if (ops.value_debug) {
      return Sign(ops.value_debug(std::get<CapsuleData>(na->data).payload.get())
                      .compare(ops.value_debug(std::get<CapsuleData>(nb->data).payload.get())));
    }
  }
  return 0;
}

// Equality.

namespace {

// Plain (unmarked at the top) known values of equal types; the result is a
// Bool that may be unknown, marks from elements included.
base::Result<Value> EqualsKnown(const Value& a, const Value& b) {
  // Equals has already checked that the types match, which is why the contents of b can be read
  // with the alternative found in a.
  const ValueNode* na = a.node();
  const ValueNode* nb = b.node();
  if (auto* s = std::get_if<std::string>(&na->data)) return BoolVal(*s == std::get<std::string>(nb->data));
  if (auto* f = std::get_if<BigFloat>(&na->data)) return BoolVal(f->Cmp(std::get<BigFloat>(nb->data)) == 0);
  if (auto* x = std::get_if<bool>(&na->data)) return BoolVal(*x == std::get<bool>(nb->data));
  if (std::holds_alternative<CapsuleData>(na->data)) {
    return base::Errorf("values of the capsule type %s cannot be compared for equality", a.Type().FriendlyName());
  }
  // Element by element: any false decides; otherwise any unknown makes it unknown.
  bool unknown = false, unequal = false;
  // Collects marks from the element comparisons made so far, including the pair that ends the
  // walk, because they all influenced the answer.
  MarkSet marks;
  base::Error err;
  // False when the walk can stop (an error or an unequal pair).
  auto step = [&](const Value& x, const Value& y) {
    // Going back through Equals lets nested nulls, unknowns and marks follow the same rules as at
    // the top.
    auto r = x.Equals(y);
    if (r.err) {
      err = r.err;
      return false;
    }
    auto [plain, m] = r.value.Unmark();
    marks.Add(m);
    if (!plain.IsKnown()) unknown = true;
    else if (!plain.True()) unequal = true;
    // An unknown pair does not end the walk, since a later pair may still settle it. For [unknown
    // number, 1] and [5, 2] the first pair is unknown, the second is unequal, and the result is
    // False.
    return !unequal;
  };
  // The order matters: an error outranks everything, and an unequal pair outranks an unknown one.
  auto result = [&]() -> base::Result<Value> {
    if (err) return err;
    if (unequal) return dynval::False.WithMarks(marks);
    return (unknown ? UnknownVal(Bool) : dynval::True).WithMarks(marks);
  };
  if (auto* e = std::get_if<std::vector<Value>>(&na->data)) {
    const auto& f = std::get<std::vector<Value>>(nb->data);
    // Sets with unknown elements cannot be matched element by element.
    if (a.Type().IsSetType() && (!a.IsWhollyKnown() || !b.IsWhollyKnown())) return UnknownVal(Bool);
    // Different lengths decide at once, even if some elements are unknown.
    if (e->size() != f.size()) return dynval::False;
    // The loop condition does the work, so the body stays empty; step returns false when the walk
    // is over.
    for (size_t i = 0; i < e->size() && step((*e)[i], f[i]); ++i) {
    }
    return result();
  }
  const auto& m = std::get<Attrs>(na->data);
  const auto& o = std::get<Attrs>(nb->data);
  if (m.size() != o.size()) return dynval::False;
  // Names are all compared before any value, so a differing name gives False without touching
  // values that might be unknown or raise an error. Entries are paired by position, which relies
  // on both sides keeping their names in the same order.
  for (size_t i = 0; i < m.size(); ++i) {
    if (m[i].first != o[i].first) return dynval::False;
  }
  for (size_t i = 0; i < m.size() && step(m[i].second, o[i].second); ++i) {
  }
  return result();
}

}  // namespace

// Three-valued equality: the Bool result may be True, False or unknown, and it carries the marks
// of both operands. The checks run from the least to the most detailed, and their order decides
// what an unknown operand yields.
base::Result<Value> Value::Equals(const Value& o) const {
  auto [a, am] = Unmark();
  auto [b, bm] = o.Unmark();
  MarkSet marks = am.Union(bm);
  if (a.IsNil() || b.IsNil()) base::Stop("dynval: Equals of NilVal");
  auto unknown = [&] { return base::Result<Value>{UnknownVal(Bool).WithMarks(marks), {}}; };
  auto known = [&](bool eq) { return base::Result<Value>{BoolVal(eq).WithMarks(marks), {}}; };
  // An unknown of dynamic type could still become a value of any type or null, so nothing can be
  // decided. This comes before the null checks, which would otherwise treat its type as settled.
  if ((!a.IsKnown() && a.Type().IsDynamic()) || (!b.IsKnown() && b.Type().IsDynamic())) return unknown();
  // Two nulls are equal even when their types differ, because types are compared only further
  // down.
  if (a.IsNull() && b.IsNull()) return known(true);
  if (a.IsNull() || b.IsNull()) {
    const Value& other = a.IsNull() ? b : a;
    // Null against an unknown is False only if the unknown is refined as not null. A plain
    // UnknownVal(String) might turn out to be null, so the answer stays unknown.
    if (other.IsKnown() || other.Range().DefinitelyNotNull()) return known(false);
    return unknown();
  }
  // Types are compared before the unknown check, so an unknown string against the number 1 is
  // already False.
  if (!a.Type().Equals(b.Type())) return known(false);
  if (!a.IsKnown() || !b.IsKnown()) return unknown();
  auto [r, err] = EqualsKnown(a, b);
  if (err) return err;
  return r.WithMarks(marks);
}

// Strict identity with a plain bool answer: state, type, marks and refinements all count. Two
// unrefined unknown strings are the same here, while Equals would call their equality unknown. The
// shared-node shortcut also makes two NilVals equal.
bool Value::RawEquals(const Value& o) const {
  if (node_ == o.node_) return true;
  if (!node_ || !o.node_) return false;
  // Matching state and type are what allow the std::get calls on the other node below.
  if (node_->state != o.node_->state || !node_->type.Equals(o.node_->type)) return false;
  switch (node_->state) {
    case State::kNull:
      return true;
    case State::kMarked: {
      const auto& x = std::get<MarkedData>(node_->data);
      const auto& y = std::get<MarkedData>(o.node_->data);
      return x.marks == y.marks && x.inner.RawEquals(y.inner);
    }
    case State::kUnknown: {
      auto* x = std::get_if<std::shared_ptr<const Refinement>>(&node_->data);
      auto* y = std::get_if<std::shared_ptr<const Refinement>>(&o.node_->data);
      // An unrefined unknown matches only another unrefined one; two refined ones are compared by
      // contents, not by pointer.
      if (!x || !y) return !x && !y;
      return **x == **y;
    }
    case State::kKnown:
      break;
  }
  const auto& d = node_->data;
  const auto& e = o.node_->data;
  if (auto* s = std::get_if<std::string>(&d)) return *s == std::get<std::string>(e);
  if (auto* f = std::get_if<BigFloat>(&d)) return f->Cmp(std::get<BigFloat>(e)) == 0;
  if (auto* b = std::get_if<bool>(&d)) return *b == std::get<bool>(e);
  if (auto* v = std::get_if<std::vector<Value>>(&d)) {
    const auto& w = std::get<std::vector<Value>>(e);
    if (v->size() != w.size()) return false;
    for (size_t i = 0; i < v->size(); ++i) {
      if (!(*v)[i].RawEquals(w[i])) return false;
    }
    return true;
  }
  if (auto* m = std::get_if<Attrs>(&d)) {
    const auto& n = std::get<Attrs>(e);
    if (m->size() != n.size()) return false;
    for (size_t i = 0; i < m->size(); ++i) {
      // Pairs entries by position, and both the name and the value must match.
      if ((*m)[i].first != n[i].first || !(*m)[i].second.RawEquals(n[i].second)) return false;
    }
    return true;
  }
  const auto& ca = std::get<CapsuleData>(d);
  const auto& cb = std::get<CapsuleData>(e);
  const auto& ops = node_->type.CapsuleOperations();
  // Without a comparison hook, two capsules are equal only if they share the same payload object;
  // separate payloads with equal contents differ.
  if (ops.raw_equals) return ops.raw_equals(ca.payload.get(), cb.payload.get());
  return ca.payload == cb.payload;
}

// Arithmetic and comparisons.

namespace {

// Checks that both operands are numbers (or of the dynamic pseudo-type) and
// not null; `known` tells whether both are known.
void NumberOperands(const char* op, const Value& a, const Value& b, bool& known) {
  // A dynamic type is let through because its unknown value may still become a number. Wrong
  // operands go to base::Stop instead of an error result, so callers must check types beforehand.
  // The message can be built even for NilVal, which DebugString handles.
  for (const Value* v : {&a, &b}) {
    if (v->IsNil() || (!v->Type().Equals(Number) && !v->Type().IsDynamic())) {
      base::Stop(base::Sprintf("dynval: %s of %s", op, v->DebugString()));
    }
    // This also catches a null of dynamic type, which passes the type check above.
    if (v->IsNull()) base::Stop(base::Sprintf("dynval: %s of a null value", op));
  }
  known = a.IsKnown() && b.IsKnown();
}

using FloatOp = base::Result<BigFloat> (BigFloat::*)(const BigFloat&) const;

// Shared path of the five arithmetic methods: take the marks off, check the operands, calculate,
// and put the joined marks on the result. The name is used only in stop messages.
base::Result<Value> Arith(const char* name, const Value& x, const Value& y, FloatOp op) {
  auto [a, am] = x.Unmark();
  auto [b, bm] = y.Unmark();
  MarkSet marks = am.Union(bm);
  bool known = false;
  NumberOperands(name, a, b, known);
  // This must come before AsBigFloat, since an unknown operand has no number to read.
  if (!known) return UnknownVal(Number).WithMarks(marks);
  auto [r, err] = (a.AsBigFloat().*op)(b.AsBigFloat());
  // A failed calculation comes back as an error alone, without a value or marks.
  if (err) return err;
  return NumberVal(std::move(r)).WithMarks(marks);
}

// Turns the sign of Cmp into a Bool through the predicate, so the four comparisons differ only in
// that test. For 2 and 5 the sign is negative, so c < 0 holds and LessThan gives True. It has no
// error result because Cmp yields a plain sign.
Value Compare(const char* name, const Value& x, const Value& y, bool (*pred)(int)) {
  auto [a, am] = x.Unmark();
  auto [b, bm] = y.Unmark();
  MarkSet marks = am.Union(bm);
  bool known = false;
  NumberOperands(name, a, b, known);
  if (!known) return UnknownVal(Bool).WithMarks(marks);
  return BoolVal(pred(a.AsBigFloat().Cmp(b.AsBigFloat()))).WithMarks(marks);
}

}  // namespace

base::Result<Value> Value::Add(const Value& o) const { return Arith("Add", *this, o, &BigFloat::Add); }
base::Result<Value> Value::Subtract(const Value& o) const { return Arith("Subtract", *this, o, &BigFloat::Sub); }
base::Result<Value> Value::Multiply(const Value& o) const { return Arith("Multiply", *this, o, &BigFloat::Mul); }
base::Result<Value> Value::Divide(const Value& o) const { return Arith("Divide", *this, o, &BigFloat::Quo); }
base::Result<Value> Value::Modulo(const Value& o) const { return Arith("Modulo", *this, o, &BigFloat::Mod); }

Value Value::Negate() const {
  auto [a, marks] = Unmark();
  bool known = false;
  // The single operand is passed twice to reuse the two-operand check; known is then simply
  // whether it is known.
  NumberOperands("Negate", a, a, known);
  if (!known) return UnknownVal(Number).WithMarks(marks);
  return NumberVal(a.AsBigFloat().Neg()).WithMarks(marks);
}

Value Value::LessThan(const Value& o) const {
  return Compare("LessThan", *this, o, [](int c) { return c < 0; });
}
Value Value::LessThanOrEqualTo(const Value& o) const {
  return Compare("LessThanOrEqualTo", *this, o, [](int c) { return c <= 0; });
}
Value Value::GreaterThan(const Value& o) const {
  return Compare("GreaterThan", *this, o, [](int c) { return c > 0; });
}
Value Value::GreaterThanOrEqualTo(const Value& o) const {
  return Compare("GreaterThanOrEqualTo", *this, o, [](int c) { return c >= 0; });
}

// Debug texts.

namespace {

// Whole numbers that fit in 64 bits print as integers, so 80 gives dynval.NumberIntVal(80). Others
// keep their text in quotes, as in dynval.MustParseNumberVal("1.5"), which avoids rounding through
// a double.
std::string NumberDebugString(const BigFloat& f) {
  if (auto i = f.ToInt64()) return "dynval.NumberIntVal(" + std::to_string(*i) + ")";
  return "dynval.MustParseNumberVal(" + base::Quote(f.Text()) + ")";
}

// Writes the refinement as a chain of builder calls and leaves out bounds that say nothing. Not
// null with an inclusive lower bound of 1 gives
// .Refine().NotNull().NumberRangeLowerBound(dynval.NumberIntVal(1), true).NewValue().
std::string RefinementDebugString(const Type& t, const Refinement& r) {
  std::string out = ".Refine()";
  if (r.not_null) out += ".NotNull()";
  if (r.lo) out += ".NumberRangeLowerBound(" + NumberDebugString(*r.lo) + (r.lo_inclusive ? ", true)" : ", false)");
  if (r.hi) out += ".NumberRangeUpperBound(" + NumberDebugString(*r.hi) + (r.hi_inclusive ? ", true)" : ", false)");
  if (t.IsCollectionType()) {
    // A lower length of 0 and an upper length of the int64_t maximum place no limit on a
    // collection, so neither is printed.
    if (r.len_lo > 0) out += ".CollectionLengthLowerBound(" + std::to_string(r.len_lo) + ")";
    if (r.len_hi != std::numeric_limits<int64_t>::max()) {
      out += ".CollectionLengthUpperBound(" + std::to_string(r.len_hi) + ")";
    }
  }
  if (!r.prefix.empty()) out += ".StringPrefix(" + base::Quote(r.prefix) + ")";
  return out + ".NewValue()";
}

}  // namespace

// Renders the value as a nested constructor expression, calling itself for marked contents and
// elements. Tests compare these texts exactly, so a change in format breaks them.
std::string Value::DebugString() const {
  if (!node_) return "dynval.NilVal";
  const ValueNode& n = *node_;
  switch (n.state) {
    case State::kMarked: {
      const auto& md = std::get<MarkedData>(n.data);
      std::string out = md.inner.DebugString();
      // Marks are appended after the inner text, one call for each, in the order in which the mark
      // set is walked.
      for (const auto& m : md.marks) out += ".Mark(" + base::Quote(m.Name()) + ")";
      return out;
    }
    case State::kNull:
      return "dynval.NullVal(" + n.type.DebugString() + ")";
    case State::kUnknown: {
      // An unknown of dynamic type has its own name and prints no refinements.
      if (n.type.IsDynamic()) return "dynval.DynamicVal";
      std::string out = "dynval.UnknownVal(" + n.type.DebugString() + ")";
      if (auto* r = std::get_if<std::shared_ptr<const Refinement>>(&n.data)) out += RefinementDebugString(n.type, **r);
      return out;
    }
    case State::kKnown:
      break;
  }
  if (auto* s = std::get_if<std::string>(&n.data)) return "dynval.StringVal(" + base::Quote(*s) + ")";
  if (auto* f = std::get_if<BigFloat>(&n.data)) return NumberDebugString(*f);
  if (auto* b = std::get_if<bool>(&n.data)) return *b ? "dynval.True" : "dynval.False";
  if (auto* c = std::get_if<CapsuleData>(&n.data)) {
    const auto& ops = n.type.CapsuleOperations();
    // The type's own debug hook replaces the whole text, constructor name included.
    if (ops.value_debug) return ops.value_debug(c->payload.get());
    return "dynval.CapsuleVal(" + n.type.DebugString() + ", ...)";
  }
  if (auto* e = std::get_if<std::vector<Value>>(&n.data)) {
    const char* kind = n.type.IsListType() ? "List" : n.type.IsSetType() ? "Set" : "Tuple";
    // An empty list or set has no element to show its type, so the element type is spelled out. An
    // empty tuple has no element type to give.
    if (e->empty()) {
      if (n.type.IsTupleType()) return "dynval.EmptyTupleVal";
      return std::string("dynval.") + kind + "ValEmpty(" + n.type.ElementType().DebugString() + ")";
    }
    std::string out = std::string("dynval.") + kind + "Val({";
    for (size_t i = 0; i < e->size(); ++i) {
      if (i) out += ", ";
      out += (*e)[i].DebugString();
    }
    return out + "})";
  }
  const auto& a = std::get<Attrs>(n.data);
  bool map = n.type.IsMapType();
  // An empty map names its element type for the same reason, while an empty object needs none.
  if (a.empty()) return map ? "dynval.MapValEmpty(" + n.type.ElementType().DebugString() + ")" : "dynval.EmptyObjectVal";
  std::string out = map ? "dynval.MapVal({" : "dynval.ObjectVal({";
  // Each entry is a braced pair with a quoted name, so a map with one true flag prints as
  // dynval.MapVal({{"on", dynval.True}}).
  for (size_t i = 0; i < a.size(); ++i) {
    if (i) out += ", ";
    out += '{';
    out += base::Quote(a[i].first);
    out += ", ";
    out += a[i].second.DebugString();
    out += '}';
  }
  return out + "})";
}

}  // namespace dynval
