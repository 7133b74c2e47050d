// The native expression tree: one node kind per construct. Every kind is
// both a core ozm::Expression and a walkable Node. Nodes are built once (by
// the parser as a rule) and only read afterwards.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/dynval/function.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/expression.h"
#include "libs/ozm/v2/ozmsyntax/node.h"
#include "libs/ozm/v2/traversal.h"

namespace ozmsyntax {

using ozm::ValueDiags;

class Expression : public ozm::Expression, public Node, public std::enable_shared_from_this<Expression> {
 public:
  // Both follow delegating kinds (a binary operation starts where its left
  // operand starts) in a loop, so deep left-nested trees do not recurse.
  ozm::Range Range() const final;
  ozm::Range StartRange() const final;
  // The references of the expression, leaving out names bound inside it.
  std::vector<ozm::Traversal> Variables() const override;
  // The kind's name, for messages.
  virtual const char* KindName() const = 0;

 protected:
  virtual ozm::Range OwnRange() const = 0;
  virtual ozm::Range OwnStartRange() const { return OwnRange(); }
  // The child whose range (start range) is this node's, or nullptr.
  virtual const Expression* RangeDelegate() const { return nullptr; }
  virtual const Expression* StartDelegate() const { return nullptr; }
  // This node as the subject expression of a diagnostic (null for a node
  // not owned by a shared pointer).
  std::shared_ptr<const Expression> self() const { return weak_from_this().lock(); }
  // Gives the rule diagnostics that name no expression this node and ctx.
  void Complete(ozm::Diagnostics& diags, const ozm::EvalContext* ctx) const;
};

using ExprPtr = std::shared_ptr<const Expression>;

// The record a binary or unary node points to; the fixed records live with
// the operators.
struct Operation {
  dynval::Function Impl;
  dynval::Type Type;
  // May decide a binary result from one operand alone; empty for most.
  std::function<std::optional<ValueDiags>(const dynval::Value& lhs, const dynval::Value& rhs,
                                          const ozm::Diagnostics& lhs_diags, const ozm::Diagnostics& rhs_diags)>
      ShortCircuit;
};

class LiteralValueExpr final : public Expression, public ozm::AsTraversalView {
 public:
  LiteralValueExpr() = default;
  LiteralValueExpr(dynval::Value val, ozm::Range rng) : Val(std::move(val)), SrcRange(std::move(rng)) {}
  dynval::Value Val;
  ozm::Range SrcRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc&) const override {}
  // A one-step traversal for null, true and false, which the syntax reads as literals.
  std::optional<ozm::Traversal> AsTraversal() const override;
  const char* KindName() const override { return "LiteralValueExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
};

class ScopeTraversalExpr final : public Expression, public ozm::AsTraversalView {
 public:
  ScopeTraversalExpr() = default;
  ScopeTraversalExpr(ozm::Traversal t, ozm::Range rng) : Traversal(std::move(t)), SrcRange(std::move(rng)) {}
  ozm::Traversal Traversal;  // absolute
  ozm::Range SrcRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc&) const override {}
  std::optional<ozm::Traversal> AsTraversal() const override { return Traversal; }
  NodeKind Kind() const override { return NodeKind::ScopeTraversal; }
  const char* KindName() const override { return "ScopeTraversalExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
};

class RelativeTraversalExpr final : public Expression, public ozm::AsTraversalView {
 public:
  RelativeTraversalExpr() = default;
  RelativeTraversalExpr(ExprPtr source, ozm::Traversal t, ozm::Range rng)
      : Source(std::move(source)), Traversal(std::move(t)), SrcRange(std::move(rng)) {}
  ~RelativeTraversalExpr() override;
  ExprPtr Source;
  ozm::Traversal Traversal;  // relative
  ozm::Range SrcRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  // The source's absolute traversal followed by this node's steps, or nothing.
  std::optional<ozm::Traversal> AsTraversal() const override;
  const char* KindName() const override { return "RelativeTraversalExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
};

class FunctionCallExpr final : public Expression, public ozm::ExprCallView {
 public:
  FunctionCallExpr() = default;
  FunctionCallExpr(std::string name, std::vector<ExprPtr> args, bool expand_final, ozm::Range name_range,
                   ozm::Range open_paren, ozm::Range close_paren)
      : Name(std::move(name)),
        Args(std::move(args)),
        ExpandFinal(expand_final),
        NameRange(std::move(name_range)),
        OpenParenRange(std::move(open_paren)),
        CloseParenRange(std::move(close_paren)) {}
  ~FunctionCallExpr() override;
  std::string Name;  // namespaces joined by "::"
  std::vector<ExprPtr> Args;
  bool ExpandFinal = false;
  ozm::Range NameRange;
  ozm::Range OpenParenRange;
  ozm::Range CloseParenRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  std::optional<ozm::StaticCall> ExprCall() const override;
  const char* KindName() const override { return "FunctionCallExpr"; }

