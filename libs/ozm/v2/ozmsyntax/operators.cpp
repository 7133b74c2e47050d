#include "libs/ozm/v2/ozmsyntax/operators.h"

#include <optional>

#include "libs/dynval/operators.h"
#include "libs/dynval/type.h"

namespace ozmsyntax {

namespace {

using Rule = std::optional<ValueDiags>;

// The operands reach the rules converted to bool and unmarked; a null one is
// known and not true.
bool isTrue(const dynval::Value& v) { return !v.IsNull() && v.True(); }

dynval::Value unknownBool() { return dynval::UnknownVal(dynval::Bool).Refine().NotNull().NewValue(); }

// Decides a || b or a && b from one side where that side settles it (true
// for ||, not true for &&) or leaves only an unknown result. Both sides are
// evaluated by then: the rule picks whose diagnostics survive.
Rule logicalRule(bool decider, const dynval::Value& l, const dynval::Value& r, const ozm::Diagnostics& ld,
                 const ozm::Diagnostics& rd) {
  const bool lu = !l.IsKnown(), ru = !r.IsKnown();
  if (lu && ru) {
    // An error on the left must not be hidden by a result nobody can know.
    if (ld.HasErrors()) return std::nullopt;
    return ValueDiags{unknownBool(), ld};
  }
  const dynval::Value decided = decider ? dynval::True : dynval::False;
  if (!lu && isTrue(l) == decider) return ValueDiags{decided, ld};
  if (!ru && isTrue(r) == decider) return ValueDiags{decided, rd};
  if (lu) return ValueDiags{unknownBool(), ld};
  if (ru) return ValueDiags{unknownBool(), rd};
  return std::nullopt;
}

Rule orRule(const dynval::Value& l, const dynval::Value& r, const ozm::Diagnostics& ld, const ozm::Diagnostics& rd) {
  return logicalRule(true, l, r, ld, rd);
}

Rule andRule(const dynval::Value& l, const dynval::Value& r, const ozm::Diagnostics& ld, const ozm::Diagnostics& rd) {
  return logicalRule(false, l, r, ld, rd);
}

// Made on first use so that no record depends on the order in which the
// value library's own tables are initialised.
struct Records {
  Operation Or{dynval::OrFunc(), dynval::Bool, orRule};
  Operation And{dynval::AndFunc(), dynval::Bool, andRule};
  Operation Equal{dynval::EqualFunc(), dynval::Bool, nullptr};
  Operation NotEqual{dynval::NotEqualFunc(), dynval::Bool, nullptr};
  Operation GreaterThan{dynval::GreaterThanFunc(), dynval::Bool, nullptr};
  Operation GreaterThanOrEqual{dynval::GreaterThanOrEqualToFunc(), dynval::Bool, nullptr};
  Operation LessThan{dynval::LessThanFunc(), dynval::Bool, nullptr};
  Operation LessThanOrEqual{dynval::LessThanOrEqualToFunc(), dynval::Bool, nullptr};
  Operation Add{dynval::AddFunc(), dynval::Number, nullptr};
  Operation Subtract{dynval::SubtractFunc(), dynval::Number, nullptr};
  Operation Multiply{dynval::MultiplyFunc(), dynval::Number, nullptr};
  Operation Divide{dynval::DivideFunc(), dynval::Number, nullptr};
  Operation Modulo{dynval::ModuloFunc(), dynval::Number, nullptr};
  Operation Not{dynval::NotFunc(), dynval::Bool, nullptr};
  Operation Negate{dynval::NegateFunc(), dynval::Number, nullptr};
};

const Records& records() {
  static const Records* r = new Records();
  return *r;
}

}  // namespace

const Operation& OrOperation = records().Or;
const Operation& AndOperation = records().And;
const Operation& EqualOperation = records().Equal;
const Operation& NotEqualOperation = records().NotEqual;
const Operation& GreaterThanOperation = records().GreaterThan;
const Operation& GreaterThanOrEqualOperation = records().GreaterThanOrEqual;
const Operation& LessThanOperation = records().LessThan;
const Operation& LessThanOrEqualOperation = records().LessThanOrEqual;
const Operation& AddOperation = records().Add;
const Operation& SubtractOperation = records().Subtract;
const Operation& MultiplyOperation = records().Multiply;
const Operation& DivideOperation = records().Divide;
const Operation& ModuloOperation = records().Modulo;
const Operation& NotOperation = records().Not;
const Operation& NegateOperation = records().Negate;

const std::vector<OperatorLevel>& binaryOperatorLevels() {
  static const std::vector<OperatorLevel>* levels = new std::vector<OperatorLevel>{
      {{TokenOr, &records().Or}},
      {{TokenAnd, &records().And}},
      {{TokenEqualOp, &records().Equal}, {TokenNotEqual, &records().NotEqual}},
      {{TokenGreaterThan, &records().GreaterThan},
       {TokenGreaterThanEq, &records().GreaterThanOrEqual},
       {TokenLessThan, &records().LessThan},
       {TokenLessThanEq, &records().LessThanOrEqual}},
      {{TokenPlus, &records().Add}, {TokenMinus, &records().Subtract}},
      {{TokenStar, &records().Multiply}, {TokenSlash, &records().Divide}, {TokenPercent, &records().Modulo}},
  };
  return *levels;
}

}  // namespace ozmsyntax
