// Evaluation of the operator and conditional nodes.
#include <algorithm>

#include "libs/base/core/format.h"
#include "libs/dynval/convert.h"
#include "libs/ozm/v2/ozmsyntax/eval_internal.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"

namespace ozmsyntax {

using detail::evalError;

// ---- BinaryOpExpr ---------------------------------------------------------

ValueDiags BinaryOpExpr::Value(const ozm::EvalContext* ctx) const {
  // A long run of one level's operators (a + b + c + ...) nests to the left
  // without any bracket, so the parser's depth limit does not bound it: walk
  // down the left spine in a loop and apply the operators on the way back up.
  std::vector<const BinaryOpExpr*> spine{this};
  // For a + b + c, this is the node (a + b) + c, so the spine becomes {(a + b) + c, a + b} and the
  // leaf is a. The walk ends at the first left operand that is not itself a BinaryOpExpr.
  const Expression* leaf = LHS.get();
  while (const auto* b = dynamic_cast<const BinaryOpExpr*>(leaf)) {
    spine.push_back(b);
    leaf = b->LHS.get();
  }
  ValueDiags left = leaf->Value(ctx);
  // The spine was gathered from the outside in, so it is applied in reverse: a + b first, whose
  // value and diagnostics then become the left operand of + c.
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) left = (*it)->applyTo(std::move(left), ctx);
  return left;
}

// Applies this one operator to a left operand that the caller has already evaluated. LHS serves
// here only for its range and as the expression named in an error; evaluating it again would bring
// back the recursion that Value avoids.
ValueDiags BinaryOpExpr::applyTo(ValueDiags left, const ozm::EvalContext* ctx) const {
  const auto& params = Op->Impl.Params();
  auto& [lv, ld] = left;
  ozm::Diagnostics conv;
  auto [lc, lerr] = dynval::Convert(lv, params[0].type);
  // A failed left conversion is noted but not returned yet, so that a bad right operand is
  // reported in the same run: "x" + true gives two errors.
  if (lerr) {
    conv.Append(evalError("Invalid operand", base::Sprintf("Unsuitable value for left operand: %s.", lerr.Message()),
                          LHS->Range(), SrcRange, LHS, ctx));
  }
  auto [rv, rd] = RHS->Value(ctx);
  auto [rc, rerr] = dynval::Convert(rv, params[1].type);
  if (rerr) {
    conv.Append(evalError("Invalid operand", base::Sprintf("Unsuitable value for right operand: %s.", rerr.Message()),
                          RHS->Range(), SrcRange, RHS, ctx));
  }
  if (lerr || rerr) {
    // Conversion errors go ahead of what the operands themselves reported, left before right. The
    // result is an unknown of the operator's type, which lets the surrounding expression carry on.
    conv.Extend(ld).Extend(rd);
    return {dynval::UnknownVal(Op->Type), std::move(conv)};
  }
  // The short circuit and the function work on plain values; the marks of both sides are put back
  // on the result.
  auto [lu, lm] = lc.Unmark();
  auto [ru, rm] = rc.Unmark();
  if (Op->ShortCircuit) {
    // This has to run before ld and rd are merged, because the hook takes them apart and its
    // answer brings the diagnostics to report. In true || nope the left side decides, and the
    // error from nope is dropped.
    if (auto decided = Op->ShortCircuit(lu, ru, ld, rd)) {
      return {decided->first.WithMarks({lm, rm}), std::move(decided->second)};
    }
  }
  ld.Extend(rd);
  if (ld.HasErrors()) return {dynval::UnknownVal(Op->Type).WithMarks({lm, rm}), std::move(ld)};
  // Null operands get as far as this call. In 1 + null the null converts to a number without an
  // error, and it is the function that refuses it.
  auto [res, err] = Op->Impl.Call({lu, ru});
  if (err) {
    ld.Append(evalError("Operation failed", base::Sprintf("Error during operation: %s.", err.Message()), SrcRange,
                        std::nullopt, self(), ctx));
    return {dynval::UnknownVal(Op->Type), std::move(ld)};
  }
  return {res.WithMarks({lm, rm}), std::move(ld)};
}

// ---- UnaryOpExpr ----------------------------------------------------------

ValueDiags UnaryOpExpr::Value(const ozm::EvalContext* ctx) const {
  const auto& params = Op->Impl.Params();
  auto [v, diags] = Val->Value(ctx);
  auto [cv, err] = dynval::Convert(v, params[0].type);
  if (err) {
    diags.Append(evalError("Invalid operand", base::Sprintf("Unsuitable value for unary operand: %s.", err.Message()),
                           Val->Range(), SrcRange, Val, ctx));
  }
  // One test covers both the conversion error just added and errors from the operand itself, so cv
  // is used only when the conversion worked.
  if (diags.HasErrors()) return {dynval::UnknownVal(Op->Type), std::move(diags)};
  // Both unary functions take marked arguments and carry the marks over.
  auto [res, cerr] = Op->Impl.Call({cv});
  if (cerr) {
    diags.Append(evalError("Operation failed", base::Sprintf("Error during operation: %s.", cerr.Message()), SrcRange,
                           std::nullopt, self(), ctx));
    return {dynval::UnknownVal(Op->Type), std::move(diags)};
  }
  return {res, std::move(diags)};
}

