#include "libs/ozm/v2/ozmsyntax/operators.h"

#include "libs/dynval/operators.h"
#include "libs/dynval/type.h"

namespace ozmsyntax {

namespace {

// Made on first use so that no record depends on the order in which the
// value library's own tables are initialised.
struct Records {
  Operation Or{dynval::OrFunc(), dynval::Bool, nullptr};
  Operation And{dynval::AndFunc(), dynval::Bool, nullptr};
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