 protected:
  ozm::Range OwnRange() const override { return ozm::RangeBetween(NameRange, CloseParenRange); }
  ozm::Range OwnStartRange() const override { return ozm::RangeBetween(NameRange, OpenParenRange); }
 private:
  // The "Call to unknown function" result, with a suggestion when one is close.
  ValueDiags unknownFunction(const ozm::EvalContext* ctx) const;
  // The stages of Value once the function is found, over one call's state.
  struct Call;
  bool ExpandFinalArg(Call& call) const;
  std::optional<ozm::Diagnostic> ArityError(const Call& call) const;
  std::vector<dynval::Value> ArgValues(Call& call) const;
  ValueDiags Invoke(Call& call, const std::vector<dynval::Value>& vals) const;
};

// The Extra of every diagnostic that a call makes once its function is
// found, one record per evaluation shared by all of them; Extra holds a
// std::shared_ptr<const FunctionCallDiagExtra>.
class FunctionCallDiagExtra {
 public:
  explicit FunctionCallDiagExtra(std::string name) : calledFunctionName_(std::move(name)) {}
  // The name as written in the call, namespaces included.
  const std::string& CalledFunctionName() const { return calledFunctionName_; }
  // The function's own error, when the call itself failed.
  const base::Error& FunctionCallError() const { return functionCallError_; }

 private:
  friend class FunctionCallExpr;
  std::string calledFunctionName_;
  base::Error functionCallError_;
};

// The Extra of "Call to unknown function"; Extra holds a
// std::shared_ptr<const FunctionCallUnknown>.
class FunctionCallUnknown {
 public:
  FunctionCallUnknown(std::string name, std::string ns) : name_(std::move(name)), namespace_(std::move(ns)) {}
  // The name looked for, without its namespace.
  const std::string& CalledFunctionName() const { return name_; }
  // The namespace with its trailing "::" ("a::b::" for a::b::f), or "".
  const std::string& CalledFunctionNamespace() const { return namespace_; }

 private:
  std::string name_;
  std::string namespace_;
};

class ConditionalExpr final : public Expression {
 public:
  ConditionalExpr() = default;
  ConditionalExpr(ExprPtr cond, ExprPtr t, ExprPtr f, ozm::Range rng)
      : Condition(std::move(cond)), TrueResult(std::move(t)), FalseResult(std::move(f)), SrcRange(std::move(rng)) {}
  ~ConditionalExpr() override;
  ExprPtr Condition;
  ExprPtr TrueResult;
  ExprPtr FalseResult;
  ozm::Range SrcRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  const char* KindName() const override { return "ConditionalExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  const Expression* StartDelegate() const override { return Condition.get(); }
};

class IndexExpr final : public Expression {
 public:
  IndexExpr() = default;
  IndexExpr(ExprPtr coll, ExprPtr key, ozm::Range rng, ozm::Range open, ozm::Range bracket)
      : Collection(std::move(coll)),
        Key(std::move(key)),
        SrcRange(std::move(rng)),
        OpenRange(std::move(open)),
        BracketRange(std::move(bracket)) {}
  ~IndexExpr() override;
  ExprPtr Collection;
  ExprPtr Key;
  ozm::Range SrcRange;
  ozm::Range OpenRange;
  ozm::Range BracketRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  const char* KindName() const override { return "IndexExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  ozm::Range OwnStartRange() const override { return OpenRange; }
};

class TupleConsExpr final : public Expression, public ozm::ExprListView {
 public:
  TupleConsExpr() = default;
  TupleConsExpr(std::vector<ExprPtr> exprs, ozm::Range rng, ozm::Range open)
      : Exprs(std::move(exprs)), SrcRange(std::move(rng)), OpenRange(std::move(open)) {}
  ~TupleConsExpr() override;
  std::vector<ExprPtr> Exprs;
  ozm::Range SrcRange;
  ozm::Range OpenRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  std::optional<std::vector<ozm::ExprPtr>> ExprList() const override;
  const char* KindName() const override { return "TupleConsExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  ozm::Range OwnStartRange() const override { return OpenRange; }
};

struct ObjectConsItem {
  ExprPtr KeyExpr;  // an ObjectConsKeyExpr when built by the parser
  ExprPtr ValueExpr;
};

class ObjectConsExpr final : public Expression, public ozm::ExprMapView {
 public:
  ObjectConsExpr() = default;
  ObjectConsExpr(std::vector<ObjectConsItem> items, ozm::Range rng, ozm::Range open)
      : Items(std::move(items)), SrcRange(std::move(rng)), OpenRange(std::move(open)) {}
  ~ObjectConsExpr() override;
  std::vector<ObjectConsItem> Items;
  ozm::Range SrcRange;
  ozm::Range OpenRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  std::optional<std::vector<ozm::KeyValuePair>> ExprMap() const override;
  const char* KindName() const override { return "ObjectConsExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  ozm::Range OwnStartRange() const override { return OpenRange; }
};

// Wraps every object-constructor key, so that a bare name can stand for
// itself as a literal key.
class ObjectConsKeyExpr final : public Expression, public ozm::AsTraversalView, public ozm::UnwrapExpressionView {
 public:
  ObjectConsKeyExpr() = default;
  ObjectConsKeyExpr(ExprPtr wrapped, bool force_non_literal)
      : Wrapped(std::move(wrapped)), ForceNonLiteral(force_non_literal) {}
  ~ObjectConsKeyExpr() override;
  ExprPtr Wrapped;
  // The key began with "(": never a literal name.
  bool ForceNonLiteral = false;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  // No child when Wrapped reads as a single bare name.
  void WalkChildNodes(const WalkFunc& fn) const override;
  std::optional<ozm::Traversal> AsTraversal() const override;
  ozm::ExprPtr UnwrapExpression() const override { return Wrapped; }
  NodeKind Kind() const override { return NodeKind::ObjectConsKey; }
  const char* KindName() const override { return "ObjectConsKeyExpr"; }

