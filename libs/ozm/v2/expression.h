// The syntax-independent expression, its optional static views, and the
// helpers that read an expression's shape without evaluating it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/dynval/value.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/eval_context.h"
#include "libs/ozm/v2/pos.h"
#include "libs/ozm/v2/traversal.h"

namespace ozm {

class Expression {
 public:
  virtual ~Expression() = default;
  virtual ozm::Range Range() const = 0;
  // Where to point when saying what the expression ought to be.
  virtual ozm::Range StartRange() const = 0;
  // `ctx` may be null: then variables and functions are unavailable.
  virtual ValueDiags Value(const EvalContext* ctx) const = 0;
  // The absolute traversals the expression refers to.
  virtual std::vector<Traversal> Variables() const = 0;
};

using ExprPtr = std::shared_ptr<const Expression>;

struct StaticCall {
  std::string Name;
  ozm::Range NameRange;
  std::vector<ExprPtr> Arguments;
  ozm::Range ArgsRange;
};

struct KeyValuePair {
  ExprPtr Key;
  ExprPtr Value;
};

// The optional views. An expression kind answers a view by deriving from it;
// the answer itself may still be "nothing" (std::nullopt or nullptr).
class AsTraversalView {
 public:
  virtual ~AsTraversalView() = default;
  virtual std::optional<Traversal> AsTraversal() const = 0;
};
class ExprCallView {
 public:
  virtual ~ExprCallView() = default;
  virtual std::optional<StaticCall> ExprCall() const = 0;
};
class ExprListView {
 public:
  virtual ~ExprListView() = default;
  virtual std::optional<std::vector<ExprPtr>> ExprList() const = 0;
};
class ExprMapView {
 public:
  virtual ~ExprMapView() = default;
  virtual std::optional<std::vector<KeyValuePair>> ExprMap() const = 0;
};
class UnwrapExpressionView {
 public:
  virtual ~UnwrapExpressionView() = default;
  virtual ExprPtr UnwrapExpression() const = 0;
};

// An expression standing for a value that has no source of its own.
ExprPtr StaticExpr(dynval::Value val, ozm::Range rng);

// The first expression in the wrapping chain (the given one first) that
// passes `test`, or nullptr.
ExprPtr UnwrapExpressionUntil(const ExprPtr& expr, const std::function<bool(const Expression&)>& test);

std::pair<std::optional<StaticCall>, Diagnostics> ExprCall(const ExprPtr& expr);
std::pair<std::optional<std::vector<ExprPtr>>, Diagnostics> ExprList(const ExprPtr& expr);
std::pair<std::optional<std::vector<KeyValuePair>>, Diagnostics> ExprMap(const ExprPtr& expr);
std::pair<std::optional<Traversal>, Diagnostics> AbsTraversalForExpr(const ExprPtr& expr);
// The bare name the expression consists of, or "".
std::string ExprAsKeyword(const ExprPtr& expr);

}  // namespace ozm
