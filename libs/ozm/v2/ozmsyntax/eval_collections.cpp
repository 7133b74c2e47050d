// Evaluation of object constructors, for expressions and splats.
#include <map>

#include "libs/base/core/format.h"
#include "libs/dynval/convert.h"
#include "libs/ozm/v2/ozmsyntax/eval_internal.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"

namespace ozmsyntax {

using detail::evalError;
using detail::retarget;

// ---- ObjectConsExpr -------------------------------------------------------

ValueDiags ObjectConsExpr::Value(const ozm::EvalContext* ctx) const {
  std::map<std::string, dynval::Value> attrs;
  dynval::MarkSet keyMarks;
  bool known = true;
  ozm::Diagnostics diags;
  for (const auto& item : Items) {
    auto [key, kd] = item.KeyExpr->Value(ctx);
    auto [val, vd] = item.ValueExpr->Value(ctx);
    diags.Extend(kd).Extend(vd);
    if (kd.HasErrors()) {
      known = false;
      continue;
    }
    if (key.IsNull()) {
      diags.Append(evalError("Null value as key", "Can't use a null value as a key.", item.KeyExpr->Range(),
                             std::nullopt, item.KeyExpr, ctx));
      known = false;
      continue;
    }
    auto [plain, marks] = key.Unmark();
    keyMarks.Add(marks);
    auto [str, err] = dynval::Convert(plain, dynval::String);
    if (err) {
      diags.Append(evalError("Incorrect key type", base::Sprintf("Can't use this value as a key: %s.", err.Message()),
                             item.KeyExpr->Range(), std::nullopt, item.KeyExpr, ctx));
      known = false;
      continue;
    }
    if (!str.IsKnown()) {
      known = false;
      continue;
    }
    // A later item with the same key replaces the earlier one.
    attrs[str.AsString()] = std::move(val);
  }
  // One unusable key leaves the set of attributes undetermined.
  if (!known) return {dynval::DynamicVal, std::move(diags)};
  return {dynval::ObjectVal({attrs.begin(), attrs.end()}).WithMarks(keyMarks), std::move(diags)};
}

// ---- ForExpr --------------------------------------------------------------

namespace {

// The mark of a value that must not be written into a message.
dynval::Mark Sensitive() {
  static const dynval::Mark mark("sensitive");
  return mark;
}

// A context below `ctx` (or a fresh one without it) binding the for names.
std::unique_ptr<ozm::EvalContext> bindNames(const ozm::EvalContext* ctx, const std::string& keyVar,
                                            const dynval::Value& key, const std::string& valVar,
                                            const dynval::Value& val) {
  auto child = ctx ? ctx->NewChild() : std::make_unique<ozm::EvalContext>();
  ozm::VariableTable vars;
  if (!keyVar.empty()) vars.emplace(keyVar, key);
  vars.insert_or_assign(valVar, val);
  child->Variables = std::move(vars);
  return child;
}

// Hands the diagnostics made under an element's context to the outer one
// when the element is done.
struct ElementScope {
  ozm::Diagnostics& diags;
  const ozm::EvalContext* child;
  const ozm::EvalContext* outer;
  size_t from = diags.size();
  ~ElementScope() { retarget(diags, from, child, outer); }
};

// A collection the walk can do nothing with: null is an error, a value of
// unknown type gives an unknown result. False when the walk stops there.
bool UsableCollection(const ForExpr& e, const dynval::Value& coll, const ozm::EvalContext* ctx,
                      ozm::Diagnostics& diags) {
  if (coll.IsNull()) {
    diags.Append(evalError("Iteration over null value",
                           "A null value cannot be used as the collection in a 'for' expression.", e.CollExpr->Range(),
                           e.SrcRange, e.CollExpr, ctx));
    return false;
  }
  return !coll.Type().IsDynamic();
}

bool IterableCollection(const ForExpr& e, const dynval::Value& plain, const ozm::EvalContext* ctx,
                        ozm::Diagnostics& diags) {
  if (plain.CanIterateElements()) return true;
  diags.Append(evalError("Iteration over non-iterable value",
                         base::Sprintf("A value of type %s cannot be used as the collection in a 'for' expression.",
                                       plain.Type().FriendlyName()),
                         e.CollExpr->Range(), e.SrcRange, e.CollExpr, ctx));
  return false;
}

// A condition that fails for every element whatever it is (null, or of a
// type that is never a bool) is reported once, before the walk. False when
// it fails so; `marks` gets the marks of its value.
bool ConditionCanHold(const ForExpr& e, const ozm::EvalContext* ctx, ozm::Diagnostics& diags, dynval::MarkSet& marks) {
  if (!e.CondExpr) return true;
  auto child = bindNames(ctx, e.KeyVar, dynval::DynamicVal, e.ValVar, dynval::DynamicVal);
  auto [cv, cd] = e.CondExpr->Value(child.get());
  retarget(cd, 0, child.get(), ctx);
  diags.Extend(cd);
  if (cv.IsNull()) {
    diags.Append(evalError("Condition is null", "The value of the 'if' clause must not be null.", e.CondExpr->Range(),
                           e.SrcRange, e.CondExpr, ctx));
    return false;
  }
  marks = cv.Marks();
  auto [b, berr] = dynval::Convert(cv, dynval::Bool);
  if (berr) {
    diags.Append(evalError("Invalid 'for' condition",
                           base::Sprintf("The 'if' clause value is invalid: %s.", berr.Message()), e.CondExpr->Range(),
                           e.SrcRange, e.CondExpr, ctx));
    return false;
  }
  return !cd.HasErrors();
}

// The walk over the elements of a known collection, building an object
// (when there is a key expression) or a tuple. It holds the diagnostics,
// the marks gathered on the way and whether the result is still known.
class ForWalk {
 public:
  ForWalk(const ForExpr& e, const ozm::EvalContext* ctx, ozm::Diagnostics diags, dynval::MarkSet marks)
      : e_(e), ctx_(ctx), diags_(std::move(diags)), coll_marks_(marks), marks_(std::move(marks)) {}

