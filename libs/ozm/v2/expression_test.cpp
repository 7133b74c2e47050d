/*
 * Checks the static side of expressions: what a fixed value answers, how views are found through
 * wrapper nodes, and how a long traversal is applied. Two small stand-alone node types are built
 * by hand, so no parser is involved. Wrapper offers only the unwrap view and Call only the call
 * view, which lets each test decide exactly where in a chain a match can be found.
 */
#include "libs/ozm/v2/expression.h"

#include <gtest/gtest.h>

namespace ozm {
namespace {

Range R(int b0, int b1) { return Range{"x.ozm", {1, b0 + 1, b0}, {1, b1 + 1, b1}}; }

// A syntax's wrapper node: wraps another expression and answers only the
// unwrap view.
class Wrapper : public Expression, public UnwrapExpressionView {
 public:
  Wrapper(ExprPtr inner, ozm::Range r) : inner_(std::move(inner)), r_(r) {}
  ozm::Range Range() const override { return r_; }
  ozm::Range StartRange() const override { return ozm::Range{r_.Filename, r_.Start, r_.Start}; }
  ValueDiags Value(const EvalContext* ctx) const override { return inner_->Value(ctx); }
  std::vector<Traversal> Variables() const override { return {}; }
  ExprPtr UnwrapExpression() const override { return inner_; }

 private:
  ExprPtr inner_;
  ozm::Range r_;
};

// Answers the call view directly, without arguments: the name f covers bytes 0 to 1 and the
// argument part bytes 1 to 4.
class Call : public Expression, public ExprCallView {
 public:
  ozm::Range Range() const override { return R(0, 4); }
  ozm::Range StartRange() const override { return R(0, 2); }
  ValueDiags Value(const EvalContext*) const override { return {dynval::DynamicVal, {}}; }
  std::vector<Traversal> Variables() const override { return {}; }
  std::optional<StaticCall> ExprCall() const override { return StaticCall{"f", R(0, 1), {}, R(1, 4)}; }
};

TEST(StaticExprTest, HoldsValueAndRange) {
  ExprPtr e = StaticExpr(dynval::StringVal("v"), R(3, 7));
  auto [v, diags] = e->Value(nullptr);
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(v.AsString(), "v");
  EXPECT_EQ(e->Range(), R(3, 7));
  EXPECT_EQ(e->StartRange(), R(3, 7));
  EXPECT_TRUE(e->Variables().empty());

  auto [call, cdiags] = ExprCall(e);
  EXPECT_FALSE(call);
  ASSERT_EQ(cdiags.size(), 1u);
  EXPECT_EQ(cdiags[0].Error(), "x.ozm:1,4-8: Invalid expression; A static function call is required.");
  EXPECT_EQ(ExprAsKeyword(e), "");
}

TEST(StaticExprTest, UnwrapChain) {
  ExprPtr call = std::make_shared<Call>();
  // Two layers are needed here: a lookup that unwrapped just once would stop at the inner Wrapper
  // and find no call.
  ExprPtr twice = std::make_shared<Wrapper>(std::make_shared<Wrapper>(call, R(0, 9)), R(0, 10));
  auto [sc, diags] = ExprCall(twice);
  ASSERT_TRUE(sc);
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(sc->Name, "f");

  // A chain that ends without a match gives nothing; the error points at the
  // start of the given expression, not of the one it wraps.
  ExprPtr dead_end = std::make_shared<Wrapper>(StaticExpr(dynval::True, R(5, 6)), R(2, 8));
  EXPECT_EQ(UnwrapExpressionUntil(dead_end, [](const Expression& e) { return dynamic_cast<const ExprCallView*>(&e) != nullptr; }), nullptr);
  auto [lst, ldiags] = ExprList(dead_end);
  EXPECT_FALSE(lst);
  ASSERT_EQ(ldiags.size(), 1u);
  EXPECT_EQ(ldiags[0].Subject, (Range{"x.ozm", R(2, 8).Start, R(2, 8).Start}));
  auto [t, tdiags] = AbsTraversalForExpr(dead_end);
  ASSERT_EQ(tdiags.size(), 1u);
  EXPECT_EQ(tdiags[0].Subject, R(2, 8)) << "the whole range for references";

  // The given expression is tested first.
  EXPECT_EQ(UnwrapExpressionUntil(twice, [](const Expression&) { return true; }), twice);
}

TEST(StaticExprTest, LongTraversalIsIterative) {
  // The single root is followed by 100000 attribute steps, deep enough that one stack frame per
  // step could exhaust the stack. Starting from a dynamic value, the steps need no real attributes
  // and the result stays dynamic.
  Traversal t{std::make_shared<TraverseRoot>("d", R(0, 1))};
  for (int i = 0; i < 100000; ++i) t.push_back(std::make_shared<TraverseAttr>("a", R(1, 2)));
  EvalContext ctx{VariableTable{{"d", dynval::DynamicVal}}};
  auto [v, diags] = t.TraverseAbs(&ctx);
  EXPECT_TRUE(diags.empty());
  EXPECT_TRUE(v.RawEquals(dynval::DynamicVal));
}

}  // namespace
}  // namespace ozm
