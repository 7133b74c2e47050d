#include "libs/ozm/v2/ozmsyntax/expression.h"

#include <mutex>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/ozm/v2/ozmsyntax/release.h"

namespace ozmsyntax {

using detail::ReleaseAll;
using detail::ReleaseLater;

// ---- common ---------------------------------------------------------------

ozm::Range Expression::Range() const {
  const Expression* cur = this;
  while (const Expression* next = cur->RangeDelegate()) cur = next;
  return cur->OwnRange();
}

ozm::Range Expression::StartRange() const {
  const Expression* cur = this;
  while (const Expression* next = cur->StartDelegate()) cur = next;
  return cur->OwnStartRange();
}

std::vector<ozm::Traversal> Expression::Variables() const { return ozmsyntax::Variables(*this); }

void Expression::Complete(ozm::Diagnostics& diags, const ozm::EvalContext* ctx) const {
  for (auto& d : diags) {
    if (d.Expression) continue;
    d.Expression = weak_from_this().lock();
    d.EvalContext = ctx;
  }
}

// ---- LiteralValueExpr -----------------------------------------------------

ValueDiags LiteralValueExpr::Value(const ozm::EvalContext*) const { return {Val, {}}; }

std::optional<ozm::Traversal> LiteralValueExpr::AsTraversal() const {
  const char* name = nullptr;
  if (Val.IsNull()) {
    name = "null";
  } else if (Val.RawEquals(dynval::True)) {
    name = "true";
  } else if (Val.RawEquals(dynval::False)) {
    name = "false";
  } else {
    return std::nullopt;
  }
  return ozm::Traversal{std::make_shared<ozm::TraverseRoot>(name, SrcRange)};
}

// ---- ScopeTraversalExpr ---------------------------------------------------

ValueDiags ScopeTraversalExpr::Value(const ozm::EvalContext* ctx) const {
  auto [v, diags] = Traversal.TraverseAbs(ctx);
  Complete(diags, ctx);
  return {v, diags};
}

// ---- RelativeTraversalExpr ------------------------------------------------

RelativeTraversalExpr::~RelativeTraversalExpr() { ReleaseLater(std::move(Source)); }

ValueDiags RelativeTraversalExpr::Value(const ozm::EvalContext* ctx) const {
  auto [src, diags] = Source->Value(ctx);
  auto [v, tdiags] = Traversal.TraverseRel(src);
  Complete(tdiags, ctx);
  diags.Extend(tdiags);
  return {v, diags};
}

void RelativeTraversalExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (Source) fn(*Source);
}

std::optional<ozm::Traversal> RelativeTraversalExpr::AsTraversal() const {
  // Chains of relative traversals are followed in a loop, innermost source last.
  std::vector<const RelativeTraversalExpr*> chain{this};
  ExprPtr src = Source;
  while (const auto* rel = dynamic_cast<const RelativeTraversalExpr*>(src.get())) {
    chain.push_back(rel);
    src = rel->Source;
  }
  if (!src) return std::nullopt;
  auto [t, diags] = ozm::AbsTraversalForExpr(src);
  if (diags.HasErrors() || !t) return std::nullopt;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    t->insert(t->end(), (*it)->Traversal.begin(), (*it)->Traversal.end());
  }
  return t;
}

// ---- FunctionCallExpr -----------------------------------------------------

FunctionCallExpr::~FunctionCallExpr() { ReleaseAll(Args); }

void FunctionCallExpr::WalkChildNodes(const WalkFunc& fn) const {
  for (const auto& a : Args) {
    if (a) fn(*a);
  }
}

std::optional<ozm::StaticCall> FunctionCallExpr::ExprCall() const {
  ozm::StaticCall c;
  c.Name = Name;
  c.NameRange = NameRange;
  c.Arguments.assign(Args.begin(), Args.end());
  c.ArgsRange = ozm::RangeBetween(OpenParenRange, CloseParenRange);
  return c;
}

// ---- ConditionalExpr ------------------------------------------------------

ConditionalExpr::~ConditionalExpr() {
  ReleaseLater(std::move(Condition));
  ReleaseLater(std::move(TrueResult));
  ReleaseLater(std::move(FalseResult));
}

void ConditionalExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (Condition) fn(*Condition);
  if (TrueResult) fn(*TrueResult);
  if (FalseResult) fn(*FalseResult);
}

// ---- IndexExpr ------------------------------------------------------------

IndexExpr::~IndexExpr() {
  ReleaseLater(std::move(Collection));
  ReleaseLater(std::move(Key));
}

ValueDiags IndexExpr::Value(const ozm::EvalContext* ctx) const {
  auto [coll, diags] = Collection->Value(ctx);
  auto [key, kdiags] = Key->Value(ctx);
  auto [v, idiags] = ozm::Index(coll, key, &BracketRange);
  Complete(idiags, ctx);
  diags.Extend(kdiags).Extend(idiags);
  return {v, diags};
}

void IndexExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (Collection) fn(*Collection);
  if (Key) fn(*Key);
}

// ---- TupleConsExpr --------------------------------------------------------

TupleConsExpr::~TupleConsExpr() { ReleaseAll(Exprs); }

ValueDiags TupleConsExpr::Value(const ozm::EvalContext* ctx) const {
  std::vector<dynval::Value> vals;
  ozm::Diagnostics diags;
  for (const auto& e : Exprs) {
    auto [v, d] = e->Value(ctx);
    vals.push_back(std::move(v));
    diags.Extend(d);
  }
  return {dynval::TupleVal(std::move(vals)), diags};
}

void TupleConsExpr::WalkChildNodes(const WalkFunc& fn) const {
  for (const auto& e : Exprs) {
    if (e) fn(*e);
  }
}

std::optional<std::vector<ozm::ExprPtr>> TupleConsExpr::ExprList() const {
  return std::vector<ozm::ExprPtr>(Exprs.begin(), Exprs.end());
}

// ---- ObjectConsExpr -------------------------------------------------------

ObjectConsExpr::~ObjectConsExpr() {
  for (auto& item : Items) {
    ReleaseLater(std::move(item.KeyExpr));
    ReleaseLater(std::move(item.ValueExpr));
  }
}

void ObjectConsExpr::WalkChildNodes(const WalkFunc& fn) const {
  for (const auto& item : Items) {
    if (item.KeyExpr) fn(*item.KeyExpr);
    if (item.ValueExpr) fn(*item.ValueExpr);
  }
}

std::optional<std::vector<ozm::KeyValuePair>> ObjectConsExpr::ExprMap() const {
  std::vector<ozm::KeyValuePair> out;
  out.reserve(Items.size());
  for (const auto& item : Items) out.push_back(ozm::KeyValuePair{item.KeyExpr, item.ValueExpr});
  return out;
}

// ---- ObjectConsKeyExpr ----------------------------------------------------

ObjectConsKeyExpr::~ObjectConsKeyExpr() { ReleaseLater(std::move(Wrapped)); }

ValueDiags ObjectConsKeyExpr::Value(const ozm::EvalContext* ctx) const {
  if (!ForceNonLiteral) {
    if (const auto* st = dynamic_cast<const ScopeTraversalExpr*>(Wrapped.get()); st && st->Traversal.size() > 1) {
      ozm::Diagnostic d;
      d.Severity = ozm::DiagError;
      d.Summary = "Ambiguous attribute key";
      d.Detail =
          "If this expression is intended to be a reference, wrap it in parentheses. If it's instead intended as a "
          "literal name containing periods, wrap it in quotes to create a string literal.";
      d.Subject = Range();
      return {dynval::DynamicVal, ozm::Diagnostics{std::move(d)}};
    }
    std::string name = ozm::ExprAsKeyword(Wrapped);
    if (!name.empty()) return {dynval::StringVal(name), {}};
  }
  return Wrapped->Value(ctx);
}

void ObjectConsKeyExpr::WalkChildNodes(const WalkFunc& fn) const {
  // A bare name is a literal key, not a reference, whatever ForceNonLiteral says.
  if (!Wrapped || !ozm::ExprAsKeyword(Wrapped).empty()) return;
  fn(*Wrapped);
}