  ValueDiags Object(const dynval::Value& plain);
  ValueDiags Tuple(const dynval::Value& plain);

 private:
  // Reports a per-element problem unless an earlier one already made the result unknown.
  void Fail(const char* summary, std::string detail, const ExprPtr& subject, const ozm::EvalContext* ectx) {
    if (known_) diags_.Append(evalError(summary, std::move(detail), subject->Range(), e_.SrcRange, subject, ectx));
    known_ = false;
  }
  bool Keep(const ozm::EvalContext* ectx, bool objectForm);
  // The key of the element `k`, `v` as a string and its marks; false when
  // the element gives no key.
  bool ElementKey(const ozm::EvalContext* ectx, const dynval::Value& k, const dynval::Value& v, std::string& key,
                  dynval::MarkSet& keyMarks);
  void ReportDuplicate(const std::string& key, const dynval::MarkSet& keyMarks, const ozm::EvalContext* ectx);

  const ForExpr& e_;
  const ozm::EvalContext* ctx_;
  ozm::Diagnostics diags_;
  // The marks of the collection as a whole, which its elements do not carry.
  const dynval::MarkSet coll_marks_;
  dynval::MarkSet marks_;
  bool known_ = true;
};

// The element's condition: true to keep it, false to skip it (also when it
// made the result unknown).
bool ForWalk::Keep(const ozm::EvalContext* ectx, bool objectForm) {
  if (!e_.CondExpr) return true;
  auto [cv, cd] = e_.CondExpr->Value(ectx);
  diags_.Extend(cd);
  if (cv.IsNull()) {
    Fail("Invalid 'for' condition", "The value of the 'if' clause must not be null.", e_.CondExpr, ectx);
    return false;
  }
  marks_.Add(cv.Marks());
  // The tuple form takes any unknown as "unknown"; the object form first
  // asks for a bool.
  if (!objectForm && !cv.IsKnown()) {
    known_ = false;
    return false;
  }
  auto [b, berr] = dynval::Convert(cv, dynval::Bool);
  if (berr) {
    Fail("Invalid 'for' condition", base::Sprintf("The 'if' clause value is invalid: %s.", berr.Message()), e_.CondExpr,
         ectx);
    return false;
  }
  if (!b.IsKnown()) {
    known_ = false;
    return false;
  }
  return b.Unmark().first.True();
}

bool ForWalk::ElementKey(const ozm::EvalContext* ectx, const dynval::Value& k, const dynval::Value& v, std::string& key,
                         dynval::MarkSet& keyMarks) {
  // The key is made from the names marked as the collection is, so that a
  // key taken from a collection that is sensitive as a whole is as sensitive
  // as one taken from a sensitive element, and a key the expression writes
  // out is not. The values keep the elements as they are: the result as a
  // whole carries the collection's marks.
  std::unique_ptr<ozm::EvalContext> marked;
  if (!coll_marks_.empty()) {
    marked = bindNames(ctx_, e_.KeyVar, k.WithMarks(coll_marks_), e_.ValVar, v.WithMarks(coll_marks_));
  }
  auto [kv, kd] = e_.KeyExpr->Value(marked ? marked.get() : ectx);
  if (marked) retarget(kd, 0, marked.get(), ectx);
  diags_.Extend(kd);
  if (kv.IsNull()) {
    Fail("Invalid object key", "Key expression in 'for' expression must not produce a null value.", e_.KeyExpr, ectx);
    return false;
  }
  marks_.Add(kv.Marks());
  if (!kv.IsKnown()) {
    known_ = false;
    return false;
  }
  auto [ks, kerr] = dynval::Convert(kv, dynval::String);
  if (kerr) {
    Fail("Invalid object key", base::Sprintf("The key expression produced an invalid result: %s.", kerr.Message()),
         e_.KeyExpr, ectx);
    return false;
  }
  auto [keyPlain, marks] = ks.Unmark();
  key = keyPlain.AsString();
  keyMarks = std::move(marks);
  return true;
}

void ForWalk::ReportDuplicate(const std::string& key, const dynval::MarkSet& keyMarks, const ozm::EvalContext* ectx) {
  // A key that came from a sensitive value is not written out; other marks
  // (a taint, say) do not hide anything.
  std::string shown = keyMarks.Has(Sensitive()) ? "(sensitive value)" : base::Sprintf("%q", key);
  diags_.Append(
      evalError("Duplicate object key",
                base::Sprintf("Two different items produced the key %s in this 'for' expression. If duplicates are "
                              "expected, use the ellipsis (...) after the value expression to enable grouping by key.",
                              shown),
                e_.KeyExpr->Range(), e_.SrcRange, e_.KeyExpr, ectx));
}

ValueDiags ForWalk::Object(const dynval::Value& plain) {
  std::map<std::string, dynval::Value> single;
  std::map<std::string, std::vector<dynval::Value>> groups;
  for (dynval::ElementIterator it = plain.Elements(); it.Next();) {
    auto [k, v] = it.Element();
    auto child = bindNames(ctx_, e_.KeyVar, k, e_.ValVar, v);
    ElementScope scope{diags_, child.get(), ctx_};
    if (!Keep(child.get(), true)) continue;
    std::string key;
    dynval::MarkSet keyMarks;
    if (!ElementKey(child.get(), k, v, key, keyMarks)) continue;
    auto [vv, vd] = e_.ValExpr->Value(child.get());
    diags_.Extend(vd);
    if (e_.Group) {
      groups[key].push_back(std::move(vv));
    } else if (single.count(key)) {
      ReportDuplicate(key, keyMarks, child.get());
    } else {
      single.emplace(std::move(key), std::move(vv));
    }
  }
  if (!known_) return {dynval::DynamicVal.WithMarks(marks_), std::move(diags_)};
  std::vector<std::pair<std::string, dynval::Value>> attrs;
  if (e_.Group) {
    for (auto& [k, vs] : groups) attrs.emplace_back(k, dynval::TupleVal(std::move(vs)));
  } else {
    attrs.assign(single.begin(), single.end());
  }
  return {dynval::ObjectVal(std::move(attrs)).WithMarks(marks_), std::move(diags_)};
}

ValueDiags ForWalk::Tuple(const dynval::Value& plain) {
  std::vector<dynval::Value> out;
  for (dynval::ElementIterator it = plain.Elements(); it.Next();) {
    auto [k, v] = it.Element();
    auto child = bindNames(ctx_, e_.KeyVar, k, e_.ValVar, v);
    ElementScope scope{diags_, child.get(), ctx_};
    if (!Keep(child.get(), false)) continue;
    auto [vv, vd] = e_.ValExpr->Value(child.get());
    diags_.Extend(vd);
    out.push_back(std::move(vv));
  }
  if (!known_) return {dynval::DynamicVal.WithMarks(marks_), std::move(diags_)};
  return {dynval::TupleVal(std::move(out)).WithMarks(marks_), std::move(diags_)};
}

}  // namespace

ValueDiags ForExpr::Value(const ozm::EvalContext* ctx) const {
  auto [coll, diags] = CollExpr->Value(ctx);
  if (!UsableCollection(*this, coll, ctx, diags)) return {dynval::DynamicVal, std::move(diags)};
  auto [plain, collMarks] = coll.Unmark();
  if (!IterableCollection(*this, plain, ctx, diags)) return {dynval::DynamicVal, std::move(diags)};
  dynval::MarkSet earlyMarks;
  if (!ConditionCanHold(*this, ctx, diags, earlyMarks)) return {dynval::DynamicVal, std::move(diags)};
  if (!plain.IsKnown()) return {dynval::DynamicVal.WithMarks({collMarks, earlyMarks}), std::move(diags)};
  ForWalk walk(*this, ctx, std::move(diags), collMarks);
  return KeyExpr ? walk.Object(plain) : walk.Tuple(plain);
}

// ---- SplatExpr ------------------------------------------------------------

ValueDiags SplatExpr::Value(const ozm::EvalContext* ctx) const {
  if (ctx) return evaluate(ctx, ctx);
  // Item is keyed by the context, so a missing one is replaced by a context
  // of this evaluation's own, which nothing may name afterwards.
  ozm::EvalContext own;
  ValueDiags r = evaluate(nullptr, &own);
  retarget(r.second, 0, &own, nullptr);
  return r;
}

ValueDiags SplatExpr::evaluate(const ozm::EvalContext* ctx, const ozm::EvalContext* walkCtx) const {
  auto [src, diags] = Source->Value(ctx);
  if (diags.HasErrors()) return {dynval::DynamicVal, std::move(diags)};
  dynval::Type st = src.Type();
  const bool sequence = st.IsListType() || st.IsSetType() || st.IsTupleType();
  if (src.IsNull()) {
    if (!sequence) return {dynval::EmptyTupleVal.WithMarks(src.Marks()), std::move(diags)};
    diags.Append(evalError("Splat of null value",
                           "Splat expressions (with the * symbol) cannot be applied to null sequences.",
                           Source->Range(), ozm::RangeBetween(Source->Range(), MarkerRange), Source, ctx));
    return {dynval::DynamicVal, std::move(diags)};
  }
  if (st.IsDynamic()) return {dynval::DynamicVal.WithMarks(src.Marks()), std::move(diags)};

  bool upgradedUnknown = false;
  if (!sequence) {
    // A single value is splatted as a one-element tuple; an unknown one that
    // may still be null could as well turn out an empty one.
    if (!src.IsKnown() && src.Range().CouldBeNull()) upgradedUnknown = true;
    src = dynval::TupleVal({src}).WithMarks(src.Marks());
    st = src.Type();
  }

  auto resultType = [&](const ozm::EvalContext* c, ozm::Diagnostics& out) -> dynval::Type {
    auto eachOn = [&](const dynval::Type& t) {
      auto child = c ? c->NewChild() : std::make_unique<ozm::EvalContext>();
      Item->SetValue(child.get(), dynval::UnknownVal(t));
      auto [v, d] = Each->Value(child.get());
      Item->ClearValue(child.get());
      retarget(d, 0, child.get(), c);
      out.Extend(d);
      return v.Type();
    };
    if (st.IsListType() || st.IsSetType()) return dynval::List(eachOn(st.ElementType()));
    if (st.IsTupleType()) {
      std::vector<dynval::Type> types;
      for (const auto& et : st.TupleElementTypes()) types.push_back(eachOn(et));
      return dynval::Tuple(std::move(types));
    }
    return dynval::DynamicPseudoType;
  };

  if (!src.IsKnown()) {
    dynval::Type t = resultType(ctx, diags);
    dynval::Value out = dynval::UnknownVal(t);
    if (!t.IsDynamic()) {
      dynval::RefinementBuilder b = out.Refine();
      b.NotNull();
      if (t.IsListType() && st.IsCollectionType()) {
        dynval::ValueRange r = src.Range();
        b.CollectionLengthLowerBound(r.LengthLowerBound()).CollectionLengthUpperBound(r.LengthUpperBound());
      }
      out = b.NewValue();
    }
    return {out.WithMarks(src.Marks()), std::move(diags)};
  }

  auto [plain, marks] = src.Unmark();
  ctx = walkCtx;
  bool allKnown = true;
  std::vector<dynval::Value> results;
  for (dynval::ElementIterator it = plain.Elements(); it.Next();) {
    Item->SetValue(ctx, it.ElementValue());
    auto [v, d] = Each->Value(ctx);
    if (d.HasErrors()) allKnown = false;
    diags.Extend(d);
    results.push_back(std::move(v));
  }
  Item->ClearValue(ctx);

  if (upgradedUnknown) return {dynval::DynamicVal.WithMarks(marks), std::move(diags)};
  if (!allKnown) {
    ozm::Diagnostics dropped;  // the walk has reported them already
    return {dynval::UnknownVal(resultType(ctx, dropped)).WithMarks(marks), std::move(diags)};
  }
  if (st.IsListType() || st.IsSetType()) {
    if (results.empty()) {
      dynval::Type t = resultType(ctx, diags);
      return {dynval::ListValEmpty(t.ElementType()).WithMarks(marks), std::move(diags)};
    }
    const dynval::Type first = results.front().Type();
    for (const auto& r : results) {
      if (!r.Type().Equals(first)) {
        ozm::Diagnostic d = evalError(
            "Invalid nested splat expressions",
            "The second level of splat expression produced elements of different types, so it isn't possible to "
            "construct a valid list to represent the top-level result.\n\nConsider using a for expression instead, "
            "to produce a tuple-typed result which can therefore have non-homogenous element types.",
            Each->Range(), SrcRange, nullptr, nullptr);
        diags.Append(std::move(d));
        return {dynval::DynamicVal, std::move(diags)};
      }
    }
    return {dynval::ListVal(std::move(results)).WithMarks(marks), std::move(diags)};
  }
  return {dynval::TupleVal(std::move(results)).WithMarks(marks), std::move(diags)};
}

}  // namespace ozmsyntax
