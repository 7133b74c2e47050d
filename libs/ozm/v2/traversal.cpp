/*
 * Resolves a reference, a root name followed by attribute and index steps, to a value. TraverseAbs
 * finds the root in the context chain and hands the remaining steps to TraverseRel, which feeds
 * the result of one step into the next; attribute and index steps end in GetAttr and Index.
 * Failures that depend on the input come back as diagnostics paired with the dynamic unknown,
 * while calls on the wrong kind of traversal go to base::Stop.
 */
#include "libs/ozm/v2/traversal.h"

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/text.h"
#include "libs/dynval/convert.h"

namespace ozm {

namespace {

Diagnostic Err(std::string summary, std::string detail, const ozm::Range* rng) {
  Diagnostic d;
  d.Severity = DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  if (rng) d.Subject = *rng;
  return d;
}

ValueDiags Fail(std::string summary, std::string detail, const ozm::Range* rng) {
  return {dynval::DynamicVal, Diagnostics{Err(std::move(summary), std::move(detail), rng)}};
}

// Whether a known-or-unknown Bool answer is true, ignoring its marks.
bool IsTrue(const dynval::Value& b) {
  // The answer for a marked map can itself be marked, so the marks come off first. The known and
  // null checks come before True() because only a known, non-null Bool has a truth value.
  auto [plain, marks] = b.Unmark();
  return plain.IsKnown() && !plain.IsNull() && plain.True();
}

// Left without closing punctuation because callers append either a full stop or a colon and a
// reason.
const char* const kNoElement = "The given key does not identify an element in this collection value";

}  // namespace

// Two edits are close enough and three are not: "nmae" reaches "name", but "foo" does not reach
// "bar". Callers steer the result through the order of the list, as a later, closer candidate is
// not looked at.
std::string NameSuggestion(std::string_view given, const std::vector<std::string>& candidates) {
  for (const auto& c : candidates) {
    if (base::Levenshtein(given, c) < 3) return c;
  }
  return "";
}

// ---- Traversal ------------------------------------------------------------

bool Traversal::IsRelative() const {
  // No steps counts as relative, which also keeps front() from being called on an empty vector.
  if (empty()) return true;
  return dynamic_cast<const TraverseRoot*>(front().get()) == nullptr;
}

// The returned reference points into the root step, so it is valid only while something keeps that
// step alive.
const std::string& Traversal::RootName() const {
  if (IsRelative()) base::Stop("can't use RootName on a relative traversal");
  return static_cast<const TraverseRoot*>(front().get())->Name;
}

// Cuts after the root: for a.b.c, Abs holds a and Rel holds b and c. The halves share the step
// objects with this traversal. A root alone gives an empty Rel, which still counts as relative.
TraversalSplit Traversal::SimpleSplit() const {
  if (IsRelative()) base::Stop("can't use SimpleSplit on a relative traversal");
  TraversalSplit s;
  s.Abs.push_back(front());
  s.Rel.assign(begin() + 1, end());
  return s;
}

ozm::Range Traversal::SourceRange() const {
  if (empty()) return ozm::Range{};
  return RangeBetween(front()->SourceRange(), back()->SourceRange());
}

ValueDiags Traversal::TraverseAbs(const EvalContext* ctx) const {
  if (IsRelative()) base::Stop("can't use TraverseAbs on a relative traversal");
  const auto* root = static_cast<const TraverseRoot*>(front().get());
  const std::string& name = root->Name;
  bool any_table = false;
  // The innermost table holding the name wins, so it hides outer variables of the same name.
  // Contexts without a table are passed over, but an empty table still sets any_table, which
  // decides between the two errors below: no table in the whole chain means variables are not
  // allowed, otherwise the name is unknown.
  for (const EvalContext* c = ctx; c; c = c->Parent()) {
    if (!c->Variables) continue;
    any_table = true;
    auto it = c->Variables->find(name);
    if (it != c->Variables->end()) {
      // The lookup uses up the root; leaving it in would make TraverseRel stop the program.
      Traversal rel(begin() + 1, end());
      return rel.TraverseRel(it->second);
    }
  }
  if (!any_table) {
    return Fail("Variables not allowed", "Variables may not be used here.", &root->SrcRange);
  }
  // Candidates context by context from the innermost outwards; within one
  // table in name order.
  std::vector<std::string> names;
  for (const EvalContext* c = ctx; c; c = c->Parent()) {
    if (!c->Variables) continue;
    for (const auto& [n, v] : *c->Variables) names.push_back(n);
  }
  std::string suggestion = NameSuggestion(name, names);
  if (!suggestion.empty()) suggestion = base::Sprintf(" Did you mean %q?", suggestion);
  return Fail("Unknown variable", base::Sprintf("There is no variable named %q.%s", name, suggestion),
              &root->SrcRange);
}

ValueDiags Traversal::TraverseRel(const dynval::Value& v) const {
  if (!IsRelative()) base::Stop("can't use TraverseRel on an absolute traversal");
  dynval::Value current = v;
  Diagnostics diags;
  // Diagnostics that are not errors pile up across steps, while the first error ends the walk.
  // With no steps, `v` comes back as it was given.
  for (const auto& step : *this) {
    auto [next, d] = step->TraversalStep(current);
    diags.Extend(d);
    if (d.HasErrors()) return {dynval::DynamicVal, diags};
    current = std::move(next);
  }
  return {current, diags};
}

ValueDiags TraversalSplit::Traverse(const EvalContext* ctx) const {
  auto [v, diags] = TraverseAbs(ctx);
  if (diags.HasErrors()) return {dynval::DynamicVal, diags};
  auto [rv, rdiags] = TraverseRel(v);
  diags.Extend(rdiags);
  return {rv, diags};
}

Traversal TraversalSplit::Join() const { return TraversalJoin(Abs, Rel); }

Traversal TraversalJoin(const Traversal& abs, const Traversal& rel) {
  // IsRelative looks at the first step only, so without these checks a root in the middle would go
  // unnoticed until it is applied.
  if (abs.IsRelative()) base::Stop("first argument to TraversalJoin must be absolute");
  if (!rel.IsRelative()) base::Stop("second argument to TraversalJoin must be relative");
  Traversal out = abs;
  out.insert(out.end(), rel.begin(), rel.end());
  return out;
}

ValueDiags TraverseRoot::TraversalStep(const dynval::Value&) const {
  base::Stop("Cannot traverse an absolute traversal");
}

ValueDiags TraverseAttr::TraversalStep(const dynval::Value& v) const { return GetAttr(v, Name, &SrcRange); }

ValueDiags TraverseIndex::TraversalStep(const dynval::Value& v) const { return Index(v, Key, &SrcRange); }

ValueDiags TraverseSplat::TraversalStep(const dynval::Value&) const {
  base::Stop("TraverseSplat not yet implemented");
}

// ---- Index ----------------------------------------------------------------

ValueDiags Index(const dynval::Value& collection, const dynval::Value& key, const ozm::Range* rng) {
  const std::string summary = "Invalid index";
  // Null is tested before the type, and the collection before the key, so a null list indexed by a
  // null key reports the list.
  if (collection.IsNull()) {
    return Fail("Attempt to index null value", "This value is null, so it does not have any indices.", rng);
  }
  if (key.IsNull()) return Fail(summary, "Can't use a null value as an indexing key.", rng);
  const dynval::Type ty = collection.Type();
  const dynval::Type key_ty = key.Type();
  if (key_ty.IsDynamic() || ty.IsDynamic()) {
    return {dynval::DynamicVal.WithMarks(collection.Marks()), {}};
  }

  if (ty.IsListType() || ty.IsTupleType() || ty.IsMapType()) {
    // The key is converted to what the collection expects, so "1" picks the second element of a
    // list and the number 1 picks key "1" of a map.
    const dynval::Type want = ty.IsMapType() ? dynval::String : dynval::Number;
    auto [k, err] = dynval::Convert(key, want);
    if (err) return Fail(summary, base::Sprintf("%s: %s.", kNoElement, err.Message()), rng);
    // Only the answer is unmarked, so that it can be tested; `k` keeps its marks and passes them
    // to the element through collection.Index below.
    dynval::Value has = collection.HasIndex(k).Unmark().first;
    // An unknown collection cannot tell yet (the value library answers from
    // the type for tuples, which would give the element type's unknown).
    if (!has.IsKnown() || !collection.IsKnown()) {
      // List and map elements share one type, so the unknown can carry it; a tuple's elements may
      // differ in type, hence the dynamic unknown.
      dynval::Value u = ty.IsTupleType() ? dynval::DynamicVal : dynval::UnknownVal(ty.ElementType());
      return {u.WithMarks(collection.Marks()), {}};
    }
    if (has.True()) return {collection.Index(k), {}};
    // The lookup has failed by now, and what follows only picks the most exact message. The
    // fraction test comes before the sign test, so -1.5 is reported as fractional.
    if (ty.IsListType() || ty.IsTupleType()) {
      dynval::Value num = k.Unmark().first;
      if (num.IsKnown()) {
        if (!num.IsWholeNumber()) {
          return Fail(summary,
                      base::Sprintf("%s: indexing a sequence requires a whole number, but the given index has a "
                                    "fractional part.",
                                    kNoElement),
                      rng);
        }
        if (num.NumberSign() < 0) {
          return Fail(summary,
                      base::Sprintf("%s: a negative number is not a valid index for a sequence.", kNoElement), rng);
        }
        dynval::Value len = collection.Length();
        if (len.IsKnown() && !len.IsMarked()) {
          dynval::Value ge = num.GreaterThanOrEqualTo(len);
          if (ge.IsKnown() && ge.True()) {
            // Index 0 on an empty list passes 0 >= 0 and gets this text, while index 2 on two
            // elements passes 2 >= 2 and gets the one below.
            if (len.NumberSign() == 0) {
              return Fail(summary, base::Sprintf("%s: the collection has no elements.", kNoElement), rng);
            }
            return Fail(summary,
                        base::Sprintf("%s: the given index is greater than or equal to the length of the "
                                      "collection.",
                                      kNoElement),
                        rng);
          }
        }
      }
    }
    return Fail(summary, base::Sprintf("%s.", kNoElement), rng);
  }

  if (ty.IsObjectType()) {
    // Serves the hint in the error below: key 0 becomes "0" and succeeds if the object has an
    // attribute of that name, and only otherwise is the numeric hint added.
    const bool was_number = key_ty == dynval::Number;
    auto [k, err] = dynval::Convert(key, dynval::String);
    if (err) return Fail(summary, base::Sprintf("%s: %s.", kNoElement, err.Message()), rng);
    if (!k.IsKnown()) return {dynval::DynamicVal.WithMarks(collection.Marks()), {}};
    // The key's marks stop here: an attribute is chosen by name, not by value.
    const std::string name = k.Unmark().first.AsString();
    // The object's type lists its attributes, so a missing name is an error even while the object
    // is unknown.
    if (ty.HasAttribute(name)) {
      if (collection.IsKnown()) return {collection.GetAttr(name), {}};
      return {dynval::UnknownVal(ty.AttributeType(name)).WithMarks(collection.Marks()), {}};
    }
    return Fail(summary,
                base::Sprintf("%s.%s", kNoElement,
                              was_number ? " An object only supports looking up attributes by name, not by numeric "
                                           "index."
                                         : ""),
                rng);
  }

  if (ty.IsSetType()) {
    return Fail(summary,
                "Elements of a set are identified only by their value and don't have any separate index or key to "
                "select with, so it's only possible to perform operations across all elements of the set.",
                rng);
  }
  return Fail(summary, "This value does not have any indices.", rng);
}

// ---- GetAttr --------------------------------------------------------------

ValueDiags GetAttr(const dynval::Value& obj, std::string_view name, const ozm::Range* rng) {
  const std::string summary = "Unsupported attribute";
  if (obj.IsNull()) {
    return Fail("Attempt to get attribute from null value", "This value is null, so it does not have any attributes.",
                rng);
  }
  const dynval::Type ty = obj.Type();
  if (ty.IsObjectType()) {
    if (!ty.HasAttribute(name)) {
      return Fail(summary, base::Sprintf("This object does not have an attribute named %q.", name), rng);
    }
    if (!obj.IsKnown()) return {dynval::UnknownVal(ty.AttributeType(name)).WithMarks(obj.Marks()), {}};
    return {obj.GetAttr(name), {}};
  }
  if (ty.IsMapType()) {
    // For an unknown map no key can be ruled out, so the result is an unknown of the element type
    // whatever the name.
    if (!obj.IsKnown()) return {dynval::UnknownVal(ty.ElementType()).WithMarks(obj.Marks()), {}};
    dynval::Value k = dynval::StringVal(name);
    if (IsTrue(obj.HasIndex(k))) return {obj.Index(k), {}};
    return Fail("Missing map element", base::Sprintf("This map does not have an element with the key %q.", name),
                rng);
  }
  if (ty.IsDynamic()) return {dynval::DynamicVal.WithMarks(obj.Marks()), {}};
  if (ty.IsListType() && ty.ElementType().IsObjectType()) {
    // The message offers the name only if the elements have such an attribute.
    if (ty.ElementType().HasAttribute(name)) {
      return Fail(summary,
                  base::Sprintf("Can't access attributes on a list of objects. Did you mean to access attribute %q "
                                "for a specific element of the list, or across all elements of the list?",
                                name),
                  rng);
    }
    return Fail(summary,
                "Can't access attributes on a list of objects. Did you mean to access an attribute for a specific "
                "element of the list, or across all elements of the list?",
                rng);
  }
  if (ty.IsSetType() && ty.ElementType().IsObjectType()) {
    return Fail(summary,
                "Can't access attributes on a set of objects. Did you mean to access an attribute across all "
                "elements of the set?",
                rng);
  }
  if (ty.IsPrimitiveType()) {
    return Fail(summary,
                base::Sprintf("Can't access attributes on a primitive-typed value (%s).", ty.FriendlyName()), rng);
  }
  return Fail(summary, "This value does not have any attributes.", rng);
}

}  // namespace ozm