std::optional<ozm::Traversal> ObjectConsKeyExpr::AsTraversal() const {
  if (ForceNonLiteral || !Wrapped) return std::nullopt;
  auto [t, diags] = ozm::AbsTraversalForExpr(Wrapped);
  if (diags.HasErrors()) return std::nullopt;
  return t;
}

// ---- ForExpr --------------------------------------------------------------

ForExpr::~ForExpr() {
  ReleaseLater(std::move(CollExpr));
  ReleaseLater(std::move(KeyExpr));
  ReleaseLater(std::move(ValExpr));
  ReleaseLater(std::move(CondExpr));
}

void ForExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (CollExpr) fn(*CollExpr);
  std::set<std::string> names;
  if (!KeyVar.empty()) names.insert(KeyVar);
  if (!ValVar.empty()) names.insert(ValVar);
  if (KeyExpr) fn(ChildScope(names, KeyExpr));
  if (ValExpr) fn(ChildScope(names, ValExpr));
  if (CondExpr) fn(ChildScope(names, CondExpr));
}

// ---- AnonSymbolExpr -------------------------------------------------------

ValueDiags AnonSymbolExpr::Value(const ozm::EvalContext* ctx) const {
  if (!ctx) return {dynval::DynamicVal, {}};
  std::shared_lock lock(mu_);
  auto it = values_.find(ctx);
  if (it == values_.end()) return {dynval::DynamicVal, {}};
  return {it->second, {}};
}

void AnonSymbolExpr::SetValue(const ozm::EvalContext* ctx, dynval::Value v) const {
  std::unique_lock lock(mu_);
  if (!ctx) base::Stop("can't setValue for a nil EvalContext");
  values_[ctx] = std::move(v);
}

void AnonSymbolExpr::ClearValue(const ozm::EvalContext* ctx) const {
  std::unique_lock lock(mu_);
  if (values_.empty()) return;
  if (!ctx) base::Stop("can't clearValue for a nil EvalContext");
  values_.erase(ctx);
}

// ---- SplatExpr ------------------------------------------------------------

SplatExpr::~SplatExpr() {
  ReleaseLater(std::move(Source));
  ReleaseLater(std::move(Each));
  ReleaseLater(std::move(Item));
}

void SplatExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (Source) fn(*Source);
  if (Each) fn(*Each);
}

// ---- operators ------------------------------------------------------------

BinaryOpExpr::~BinaryOpExpr() {
  ReleaseLater(std::move(LHS));
  ReleaseLater(std::move(RHS));
}

void BinaryOpExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (LHS) fn(*LHS);
  if (RHS) fn(*RHS);
}

UnaryOpExpr::~UnaryOpExpr() { ReleaseLater(std::move(Val)); }

void UnaryOpExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (Val) fn(*Val);
}

// ---- templates ------------------------------------------------------------

TemplateExpr::~TemplateExpr() { ReleaseAll(Parts); }

void TemplateExpr::WalkChildNodes(const WalkFunc& fn) const {
  for (const auto& p : Parts) {
    if (p) fn(*p);
  }
}

bool TemplateExpr::IsStringLiteral() const {
  return Parts.size() == 1 && dynamic_cast<const LiteralValueExpr*>(Parts.front().get()) != nullptr;
}

TemplateJoinExpr::~TemplateJoinExpr() { ReleaseLater(std::move(Tuple)); }

void TemplateJoinExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (Tuple) fn(*Tuple);
}

TemplateWrapExpr::~TemplateWrapExpr() { ReleaseLater(std::move(Wrapped)); }

void TemplateWrapExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (Wrapped) fn(*Wrapped);
}

// ---- ParenthesesExpr, ExprSyntaxError -------------------------------------

ParenthesesExpr::~ParenthesesExpr() { ReleaseLater(std::move(Inner)); }

ValueDiags ParenthesesExpr::Value(const ozm::EvalContext* ctx) const { return Inner->Value(ctx); }

void ParenthesesExpr::WalkChildNodes(const WalkFunc& fn) const {
  if (Inner) fn(*Inner);
}

ValueDiags ExprSyntaxError::Value(const ozm::EvalContext*) const { return {Placeholder, ParseDiags}; }

}  // namespace ozmsyntax