 protected:
  ozm::Range OwnRange() const override { return {}; }
  const Expression* RangeDelegate() const override { return Wrapped.get(); }
  const Expression* StartDelegate() const override { return Wrapped.get(); }
};

class ForExpr final : public Expression {
 public:
  ForExpr() = default;
  ~ForExpr() override;
  std::string KeyVar;  // empty when only one name was given
  std::string ValVar;
  ExprPtr CollExpr;
  ExprPtr KeyExpr;  // null for a tuple result
  ExprPtr ValExpr;
  ExprPtr CondExpr;  // null when there is no if clause
  bool Group = false;
  ozm::Range SrcRange;
  ozm::Range OpenRange;
  ozm::Range CloseRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  // CollExpr, then each of KeyExpr, ValExpr, CondExpr inside a ChildScope
  // that binds the key and value names.
  void WalkChildNodes(const WalkFunc& fn) const override;
  NodeKind Kind() const override { return NodeKind::For; }
  const char* KindName() const override { return "ForExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  ozm::Range OwnStartRange() const override { return OpenRange; }
};

// The current element of a splat. It keeps the element per evaluation
// context, guarded by its own lock, so one tree can be evaluated under
// several contexts at once.
class AnonSymbolExpr final : public Expression {
 public:
  AnonSymbolExpr() = default;
  explicit AnonSymbolExpr(ozm::Range rng) : SrcRange(std::move(rng)) {}
  ozm::Range SrcRange;