// ---- ConditionalExpr ------------------------------------------------------

namespace {

// True for the null that carries no type of its own, as the literal null does. A null list of
// strings does not match and keeps its type in the unification. The static value is allocated once
// and not destroyed at exit.
bool isBareDynamicNull(const dynval::Value& v) {
  static const dynval::Value* null = new dynval::Value(dynval::NullVal(dynval::DynamicPseudoType));
  return v.RawEquals(*null);
}

int cmpNumbers(const dynval::Value& a, const dynval::Value& b) { return a.AsBigFloat().Cmp(b.AsBigFloat()); }

// The bound of either side that lets the most through: `lower` picks the
// smaller value; equal bounds are inclusive when either is.
std::optional<dynval::NumberBound> widerBound(const std::optional<dynval::NumberBound>& t,
                                              const std::optional<dynval::NumberBound>& f, bool lower) {
  // A side without a bound may hold any number, so the result has no bound either.
  if (!t || !f) return std::nullopt;
  int c = cmpNumbers(t->value, f->value);
  if (c == 0) return dynval::NumberBound{f->value, f->inclusive || t->inclusive};
  // For the results 1 and 5, the lower bound comes from 1 and the upper bound from 5.
  if ((lower && c < 0) || (!lower && c > 0)) return t;
  return f;
}

// What an unknown condition still tells about the result.
dynval::Value unknownResult(const dynval::Type& type, const dynval::Value& t, const dynval::Value& f) {
  dynval::ValueRange tr = t.Range(), fr = f.Range();
  const bool notNull = tr.DefinitelyNotNull() && fr.DefinitelyNotNull();
  // If both sides are null the result is null whichever is picked, so it is known even though the
  // condition is not.
  if (t.IsNull() && f.IsNull()) return dynval::NullVal(type);
  dynval::RefinementBuilder b = dynval::UnknownVal(type).Refine();
  if (notNull) b.NotNull();
  const dynval::Type tt = t.Type(), ft = f.Type();
  // The types tested are those of the two results before conversion. With 1 and "x" the common
  // type is string, and number bounds would mean nothing on it.
  if (tt.Equals(dynval::Number) && ft.Equals(dynval::Number)) {
    if (auto lo = widerBound(tr.NumberLowerBound(), fr.NumberLowerBound(), true)) {
      b.NumberRangeLowerBound(lo->value, lo->inclusive);
    }
    if (auto hi = widerBound(tr.NumberUpperBound(), fr.NumberUpperBound(), false)) {
      b.NumberRangeUpperBound(hi->value, hi->inclusive);
    }
  } else if (tt.IsCollectionType() && ft.IsCollectionType() && tt.Equals(ft)) {
    // Either collection may be picked, so the length range has to cover both: 1 to 3 and 2 to 5
    // give 1 to 5.
    b.CollectionLengthLowerBound(std::min(tr.LengthLowerBound(), fr.LengthLowerBound()));
    b.CollectionLengthUpperBound(std::max(tr.LengthUpperBound(), fr.LengthUpperBound()));
  }
  return b.NewValue();
}

}  // namespace

