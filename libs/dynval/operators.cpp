/*
 * Builds the function objects behind the operators by wrapping methods of Value, or plain bool
 * functions, in a few shared factories. The factories decide which special arguments a parameter
 * admits and supply the lambda that computes the result, and Make joins these with a fixed return
 * type. Each public accessor keeps its function in a local static, so it is built on the first
 * call and later calls return a reference to the same object.
 */
#include "libs/dynval/operators.h"

namespace dynval {
namespace {

using Args = std::vector<Value>;
using Result = base::Result<Value>;

// The four flags say whether the parameter admits null, unknown, dynamic-typed and marked
// arguments, in that order. They fill Parameter by position, so a swapped pair would still
// compile.
Parameter Param(const char* name, Type t, bool null, bool unknown, bool dynamic, bool marked) {
  return Parameter{name, std::move(t), null, unknown, dynamic, marked};
}

Function Make(std::vector<Parameter> params, Type ret, ImplFunc impl) {
  FunctionDef s;
  s.params = std::move(params);
  s.type = StaticReturnType(std::move(ret));
  // This refinement holds only while no implementation returns null, so a new operator built with
  // Make must keep to that.
  s.refine_result = [](RefinementBuilder& b) { b.NotNull(); };
  s.impl = std::move(impl);
  return Function(std::move(s));
}

// Logical functions take marked arguments: the marks of both reach the result.
Function Logical(bool (*op)(bool, bool)) {
  return Make({Param("a", Bool, false, false, true, true), Param("b", Bool, false, false, true, true)}, Bool,
              [op](const Args& a, const Type&) -> Result {
                // The marks come off first so that True reads a plain bool. Both sides are read
                // even when the first decides, so false && y still carries the marks of y.
                auto [x, xm] = a[0].Unmark();
                auto [y, ym] = a[1].Unmark();
                return BoolVal(op(x.True(), y.True())).WithMarks({xm, ym});
              });
}

// Unknown and marked arguments are admitted because the comparison methods of Value deal with
// them: they answer an unknown Bool and carry the marks over.
Function Comparison(Value (Value::*op)(const Value&) const) {
  return Make({Param("a", Number, false, true, true, true), Param("b", Number, false, true, true, true)}, Bool,
              [op](const Args& a, const Type&) -> Result { return {(a[0].*op)(a[1]), {}}; });
}

// The method already returns a Result, so a failed calculation passes through as the error of the
// call. Unlike comparisons, these parameters do not admit unknown or marked arguments.
Function Arithmetic(base::Result<Value> (Value::*op)(const Value&) const) {
  return Make({Param("a", Number, false, false, true, false), Param("b", Number, false, false, true, false)}, Number,
              [op](const Args& a, const Type&) { return (a[0].*op)(a[1]); });
}

// Null is admitted because comparing with null has an answer: two nulls are equal.
Function Equality(bool negate) {
  return Make({Param("a", DynamicPseudoType, true, true, true, false),
               Param("b", DynamicPseudoType, true, true, true, false)},
              Bool, [negate](const Args& a, const Type&) -> Result {
                auto [eq, err] = a[0].Equals(a[1]);
                // An error or an unknown answer is passed on as it is, since the negation of
                // unknown is still unknown.
                if (err || !negate || !eq.IsKnown()) return {eq, err};
                // For 1 and 2 the equality is False, so the negated result is True, with the same
                // marks put back.
                auto [plain, marks] = eq.Unmark();
                return BoolVal(!plain.True()).WithMarks(marks);
              });
}

}  // namespace

const Function& OrFunc() {
  static const Function f = Logical([](bool a, bool b) { return a || b; });
  return f;
}

const Function& AndFunc() {
  static const Function f = Logical([](bool a, bool b) { return a && b; });
  return f;
}

const Function& NotFunc() {
  static const Function f = Make({Param("val", Bool, false, false, true, true)}, Bool, [](const Args& a, const Type&) {
    auto [x, m] = a[0].Unmark();
    return Result{BoolVal(!x.True()).WithMarks(m), {}};
  });
  return f;
}

const Function& EqualFunc() {
  static const Function f = Equality(false);
  return f;
}

const Function& NotEqualFunc() {
  static const Function f = Equality(true);
  return f;
}

const Function& GreaterThanFunc() {
  static const Function f = Comparison(&Value::GreaterThan);
  return f;
}

const Function& GreaterThanOrEqualToFunc() {
  static const Function f = Comparison(&Value::GreaterThanOrEqualTo);
  return f;
}

const Function& LessThanFunc() {
  static const Function f = Comparison(&Value::LessThan);
  return f;
}

const Function& LessThanOrEqualToFunc() {
  static const Function f = Comparison(&Value::LessThanOrEqualTo);
  return f;
}

const Function& AddFunc() {
  static const Function f = Arithmetic(&Value::Add);
  return f;
}

const Function& SubtractFunc() {
  static const Function f = Arithmetic(&Value::Subtract);
  return f;
}

const Function& MultiplyFunc() {
  static const Function f = Arithmetic(&Value::Multiply);
  return f;
}

const Function& DivideFunc() {
  static const Function f = Arithmetic(&Value::Divide);
  return f;
}

const Function& ModuloFunc() {
  static const Function f = Arithmetic(&Value::Modulo);
  return f;
}

const Function& NegateFunc() {
  // Negate has one operand and returns a plain Value with its marks kept, so it needs neither the
  // Arithmetic factory nor unmarking here, just an empty error beside it.
  static const Function f =
      Make({Param("val", Number, false, false, true, true)}, Number,
           [](const Args& a, const Type&) { return Result{a[0].Negate(), {}}; });
  return f;
}

}  // namespace dynval