  // The value bound under ctx, else the dynamic unknown; never diagnostics.
  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc&) const override {}
  void SetValue(const ozm::EvalContext* ctx, dynval::Value v) const;
  void ClearValue(const ozm::EvalContext* ctx) const;
  const char* KindName() const override { return "AnonSymbolExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }

 private:
  mutable std::shared_mutex mu_;
  mutable std::map<const ozm::EvalContext*, dynval::Value> values_;
};

class SplatExpr final : public Expression {
 public:
  SplatExpr() = default;
  ~SplatExpr() override;
  ExprPtr Source;
  ExprPtr Each;  // written against Item
  std::shared_ptr<const AnonSymbolExpr> Item;
  ozm::Range SrcRange;
  ozm::Range MarkerRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  const char* KindName() const override { return "SplatExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  ozm::Range OwnStartRange() const override { return MarkerRange; }
 private:
  // The evaluation under `ctx`; the elements are bound under `walkCtx`, which
  // is `ctx` when that is present.
  ValueDiags evaluate(const ozm::EvalContext* ctx, const ozm::EvalContext* walkCtx) const;
};

class BinaryOpExpr final : public Expression {
 public:
  BinaryOpExpr() = default;
  BinaryOpExpr(ExprPtr lhs, const Operation* op, ExprPtr rhs, ozm::Range rng)
      : LHS(std::move(lhs)), Op(op), RHS(std::move(rhs)), SrcRange(std::move(rng)) {}
  ~BinaryOpExpr() override;
  ExprPtr LHS;
  const Operation* Op = nullptr;
  ExprPtr RHS;
  ozm::Range SrcRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  const char* KindName() const override { return "BinaryOpExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  const Expression* StartDelegate() const override { return LHS.get(); }

 private:
  // The operation applied to the already evaluated left operand.
  ValueDiags applyTo(ValueDiags left, const ozm::EvalContext* ctx) const;
};

class UnaryOpExpr final : public Expression {
 public:
  UnaryOpExpr() = default;
  UnaryOpExpr(const Operation* op, ExprPtr val, ozm::Range rng, ozm::Range symbol)
      : Op(op), Val(std::move(val)), SrcRange(std::move(rng)), SymbolRange(std::move(symbol)) {}
  ~UnaryOpExpr() override;
  const Operation* Op = nullptr;
  ExprPtr Val;
  ozm::Range SrcRange;
  ozm::Range SymbolRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  const char* KindName() const override { return "UnaryOpExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  ozm::Range OwnStartRange() const override { return SymbolRange; }
};

class TemplateExpr final : public Expression {
 public:
  TemplateExpr() = default;
  TemplateExpr(std::vector<ExprPtr> parts, ozm::Range rng) : Parts(std::move(parts)), SrcRange(std::move(rng)) {}
  ~TemplateExpr() override;
  std::vector<ExprPtr> Parts;
  ozm::Range SrcRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  // Exactly one part, and that part a literal.
  bool IsStringLiteral() const;
  const char* KindName() const override { return "TemplateExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  const Expression* StartDelegate() const override { return Parts.empty() ? nullptr : Parts.front().get(); }
};

class TemplateJoinExpr final : public Expression {
 public:
  TemplateJoinExpr() = default;
  explicit TemplateJoinExpr(ExprPtr tuple) : Tuple(std::move(tuple)) {}
  ~TemplateJoinExpr() override;
  ExprPtr Tuple;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  const char* KindName() const override { return "TemplateJoinExpr"; }

 protected:
  ozm::Range OwnRange() const override { return {}; }
  const Expression* RangeDelegate() const override { return Tuple.get(); }
  const Expression* StartDelegate() const override { return Tuple.get(); }
};

class TemplateWrapExpr final : public Expression {
 public:
  TemplateWrapExpr() = default;
  TemplateWrapExpr(ExprPtr wrapped, ozm::Range rng) : Wrapped(std::move(wrapped)), SrcRange(std::move(rng)) {}
  ~TemplateWrapExpr() override;
  ExprPtr Wrapped;
  ozm::Range SrcRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  const char* KindName() const override { return "TemplateWrapExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
};

// Answers no static view: nothing looks through parentheses statically.
class ParenthesesExpr final : public Expression {
 public:
  ParenthesesExpr() = default;
  ParenthesesExpr(ExprPtr inner, ozm::Range rng) : Inner(std::move(inner)), SrcRange(std::move(rng)) {}
  ~ParenthesesExpr() override;
  ExprPtr Inner;
  ozm::Range SrcRange;

  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc& fn) const override;
  const char* KindName() const override { return "ParenthesesExpr"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
  const Expression* StartDelegate() const override { return Inner.get(); }
};

// What the parser leaves where an expression failed to parse.
class ExprSyntaxError final : public Expression {
 public:
  ExprSyntaxError() = default;
  ExprSyntaxError(dynval::Value placeholder, ozm::Diagnostics diags, ozm::Range rng)
      : Placeholder(std::move(placeholder)), ParseDiags(std::move(diags)), SrcRange(std::move(rng)) {}
  dynval::Value Placeholder;
  ozm::Diagnostics ParseDiags;
  ozm::Range SrcRange;

  // Placeholder and ParseDiags, unchanged.
  ValueDiags Value(const ozm::EvalContext* ctx) const override;
  void WalkChildNodes(const WalkFunc&) const override {}
  const char* KindName() const override { return "ExprSyntaxError"; }

 protected:
  ozm::Range OwnRange() const override { return SrcRange; }
};

// Marks names as local to one expression (the key and value names of a for
// expression).
class ChildScope final : public Node {
 public:
  ChildScope(std::set<std::string> names, ExprPtr expr) : LocalNames(std::move(names)), Expr(std::move(expr)) {}
  std::set<std::string> LocalNames;
  ExprPtr Expr;

  ozm::Range Range() const override { return Expr->Range(); }
  NodeKind Kind() const override { return NodeKind::ChildScope; }
  void WalkChildNodes(const WalkFunc& fn) const override { fn(*Expr); }
};

// The references in `expr`, in walk order, leaving out names bound by for
// expressions inside it.
std::vector<ozm::Traversal> Variables(const Expression& expr);

}  // namespace ozmsyntax
