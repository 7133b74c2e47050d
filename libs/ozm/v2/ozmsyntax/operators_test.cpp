/*
 * Checks the short-circuit rules held by the operator records, without parsing or evaluating an
 * expression. The first test goes through the precedence table to see which records carry a rule
 * at all; the second calls the rules of `OrOperation` and `AndOperation` directly. Each case there
 * feeds in two operands and two lists of diagnostics, then compares whether a result came back,
 * its value, and the one diagnostic that came with it.
 */
#include "libs/ozm/v2/ozmsyntax/operators.h"

#include <gtest/gtest.h>

#include "libs/dynval/value.h"

namespace ozmsyntax {
namespace {

// One diagnostic per list, so that the summary alone tells which side a returned list came from.
ozm::Diagnostics diags(const char* summary, ozm::DiagnosticSeverity sev) {
  ozm::Diagnostic d;
  d.Severity = sev;
  d.Summary = summary;
  return ozm::Diagnostics{d};
}

TEST(OperatorsTest, OnlyOrAndAndShortCircuit) {
  for (const OperatorLevel& level : binaryOperatorLevels()) {
    for (const auto& [tok, op] : level) {
      EXPECT_EQ(static_cast<bool>(op->ShortCircuit), op == &OrOperation || op == &AndOperation) << String(tok);
    }
  }
  // The prefix records are not in the level table, so the loop above does not reach them.
  EXPECT_FALSE(NotOperation.ShortCircuit);
  EXPECT_FALSE(NegateOperation.ShortCircuit);
}

// Which side's diagnostics survive decides whether an error is reported, so
// the cases check the source of the diagnostics as well as the value.
TEST(OperatorsTest, LogicalShortCircuitRules) {
  const dynval::Value T = dynval::True, F = dynval::False, N = dynval::NullVal(dynval::Bool),
                      U = dynval::UnknownVal(dynval::Bool);
  // The right side carries an error in every case, so a case that expects a left summary also
  // shows that the right-hand error is dropped.
  const ozm::Diagnostics lw = diags("left warning", ozm::DiagWarning), le = diags("left error", ozm::DiagError),
                         rd = diags("right", ozm::DiagError);
  enum Want { None, True, False, Unknown };
  struct Case {
    const Operation* op;
    dynval::Value l, r;
    const ozm::Diagnostics* ld;
    Want want;
    const char* from;  // summary of the one diagnostic returned
  };
  // Null counts as known and not true: N && U is settled as False by its left side, while N || F
  // stays undecided.
  const Case cases[] = {
      {&OrOperation, T, F, &le, True, "left error"},
      {&OrOperation, F, T, &le, True, "right"},
      {&OrOperation, U, T, &le, True, "right"},
      {&OrOperation, N, T, &lw, True, "right"},
      {&OrOperation, U, F, &lw, Unknown, "left warning"},
      {&OrOperation, F, U, &lw, Unknown, "right"},
      {&OrOperation, U, U, &lw, Unknown, "left warning"},
      {&OrOperation, U, U, &le, None, ""},
      {&OrOperation, F, F, &lw, None, ""},
      {&OrOperation, N, F, &lw, None, ""},
      {&AndOperation, F, T, &le, False, "left error"},
      {&AndOperation, N, U, &lw, False, "left warning"},
      {&AndOperation, T, F, &lw, False, "right"},
      {&AndOperation, T, N, &lw, False, "right"},
      {&AndOperation, U, T, &lw, Unknown, "left warning"},
      {&AndOperation, T, U, &lw, Unknown, "right"},
      {&AndOperation, U, U, &le, None, ""},
      {&AndOperation, T, T, &lw, None, ""},
  };
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    auto got = c.op->ShortCircuit(c.l, c.r, *c.ld, rd);
    ASSERT_EQ(got.has_value(), c.want != None) << "case " << i;
    if (!got) continue;
    const dynval::Value& v = got->first;
    if (c.want == Unknown) {
      EXPECT_FALSE(v.IsKnown()) << "case " << i;
      EXPECT_TRUE(v.Range().DefinitelyNotNull()) << "case " << i;
      EXPECT_EQ(v.Type(), dynval::Bool) << "case " << i;
    } else {
      ASSERT_TRUE(v.IsKnown()) << "case " << i;
      EXPECT_EQ(v.True(), c.want == True) << "case " << i;
    }
    ASSERT_EQ(got->second.size(), 1u) << "case " << i;
    EXPECT_EQ(got->second[0].Summary, c.from) << "case " << i;
  }
}

}  // namespace
}  // namespace ozmsyntax
