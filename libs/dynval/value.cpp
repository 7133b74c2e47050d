/*
 * Builds, queries and walks dynamic values held in shared nodes. The constructors check and order
 * their input once, then hand type, state and data to Make; later lookups lean on that work, with
 * keys sorted and NFC-normalised and set elements sorted and free of marks. The plain accessors go
 * through KnownNode, which stops on a nil, marked, unknown or null value before the data is
 * touched. Length, HasIndex, Index and GetAttr first peel off the marks, decide what they can from
 * the type, then look at the contents, and put the marks back on the result.
 */
#include <algorithm>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/dynval/text_internal.h"
#include "libs/dynval/type_internal.h"
#include "libs/dynval/value_internal.h"

namespace dynval {

using State = ValueNode::State;

namespace {

// Does not check that the three parts fit together, so each caller must pair them: a known list,
// set or tuple brings a vector of values, a known map or object brings Attrs, and NullVal and
// UnknownVal bring monostate. The code below tells the shapes apart by the alternative the variant
// holds.
Value Make(Type t, State s, decltype(ValueNode::data) data) {
  auto n = std::make_shared<ValueNode>();
  n->type = std::move(t);
  n->state = s;
  n->data = std::move(data);
  return ValueAccess::Make(std::move(n));
}

// The node of the plain value (marks looked through); null for NilVal.
const ValueNode* Plain(const Value& v) {
  const ValueNode* n = v.node();
  // One step is enough: WithMarks never wraps an already marked value, it merges the mark sets
  // around the same inner value.
  if (n && n->state == State::kMarked) n = std::get<MarkedData>(n->data).inner.node();
  return n;
}

// The noreturn attribute matters to callers: the default branches of HasIndex and Index end in
// this call with no return after it.
[[noreturn]] void Misuse(const std::string& what, const Value& v) {
  base::Stop("dynval: " + what + " of " + v.DebugString());
}

// The known, unmarked node of `v`; stops with `what` otherwise.
const ValueNode& KnownNode(const Value& v, const char* what) {
  const ValueNode* n = v.node();
  if (!n) Misuse(what, v);
  // This test comes before the next two because a marked node has the state kMarked, which hides
  // the state inside. A marked null is therefore reported as marked, not as null.
  if (n->state == State::kMarked) Misuse(std::string(what) + " of a marked value (unmark it first)", v);
  if (n->state == State::kUnknown) Misuse(std::string(what) + " of an unknown value", v);
  if (n->state == State::kNull) Misuse(std::string(what) + " of a null value", v);
  return *n;
}

// The result is strictly ascending by key with no repeats, which FindKey's binary search and
// ObjectFromSorted depend on. For example, b=1, a=2, b=3 sorts to a=2, b=1, b=3 and comes out as
// a=2, b=3. Empty input gives an empty result.
Attrs NormaliseKeys(Attrs in) {
  for (auto& [k, v] : in) {
    // Must happen before the sort, since normalising can change a key's place in the order and can
    // make two different spellings equal.
    internal::NormaliseInPlace(k);
    if (v.IsNil()) base::Stop(base::Sprintf("dynval: element %q is NilVal", k));
  }
  // Stable, so that of keys that became equal the later one is last and wins.
  std::stable_sort(in.begin(), in.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  Attrs out;
  out.reserve(in.size());
  for (auto& p : in) {
    if (!out.empty() && out.back().first == p.first) out.back().second = std::move(p.second);
    else out.push_back(std::move(p));
  }
  return out;
}

void CheckSameTypes(const std::vector<Value>& elems, const char* what) {
  if (elems.empty()) base::Stop(std::string("dynval: ") + what + " of no elements (use the Empty form)");
  Type t = elems[0].Type();
  for (size_t i = 0; i < elems.size(); ++i) {
    // Position 0 is tested too, so a nil first element stops here before its type, already held in
    // t, is compared with anything.
    if (elems[i].IsNil()) base::Stop(base::Sprintf("dynval: %s element %d is NilVal", what, i));
    if (i && !elems[i].Type().Equals(t)) {
      base::Stop(base::Sprintf("dynval: %s elements of different types: %s and %s", what, t.DebugString(),
                               elems[i].Type().DebugString()));
    }
  }
}

}  // namespace

// Constructors.

Value StringVal(std::string_view s) { return Make(dynval::String, State::kKnown, internal::NFC(s)); }

Value NumberVal(BigFloat f) { return Make(Number, State::kKnown, std::move(f)); }
Value NumberIntVal(int64_t v) { return NumberVal(BigFloat::FromInt64(v)); }
Value NumberUintVal(uint64_t v) { return NumberVal(BigFloat::FromUint64(v)); }
Value NumberFloatVal(double v) { return NumberVal(BigFloat::FromDouble(v)); }

base::Result<Value> ParseNumberVal(std::string_view text) {
  auto [f, err] = BigFloat::Parse(text);
  if (err) return err;
  return NumberVal(std::move(f));
}

Value MustParseNumberVal(std::string_view text) {
  auto [v, err] = ParseNumberVal(text);
  if (err) base::Stop("dynval: " + err.Message());
  return v;
}

Value BoolVal(bool b) { return Make(Bool, State::kKnown, b); }

Value NullVal(Type t) {
  if (t.IsNil()) base::Stop("dynval: NullVal of the absent type");
  return Make(std::move(t), State::kNull, std::monostate{});
}

Value UnknownVal(Type t) {
  if (t.IsNil()) base::Stop("dynval: UnknownVal of the absent type");
  return Make(std::move(t), State::kUnknown, std::monostate{});
}

Value ListVal(std::vector<Value> elems) {
  CheckSameTypes(elems, "list");
  // The type has to be read before the next line moves the vector away. A marked, null or unknown
  // first element serves as well, because each carries its type.
  Type t = List(elems[0].Type());
  return Make(std::move(t), State::kKnown, std::move(elems));
}

Value ListValEmpty(Type elem) { return Make(List(std::move(elem)), State::kKnown, std::vector<Value>{}); }

// Works in three passes: strip and collect the marks, sort, then move over what is not a
// duplicate. Given "a" with mark m and a plain "a", it keeps one "a" and returns the set marked
// with m.
Value SetVal(std::vector<Value> elems) {
  CheckSameTypes(elems, "set");
  Type t = Set(elems[0].Type());
  MarkSet marks;
  for (auto& e : elems) {
    // Marks must be gone before duplicates are looked for, because RawEquals also compares marks
    // and would keep a marked and an unmarked copy of the same element.
    if (e.ContainsMarked()) {
      auto [plain, m] = e.UnmarkDeep();
      marks.Add(m);
      e = std::move(plain);
    }
  }
  std::stable_sort(elems.begin(), elems.end(), [](const Value& a, const Value& b) { return CompareForSet(a, b) < 0; });
  // Drop duplicates among known values; within a run the order compares
  // equal, and only raw equality tells (capsules without a debug text).
  std::vector<Value> kept;
  kept.reserve(elems.size());
  size_t run = 0;
  for (auto& e : elems) {
    // `run` is the index in `kept` where the elements that compare equal to `e` begin. Sorting
    // made such elements neighbours, so a change against the last kept one starts a new run at the
    // end, and the scan below can skip all earlier ones.
    if (!kept.empty() && CompareForSet(kept.back(), e) != 0) run = kept.size();
    bool dup = false;
    // An element with an unknown part is kept even beside one that looks the same, as the two may
    // still turn out different. Length allows for this by giving a range.
    if (e.IsWhollyKnown()) {
      for (size_t i = run; i < kept.size() && !dup; ++i) dup = kept[i].RawEquals(e);
    }
    if (!dup) kept.push_back(std::move(e));
  }
  Value v = Make(std::move(t), State::kKnown, std::move(kept));
  return marks.empty() ? v : v.WithMarks(marks);
}

Value SetValEmpty(Type elem) { return Make(Set(std::move(elem)), State::kKnown, std::vector<Value>{}); }

Value MapVal(std::vector<std::pair<std::string, Value>> elems) {
  if (elems.empty()) base::Stop("dynval: map of no elements (use MapValEmpty)");
  Attrs a = NormaliseKeys(std::move(elems));
  // There is a first entry, since merging equal keys cannot empty a non-empty list. Types are
  // compared after the merge, so a value that lost to a later one with the same key has no say:
  // k=1 followed by k="x" makes a map of strings.
  Type et = a[0].second.Type();
  for (const auto& [k, v] : a) {
    if (!v.Type().Equals(et)) {
      base::Stop(base::Sprintf("dynval: map elements of different types: %s and %s", et.DebugString(), v.Type().DebugString()));
    }
  }
  return Make(Map(std::move(et)), State::kKnown, std::move(a));
}

Value MapValEmpty(Type elem) { return Make(Map(std::move(elem)), State::kKnown, Attrs{}); }

Value TupleVal(std::vector<Value> elems) {
  std::vector<Type> types;
  types.reserve(elems.size());
  for (const auto& e : elems) {
    if (e.IsNil()) base::Stop("dynval: tuple element is NilVal");
    types.push_back(e.Type());
  }
  // `types` was filled while `elems` was still intact and in the same order, so position i of the
  // type describes position i of the data. No elements at all is allowed and gives the empty
  // tuple.
  return Make(Tuple(std::move(types)), State::kKnown, std::move(elems));
}

Value ObjectVal(std::vector<std::pair<std::string, Value>> attrs) {
  Attrs a = NormaliseKeys(std::move(attrs));
  std::vector<std::pair<std::string, Type>> types;
  types.reserve(a.size());
  for (const auto& [k, v] : a) types.emplace_back(k, v.Type());
  // Type and data come from the same sorted array, so every attribute of the type has an entry in
  // the data. GetAttr relies on this.
  return Make(internal::ObjectFromSorted(std::move(types)), State::kKnown, std::move(a));
}

Value CapsuleVal(Type t, std::shared_ptr<const void> payload) {
  if (!t.IsCapsuleType()) base::Stop("dynval: CapsuleVal of a type that is not a capsule type");
  if (!payload) base::Stop("dynval: CapsuleVal without a payload");
  return Make(std::move(t), State::kKnown, CapsuleData{std::move(payload)});
}

// State queries.

Type Value::Type() const { return node_ ? node_->type : NilType; }

bool Value::IsNull() const {
  // NilVal is not null: with no node the answer is false.
  const ValueNode* n = Plain(*this);
  return n && n->state == State::kNull;
}

bool Value::IsKnown() const {
  const ValueNode* n = Plain(*this);
  // NilVal and null both count as known.
  return !n || n->state != State::kUnknown;
}

// The recursion looks through marks at each level. A null holds neither elements nor attributes,
// so it falls through to true.
bool Value::IsWhollyKnown() const {
  const ValueNode* n = Plain(*this);
  if (!n) return true;
  if (n->state == State::kUnknown) return false;
  if (auto* e = std::get_if<std::vector<Value>>(&n->data)) {
    for (const auto& v : *e) {
      if (!v.IsWhollyKnown()) return false;
    }
  } else if (auto* a = std::get_if<Attrs>(&n->data)) {
    for (const auto& [_, v] : *a) {
      if (!v.IsWhollyKnown()) return false;
    }
  }
  return true;
}

// Marks.

bool Value::IsMarked() const { return node_ && node_->state == State::kMarked; }

bool Value::HasMark(dynval::Mark m) const { return IsMarked() && std::get<MarkedData>(node_->data).marks.Has(m); }

MarkSet Value::Marks() const { return IsMarked() ? std::get<MarkedData>(node_->data).marks : MarkSet(); }

bool Value::ContainsMarked() const {
  if (IsMarked()) return true;
  if (!node_) return false;
  if (auto* e = std::get_if<std::vector<Value>>(&node_->data)) {
    for (const auto& v : *e) {
      if (v.ContainsMarked()) return true;
    }
  } else if (auto* a = std::get_if<Attrs>(&node_->data)) {
    for (const auto& [_, v] : *a) {
      if (v.ContainsMarked()) return true;
    }
  }
  return false;
}

Value Value::Mark(dynval::Mark m) const { return WithMarks(MarkSet{m}); }

Value Value::WithMarks(const MarkSet& marks) const {
  // Tested before the nil check, so adding an empty set to NilVal hands it back rather than
  // stopping.
  if (marks.empty()) return *this;
  if (!node_) base::Stop("dynval: marking NilVal");
  if (IsMarked()) {
    const auto& md = std::get<MarkedData>(node_->data);
    MarkSet all = md.marks.Union(marks);
    // Nothing new to add, so the existing node is shared. A value marked {a} given {a} comes back
    // as it is; given {b}, it gets a new wrapper with {a, b} around the same inner value.
    if (all == md.marks) return *this;
    return Make(node_->type, State::kMarked, MarkedData{md.inner, std::move(all)});
  }
  return Make(node_->type, State::kMarked, MarkedData{*this, marks});
}

Value Value::WithMarks(std::initializer_list<MarkSet> sets) const {
  MarkSet all;
  for (const auto& s : sets) all.Add(s);
  return WithMarks(all);
}

std::pair<Value, MarkSet> Value::Unmark() const {
  if (!IsMarked()) return {*this, {}};
  const auto& md = std::get<MarkedData>(node_->data);
  return {md.inner, md.marks};
}

// Takes off the outer marks, then does the same to each child and gathers everything in one set. A
// list marked b whose element 1 is marked a gives the plain list of 1 and the marks {a, b}.
std::pair<Value, MarkSet> Value::UnmarkDeep() const {
  // Besides sharing the node when there is nothing to remove, this return rules out NilVal, so `n`
  // below is not null.
  if (!ContainsMarked()) return {*this, {}};
  auto [plain, marks] = Unmark();
  const ValueNode* n = plain.node();
  if (auto* e = std::get_if<std::vector<Value>>(&n->data)) {
    std::vector<Value> out;
    out.reserve(e->size());
    for (const auto& v : *e) {
      auto [p, m] = v.UnmarkDeep();
      marks.Add(m);
      out.push_back(std::move(p));
    }
    // A set keeps its order: unmarking does not change set elements' order.
    plain = Make(n->type, n->state, std::move(out));
  } else if (auto* a = std::get_if<Attrs>(&n->data)) {
    Attrs out;
    out.reserve(a->size());
    for (const auto& [k, v] : *a) {
      auto [p, m] = v.UnmarkDeep();
      marks.Add(m);
      out.emplace_back(k, std::move(p));
    }
    plain = Make(n->type, n->state, std::move(out));
  }
  return {plain, marks};
}

// Accessors.

const std::string& Value::AsString() const {
  const ValueNode& n = KnownNode(*this, "AsString");
  if (!n.type.Equals(dynval::String)) Misuse("AsString", *this);
  // The reference points into the shared node, so it stays valid while some Value still holds that
  // node. The same goes for the other accessors that return references.
  return std::get<std::string>(n.data);
}

const BigFloat& Value::AsBigFloat() const {
  const ValueNode& n = KnownNode(*this, "AsBigFloat");
  if (!n.type.Equals(Number)) Misuse("AsBigFloat", *this);
  return std::get<BigFloat>(n.data);
}

bool Value::True() const {
  const ValueNode& n = KnownNode(*this, "True");
  if (!n.type.Equals(Bool)) Misuse("True", *this);
  return std::get<bool>(n.data);
}

bool Value::IsWholeNumber() const { return AsBigFloat().IsInt(); }
int Value::NumberSign() const { return AsBigFloat().Sign(); }
std::optional<int64_t> Value::AsInt64() const { return AsBigFloat().ToInt64(); }

const std::vector<Value>& Value::AsValueSlice() const {
  const ValueNode& n = KnownNode(*this, "AsValueSlice");
  // No type test is needed: lists, sets and tuples are the shapes that store a vector of values.
  auto* e = std::get_if<std::vector<Value>>(&n.data);
  if (!e) Misuse("AsValueSlice", *this);
  return *e;
}

const std::vector<std::pair<std::string, Value>>& Value::AsValueMap() const {
  const ValueNode& n = KnownNode(*this, "AsValueMap");
  auto* a = std::get_if<Attrs>(&n.data);
  if (!a) Misuse("AsValueMap", *this);
  return *a;
}

namespace {

const Value* FindKey(const Attrs& a, std::string_view key) {
  // The search needs `a` sorted and `key` in NFC form. HasKey and GetAttr normalise the text
  // first; HasIndex and Index pass the text of a string value, which StringVal has normalised.
  auto it = std::lower_bound(a.begin(), a.end(), key, [](const auto& p, std::string_view k) { return p.first < k; });
  if (it == a.end() || it->first != key) return nullptr;
  return &it->second;
}

}  // namespace

bool Value::HasKey(std::string_view key) const {
  // AsValueMap accepts objects as well, so the map type has to be checked here.
  if (!Type().IsMapType()) Misuse("HasKey", *this);
  return FindKey(AsValueMap(), internal::NFC(key)) != nullptr;
}

const void* Value::CapsulePayload() const {
  const ValueNode& n = KnownNode(*this, "CapsulePayload");
  auto* c = std::get_if<CapsuleData>(&n.data);
  if (!c) Misuse("CapsulePayload", *this);
  return c->payload.get();
}

// Length and indexing.

int64_t Value::LengthInt() const {
  // Needed up front because Type looks through marks and the tuple and object branches return
  // without reaching KnownNode.
  if (IsMarked()) Misuse("LengthInt of a marked value (unmark it first)", *this);
  dynval::Type t = Type();
  // The type alone fixes the count, so an unknown tuple of three element types still answers 3.
  if (t.IsTupleType()) return static_cast<int64_t>(t.TupleElementTypes().size());
  if (t.IsObjectType()) return static_cast<int64_t>(t.AttributeTypes().size());
  if (!t.IsCollectionType()) Misuse("LengthInt", *this);
  const ValueNode& n = KnownNode(*this, "LengthInt");
  if (auto* e = std::get_if<std::vector<Value>>(&n.data)) return static_cast<int64_t>(e->size());
  return static_cast<int64_t>(std::get<Attrs>(n.data).size());
}

Value Value::Length() const {
  auto [v, marks] = Unmark();
  dynval::Type t = v.Type();
  if (t.IsDynamic()) {
    return UnknownVal(Number).Refine().NotNull().NumberRangeLowerBound(NumberIntVal(0), true).NewValue().WithMarks(
        marks);
  }
  if (!t.IsCollectionType() && !t.IsTupleType() && !t.IsObjectType()) Misuse("Length", *this);
  if (v.IsNull()) Misuse("Length", *this);
  // Comes before the unknown case because LengthInt can answer from the type even when the
  // contents are unknown.
  if (t.IsTupleType() || t.IsObjectType()) return NumberIntVal(v.LengthInt()).WithMarks(marks);
  if (!v.IsKnown()) {
    ValueRange r = v.Range();
    RefinementBuilder b = UnknownVal(Number).Refine();
    b.NotNull().NumberRangeLowerBound(NumberIntVal(r.LengthLowerBound()), true);
    // The largest int64 means there is no upper bound, so none is put on the result. Bounds of 2
    // and 5 give an unknown number from 2 to 5; 2 without an upper bound gives just "at least 2".
    if (r.LengthUpperBound() != std::numeric_limits<int64_t>::max()) {
      b.NumberRangeUpperBound(NumberIntVal(r.LengthUpperBound()), true);
    }
    return b.NewValue().WithMarks(marks);
  }
  if (t.IsSetType() && !v.IsWhollyKnown()) {
    // Unknown elements may turn out equal to others or to each other.
    const auto& e = v.AsValueSlice();
    // Wholly known elements are distinct, as SetVal dropped their duplicates, so their count is a
    // lower bound. A set of 1 and two unknowns has a length from 1 to 3. With no known element the
    // bound is still 1, because at least one unknown is stored.
    int64_t known = 0;
    for (const auto& x : e) known += x.IsWhollyKnown() ? 1 : 0;
    return UnknownVal(Number)
        .Refine()
        .NotNull()
        .NumberRangeLowerBound(NumberIntVal(std::max<int64_t>(known, 1)), true)
        .NumberRangeUpperBound(NumberIntVal(static_cast<int64_t>(e.size())), true)
        .NewValue()
        .WithMarks(marks);
  }
  return NumberIntVal(v.LengthInt()).WithMarks(marks);
}

namespace {

// The position a number key selects, or -1 when it is not a whole number
// within [0, n).
int64_t Position(const Value& key, int64_t n) {
  // AsBigFloat stops unless the key is a known, unmarked, non-null number, so callers must deal
  // with the other cases first.
  const BigFloat& f = key.AsBigFloat();
  if (!f.IsInt()) return -1;
  auto i = f.ToInt64();
  // ToInt64 gives nothing for a whole number outside int64. With n = 3, the key 2 gives 2, while 3
  // and -1 give -1, as 1.5 already did above.
  if (!i || *i < 0 || *i >= n) return -1;
  return *i;
}

}  // namespace

Value Value::HasIndex(const Value& key) const {
  auto [coll, cmarks] = Unmark();
  auto [k, kmarks] = key.Unmark();
  MarkSet marks = cmarks.Union(kmarks);
  dynval::Type t = coll.Type();
  if (coll.IsNull()) Misuse("HasIndex", *this);
  // While the type of the collection or of the key is still open, no answer can be ruled out, so
  // this comes before the tests on the key's type.
  if (t.IsDynamic() || (k.Type().IsDynamic() && !k.IsKnown())) return UnknownVal(Bool).WithMarks(marks);
  switch (t.Kind()) {
    case TypeKind::List:
    case TypeKind::Tuple: {
      // A wrong key type settles the answer even when the key is unknown: an unknown string is
      // never a list position.
      if (!k.Type().Equals(Number) || k.IsNull()) return dynval::False.WithMarks(marks);
      if (!k.IsKnown()) return UnknownVal(Bool).WithMarks(marks);
      if (t.IsTupleType()) {
        return BoolVal(Position(k, static_cast<int64_t>(t.TupleElementTypes().size())) >= 0).WithMarks(marks);
      }
      if (!coll.IsKnown()) {
        // A position beyond the largest possible length, or a bad number, is never there.
        if (Position(k, coll.Range().LengthUpperBound()) < 0) return dynval::False.WithMarks(marks);
        return UnknownVal(Bool).WithMarks(marks);
      }
      return BoolVal(Position(k, coll.LengthInt()) >= 0).WithMarks(marks);
    }
    case TypeKind::Map: {
      if (!k.Type().Equals(dynval::String) || k.IsNull()) return dynval::False.WithMarks(marks);
      if (!k.IsKnown() || !coll.IsKnown()) return UnknownVal(Bool).WithMarks(marks);
      return BoolVal(FindKey(coll.AsValueMap(), k.AsString()) != nullptr).WithMarks(marks);
    }
    case TypeKind::Set: {
      if (!k.Type().Equals(t.ElementType())) return dynval::False.WithMarks(marks);
      if (!coll.IsWhollyKnown() || !k.IsWhollyKnown()) return UnknownVal(Bool).WithMarks(marks);
      // Set elements hold no marks, so the key must lose its own at every depth or RawEquals could
      // not match. The marks found there still reach the result through `marks`.
      auto [plain_key, deep] = k.UnmarkDeep();
      marks.Add(deep);
      for (const auto& e : coll.AsValueSlice()) {
        if (e.RawEquals(plain_key)) return dynval::True.WithMarks(marks);
      }
      return dynval::False.WithMarks(marks);
    }
    default:
      Misuse("HasIndex", *this);
  }
}

Value Value::Index(const Value& key) const {
  auto [coll, cmarks] = Unmark();
  auto [k, kmarks] = key.Unmark();
  MarkSet marks = cmarks.Union(kmarks);
  dynval::Type t = coll.Type();
  if (coll.IsNull() || k.IsNull()) Misuse("Index", *this);
  if (t.IsDynamic()) return DynamicVal.WithMarks(marks);
  switch (t.Kind()) {
    case TypeKind::List: {
      if (!k.Type().Equals(Number) && !k.Type().IsDynamic()) Misuse("Index with a key that is not a number", *this);
      // Has to come before Position and AsValueSlice, which stop on unknown values. The element
      // type is known from the list type, so the result can still carry it.
      if (!coll.IsKnown() || !k.IsKnown()) return UnknownVal(t.ElementType()).WithMarks(marks);
      int64_t i = Position(k, coll.LengthInt());
      if (i < 0) Misuse("Index with a key that is not there", *this);
      // WithMarks merges, so the element's own marks stay beside those of the collection and the
      // key.
      return coll.AsValueSlice()[static_cast<size_t>(i)].WithMarks(marks);
    }
    case TypeKind::Tuple: {
      // Tuple elements may differ in type, so without a position not even the type of the result
      // is known.
      if (!k.IsKnown()) return DynamicVal.WithMarks(marks);
      if (!k.Type().Equals(Number)) Misuse("Index with a key that is not a number", *this);
      const auto& types = t.TupleElementTypes();
      int64_t i = Position(k, static_cast<int64_t>(types.size()));
      if (i < 0) Misuse("Index with a key that is not there", *this);
      // The position was checked against the type, so an unknown tuple still gives an unknown of
      // the exact element type.
      if (!coll.IsKnown()) return UnknownVal(types[static_cast<size_t>(i)]).WithMarks(marks);
      return coll.AsValueSlice()[static_cast<size_t>(i)].WithMarks(marks);
    }
    case TypeKind::Map: {
      if (!k.Type().Equals(dynval::String) && !k.Type().IsDynamic()) Misuse("Index with a key that is not a string", *this);
      if (!coll.IsKnown() || !k.IsKnown()) return UnknownVal(t.ElementType()).WithMarks(marks);
      const Value* e = FindKey(coll.AsValueMap(), k.AsString());
      if (!e) Misuse("Index with a key that is not there", *this);
      return e->WithMarks(marks);
    }
    default:
      Misuse("Index", *this);
  }
}

Value Value::GetAttr(std::string_view name) const {
  auto [obj, marks] = Unmark();
  dynval::Type t = obj.Type();
  if (t.IsDynamic()) return DynamicVal.WithMarks(marks);
  if (!t.IsObjectType() || obj.IsNull()) Misuse("GetAttr", *this);
  std::string n = internal::NFC(name);
  if (!t.HasAttribute(n)) Misuse(base::Sprintf("GetAttr of the attribute %q that is not there", n), *this);
  if (!obj.IsKnown()) return UnknownVal(t.AttributeType(n)).WithMarks(marks);
  // FindKey cannot return null here: the type has the attribute, and ObjectVal builds type and
  // data from the same keys.
  return FindKey(obj.AsValueMap(), n)->WithMarks(marks);
}

// Iteration.

bool Value::CanIterateElements() const {
  dynval::Type t = Type();
  return t.IsCollectionType() || t.IsTupleType() || t.IsObjectType();
}

ElementIterator Value::Elements() const {
  if (!CanIterateElements()) Misuse("Elements", *this);
  // Called for its checks alone. ElementIterator::Next reads the node's data without testing it,
  // so marked, unknown and null values must be stopped here.
  KnownNode(*this, "Elements");
  return ElementIterator(*this);
}

ElementIterator::ElementIterator(Value v) : coll_(std::move(v)) {}

namespace {

// The key of position i; the first positions are made once, as most
// collections of configuration are small and walked often.
Value PositionKey(size_t i) {
  constexpr size_t kCached = 256;
  // Built on the first call; C++ guarantees that this happens once even when several threads
  // arrive together. Positions 0 to 255 share these nodes, and from 256 on each call makes a new
  // one.
  static const std::vector<Value> keys = [] {
    std::vector<Value> k;
    k.reserve(kCached);
    for (size_t j = 0; j < kCached; ++j) k.push_back(NumberIntVal(static_cast<int64_t>(j)));
    return k;
  }();
  return i < kCached ? keys[i] : NumberIntVal(static_cast<int64_t>(i));
}

}  // namespace

bool ElementIterator::Next() {
  const ValueNode* n = coll_.node();
  size_t size = 0;
  if (auto* e = std::get_if<std::vector<Value>>(&n->data)) size = e->size();
  else size = std::get<Attrs>(n->data).size();
  // At the end `pos_` stays put, so further calls keep returning false and the last element
  // remains current. On an empty collection it stays 0, and ElementValue and Element stop.
  if (pos_ >= size) return false;
  ++pos_;
  return true;
}

const Value& ElementIterator::ElementValue() const {
  if (pos_ == 0) base::Stop("dynval: ElementIterator::ElementValue before Next");
  const ValueNode* n = coll_.node();
  // The reference points into the node that `coll_` keeps alive, so it must not outlive the
  // iterator unless another Value holds the same node.
  if (auto* e = std::get_if<std::vector<Value>>(&n->data)) return (*e)[pos_ - 1];
  return std::get<Attrs>(n->data)[pos_ - 1].second;
}

std::pair<Value, Value> ElementIterator::Element() const {
  if (pos_ == 0) base::Stop("dynval: ElementIterator::Element before Next");
  const ValueNode* n = coll_.node();
  size_t i = pos_ - 1;
  if (auto* e = std::get_if<std::vector<Value>>(&n->data)) {
    const Value& v = (*e)[i];
    // Sets have no positions, so the element serves as its own key, in line with HasIndex, which
    // takes an element for sets.
    if (n->type.IsSetType()) return {v, v};
    return {PositionKey(i), v};
  }
  const auto& [k, v] = std::get<Attrs>(n->data)[i];
  return {Make(dynval::String, State::kKnown, k), v};  // keys are normalised already
}

}  // namespace dynval
