// The fixed operation records behind the operator nodes and the precedence
// table the expression parser climbs.
#pragma once

#include <utility>
#include <vector>

#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/token.h"

namespace ozmsyntax {

extern const Operation& OrOperation;
extern const Operation& AndOperation;
extern const Operation& EqualOperation;
extern const Operation& NotEqualOperation;
extern const Operation& GreaterThanOperation;
extern const Operation& GreaterThanOrEqualOperation;
extern const Operation& LessThanOperation;
extern const Operation& LessThanOrEqualOperation;
extern const Operation& AddOperation;
extern const Operation& SubtractOperation;
extern const Operation& MultiplyOperation;
extern const Operation& DivideOperation;
extern const Operation& ModuloOperation;
extern const Operation& NotOperation;
extern const Operation& NegateOperation;

// One precedence level: the operator tokens of the level and their records.
using OperatorLevel = std::vector<std::pair<TokenType, const Operation*>>;
// Loosest binding first: two bars; &&; == !=; > >= < <=; + -; * / %.
const std::vector<OperatorLevel>& binaryOperatorLevels();

}  // namespace ozmsyntax
