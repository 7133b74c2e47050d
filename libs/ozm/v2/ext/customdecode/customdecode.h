// Custom expression decoding: a capsule type may carry, under
// DecoderExtensionKey, a function that turns an expression into a value by
// means of its own instead of evaluating it. Function calls and decoding by
// specification consult it per parameter or attribute type.
#pragma once

#include <functional>
#include <memory>

#include "libs/dynval/type.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/eval_context.h"
#include "libs/ozm/v2/expression.h"

namespace customdecode {

// Makes a value out of an expression; a NilVal result means "nothing made".
using CustomExpressionDecoderFunc =
    std::function<ozm::ValueDiags(const ozm::ExprPtr& expr, const ozm::EvalContext* ctx)>;

// The key under which a capsule type answers with a CustomExpressionDecoderFunc.
extern const void* const DecoderExtensionKey;

// The decoder a type carries, or an empty function: always empty for types
// that are not capsules, and for capsules whose answer is missing or of
// another kind.
CustomExpressionDecoderFunc CustomExpressionDecoderForType(const dynval::Type& t);

// Capsule "expression": the value holds the argument expression itself.
const dynval::Type& ExpressionType();
dynval::Value ExpressionVal(ozm::ExprPtr expr);
// The expression held by a known value of ExpressionType.
const ozm::ExprPtr& ExpressionFromVal(const dynval::Value& v);

// An expression together with the context to evaluate it in later.
struct ExpressionClosure {
  ozm::ExprPtr Expression;
  const ozm::EvalContext* EvalContext = nullptr;  // not owned

  // The expression's value under the held context, unchanged.
  ozm::ValueDiags Value() const { return Expression->Value(EvalContext); }
};

// Capsule "expression closure".
const dynval::Type& ExpressionClosureType();
dynval::Value ExpressionClosureVal(std::shared_ptr<const ExpressionClosure> c);
// The closure held by a known value of ExpressionClosureType.
const ExpressionClosure& ExpressionClosureFromVal(const dynval::Value& v);

}  // namespace customdecode