// Both results are evaluated before the condition, since the type of the whole depends on both.
// Their diagnostics are held apart in td and fd, and only those of the picked side are reported.
ValueDiags ConditionalExpr::Value(const ozm::EvalContext* ctx) const {
  auto [tv, td] = TrueResult->Value(ctx);
  auto [fv, fd] = FalseResult->Value(ctx);

  dynval::Type type;
  dynval::Conversion tconv, fconv;
  // An untyped null takes the type of the other side, so true ? null : 5 is a null number. With
  // two such nulls the type stays dynamic.
  if (isBareDynamicNull(tv)) {
    type = fv.Type();
    tconv = dynval::GetConversionUnsafe(dynval::DynamicPseudoType, type);
  } else if (isBareDynamicNull(fv)) {
    type = tv.Type();
    fconv = dynval::GetConversionUnsafe(dynval::DynamicPseudoType, type);
  } else if (tv.Type().IsDynamic() || fv.Type().IsDynamic()) {
    type = dynval::DynamicPseudoType;
  } else {
    // The conversions come back in the order of the types passed in, true side first. An empty one
    // is skipped further down.
    dynval::Unification u = dynval::UnifyUnsafe({tv.Type(), fv.Type()});
    type = u.type;
    if (!type.IsNil()) {
      tconv = u.conversions[0];
      fconv = u.conversions[1];
    }
  }
  // This returns before the condition is evaluated, so an error in the condition is not reported
  // next to a type mismatch.
  if (type.IsNil()) {
    return {dynval::DynamicVal,
            ozm::Diagnostics{evalError(
                "Inconsistent conditional result types",
                base::Sprintf("The true and false result expressions must have consistent types. %s.",
                              describeConditionalTypeMismatch(tv.Type(), fv.Type())),
                ozm::RangeBetween(TrueResult->Range(), FalseResult->Range()), SrcRange, self(), ctx)}};
  }

  auto [cond, diags] = Condition->Value(ctx);
  if (cond.IsNull()) {
    diags.Append(evalError("Null condition", "The condition value is null. Conditions must either be true or false.",
                           Condition->Range(), SrcRange, Condition, ctx));
    return {dynval::UnknownVal(type), std::move(diags)};
  }
  auto [cu, cm] = cond.Unmark();
  auto [tu, tm] = tv.Unmark();
  auto [fu, fm] = fv.Unmark();
  // With an unknown condition neither td nor fd is merged: ub ? nope : 1 yields an unknown value
  // and no error.
  if (!cu.IsKnown()) return {unknownResult(type, tu, fu).WithMarks({cm, tm, fm}), std::move(diags)};

  auto [b, berr] = dynval::Convert(cu, dynval::Bool);
  if (berr) {
    diags.Append(evalError("Incorrect condition type", "The condition expression must be of type bool.",
                           Condition->Range(), SrcRange, Condition, ctx));
    return {dynval::UnknownVal(type), std::move(diags)};
  }
  const bool pickTrue = b.True();
  diags.Extend(pickTrue ? td : fd);
  dynval::Value out = pickTrue ? tu : fu;
  const dynval::Conversion& conv = pickTrue ? tconv : fconv;
  // The type may have been settled without trying the actual value, so a conversion can still fail
  // here. The result is then an unknown of the common type.
  if (conv) {
    auto [cv, cerr] = conv(out);
    if (cerr) {
      const ExprPtr& side = pickTrue ? TrueResult : FalseResult;
      diags.Append(evalError("Inconsistent conditional result types",
                             pickTrue ? base::Sprintf("The true result value has the wrong type: %s.", cerr.Message())
                                      : base::Sprintf("The false result value has the wrong type: %s.", cerr.Message()),
                             side->Range(), SrcRange, side, ctx));
      out = dynval::UnknownVal(type);
    } else {
      out = cv;
    }
  }
  // The side that was not picked adds its marks too, along with those of the condition.
  return {out.WithMarks({cm, tm, fm}), std::move(diags)};
}

// Expects two types that differ, and calls itself on the first differing attribute or element, so
// that the message leads down to it.
std::string describeConditionalTypeMismatch(const dynval::Type& t, const dynval::Type& f) {
  if (t.IsObjectType() && f.IsObjectType()) {
    // Attribute lists are kept in byte order of their names.
    for (const auto& [name, at] : t.AttributeTypes()) {
      if (!f.HasAttribute(name)) {
        return base::Sprintf("The 'true' value includes object attribute %q, which is absent in the 'false' value",
                             name);
      }
      const dynval::Type& af = f.AttributeType(name);
      if (!at.Equals(af)) {
        return base::Sprintf("Type mismatch for object attribute %q: %s", name, describeConditionalTypeMismatch(at, af));
      }
    }
    // Shared attributes were compared above, so this pass looks only for names that the true side
    // lacks.
    for (const auto& [name, af] : f.AttributeTypes()) {
      if (!t.HasAttribute(name)) {
        return base::Sprintf("The 'false' value includes object attribute %q, which is absent in the 'true' value",
                             name);
      }
    }
  } else if (t.IsTupleType() && f.IsTupleType()) {
    const auto& te = t.TupleElementTypes();
    const auto& fe = f.TupleElementTypes();
    // The lengths are compared first, which keeps the index into fe in range below.
    if (te.size() != fe.size()) {
      return base::Sprintf("The 'true' tuple has length %d, but the 'false' tuple has length %d", te.size(),
                           fe.size());
    }
    for (size_t i = 0; i < te.size(); ++i) {
      if (!te[i].Equals(fe[i])) {
        return base::Sprintf("Type mismatch for tuple element %d: %s", i, describeConditionalTypeMismatch(te[i], fe[i]));
      }
    }
  } else if (t.IsCollectionType() && f.IsCollectionType() && t.Kind() == f.Kind()) {
    const dynval::Type& te = t.ElementType();
    const dynval::Type& fe = f.ElementType();
    // Other element types fall through to the names below: a list of lists of objects is not
    // followed down.
    if ((te.IsObjectType() && fe.IsObjectType()) || (te.IsTupleType() && fe.IsTupleType())) {
      const char* noun = t.IsListType() ? "list" : t.IsMapType() ? "map" : "set";
      return base::Sprintf("Mismatched %s element types: %s", noun, describeConditionalTypeMismatch(te, fe));
    }
  }
  const std::string tn = t.FriendlyName(), fn = f.FriendlyName();
  // Types can differ and still share a friendly name; printing it twice would tell the reader
  // nothing.
  if (tn == fn) {
    return "At least one deeply-nested attribute or element is not compatible across both the 'true' and the 'false' "
           "value";
  }
  return base::Sprintf("The 'true' value is %s, but the 'false' value is %s", tn, fn);
}

}  // namespace ozmsyntax
