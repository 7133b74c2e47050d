/*
 * Supplies an expression with a fixed value and the helpers that read an expression's static shape
 * without evaluating it. Each reader walks the wrapping chain to the first expression that offers
 * the wanted view and asks it for an answer. The readers that return diagnostics report a missing
 * view and an empty answer with the same error. They take the error's range from the expression
 * passed in, so it must not be null.
 */
#include "libs/ozm/v2/expression.h"

namespace ozm {

namespace {

class StaticExpression : public Expression {
 public:
  StaticExpression(dynval::Value v, ozm::Range r) : val_(std::move(v)), rng_(std::move(r)) {}
  ozm::Range Range() const override { return rng_; }
  ozm::Range StartRange() const override { return rng_; }
  // The context is ignored, so null works here and evaluation yields no diagnostics.
  ValueDiags Value(const EvalContext*) const override { return {val_, {}}; }
  std::vector<Traversal> Variables() const override { return {}; }

 private:
  dynval::Value val_;
  ozm::Range rng_;
};

Diagnostic Invalid(std::string detail, ozm::Range subject) {
  Diagnostic d;
  d.Severity = DiagError;
  d.Summary = "Invalid expression";
  d.Detail = std::move(detail);
  d.Subject = std::move(subject);
  return d;
}

// The first expression that has the view decides: if it then answers "nothing", the chain is not
// searched further.
template <class View>
const View* Physical(const ExprPtr& expr) {
  ExprPtr p = UnwrapExpressionUntil(expr, [](const Expression& e) { return dynamic_cast<const View*>(&e) != nullptr; });
  return p ? dynamic_cast<const View*>(p.get()) : nullptr;
}

}  // namespace

ExprPtr StaticExpr(dynval::Value val, ozm::Range rng) {
  return std::make_shared<StaticExpression>(std::move(val), std::move(rng));
}

ExprPtr UnwrapExpressionUntil(const ExprPtr& expr, const std::function<bool(const Expression&)>& test) {
  ExprPtr cur = expr;
  while (cur) {
    if (test(*cur)) return cur;
    const auto* w = dynamic_cast<const UnwrapExpressionView*>(cur.get());
    // The chain ends at an expression that wraps nothing; a wrapper that returns null ends it
    // through the loop condition.
    if (!w) return nullptr;
    cur = w->UnwrapExpression();
  }
  return nullptr;
}

std::pair<std::optional<StaticCall>, Diagnostics> ExprCall(const ExprPtr& expr) {
  if (const auto* v = Physical<ExprCallView>(expr)) {
    if (auto call = v->ExprCall()) return {std::move(call), {}};
  }
  return {std::nullopt, Diagnostics{Invalid("A static function call is required.", expr->StartRange())}};
}

std::pair<std::optional<std::vector<ExprPtr>>, Diagnostics> ExprList(const ExprPtr& expr) {
  if (const auto* v = Physical<ExprListView>(expr)) {
    // This tests whether an answer exists, not its length, so an empty list is a success.
    if (auto l = v->ExprList()) return {std::move(l), {}};
  }
  return {std::nullopt, Diagnostics{Invalid("A static list expression is required.", expr->StartRange())}};
}

std::pair<std::optional<std::vector<KeyValuePair>>, Diagnostics> ExprMap(const ExprPtr& expr) {
  if (const auto* v = Physical<ExprMapView>(expr)) {
    if (auto m = v->ExprMap()) return {std::move(m), {}};
  }
  return {std::nullopt, Diagnostics{Invalid("A static map expression is required.", expr->StartRange())}};
}

std::pair<std::optional<Traversal>, Diagnostics> AbsTraversalForExpr(const ExprPtr& expr) {
  if (const auto* v = Physical<AsTraversalView>(expr)) {
    if (auto t = v->AsTraversal()) return {std::move(t), {}};
  }
  // Unlike the other readers, this one marks the whole expression, since any part of it may be
  // what breaks the rule.
  return {std::nullopt,
          Diagnostics{Invalid("A single static variable reference is required: only attribute access and indexing "
                              "with constant keys. No calculations, function calls, template expressions, etc are "
                              "allowed here.",
                              expr->Range())}};
}

std::string ExprAsKeyword(const ExprPtr& expr) {
  if (const auto* v = Physical<AsTraversalView>(expr)) {
    auto t = v->AsTraversal();
    // A reference with more than one step, or a relative one, is no keyword; both are ruled out
    // before the root name is read. Failure gives "" without a diagnostic, and a null expression
    // does too.
    if (t && t->size() == 1 && !t->IsRelative()) return t->RootName();
  }
  return "";
}

}  // namespace ozm
