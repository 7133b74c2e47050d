// Evaluation of parsed expressions: operators, conditionals, constructors,
// calls, for expressions, splats and templates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/core/format.h"
#include "libs/dynval/operators.h"
#include "libs/ozm/v2/ext/customdecode/customdecode.h"
#include "libs/ozm/v2/ozmsyntax/eval_internal.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace ozmsyntax {
namespace {

using dynval::Value;

// The mark that the cases follow from a variable to the result. Its name matters to the duplicate
// key message, which hides keys that carry it.
const dynval::Mark kSensitive("sensitive");

// Parses a source that is expected to be valid. A failure is recorded but does not end the test,
// and the returned tree may then be null.
ExprPtr Parse(const std::string& src) {
  auto [e, diags] = ParseExpression(src, "t.ozm", ozm::Pos{1, 1, 0});
  EXPECT_FALSE(diags.HasErrors()) << src << ": " << diags.Error();
  return e;
}

// Joins the summaries in the order reported, so a comparison checks number and order at once. No
// diagnostics give an empty string.
std::string Summaries(const ozm::Diagnostics& diags) {
  std::string out;
  for (const auto& d : diags) out += (out.empty() ? "" : " | ") + d.Summary;
  return out;
}

// A function of one string parameter. It has no handling of marks, yet a marked argument is
// expected to give a marked result, so the marks have to be carried around it by the call.
dynval::Function Upper() {
  dynval::FunctionDef def;
  def.params = {{"str", dynval::String}};
  def.type = dynval::StaticReturnType(dynval::String);
  def.impl = [](const std::vector<Value>& args, const dynval::Type&) -> base::Result<Value> {
    std::string s = args[0].AsString();
    // The lambda takes an unsigned char because std::toupper is undefined for negative values,
    // which a plain char can hold.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
    return dynval::StringVal(s);
  };
  return dynval::Function(std::move(def));
}

// Numbers of two parameters and any more; sums them.
dynval::Function Sum(bool variadic) {
  dynval::FunctionDef def;
  def.params = {{"a", dynval::Number}, {"b", dynval::Number}};
  // The extra parameter turns "expects 2 argument(s)" into "expects at least 2 argument(s)" in the
  // messages checked below.
  if (variadic) def.var_param = dynval::Parameter{"rest", dynval::Number};
  def.type = dynval::StaticReturnType(dynval::Number);
  def.impl = [](const std::vector<Value>& args, const dynval::Type&) -> base::Result<Value> {
    Value total = dynval::NumberIntVal(0);
    // args holds the fixed arguments and the extra ones in one list, so the same loop serves both
    // forms: sumall(1, 2, 3, 4) gives 10.
    for (const auto& a : args) total = total.Add(a).value;
    return total;
  };
  return dynval::Function(std::move(def));
}

// A function whose call fails with the given error. The lambda copies the error, since it outlives
// this parameter.
dynval::Function Failing(base::Error err) {
  dynval::FunctionDef def;
  def.params = {{"x", dynval::Number}};
  def.type = dynval::StaticReturnType(dynval::Number);
  def.impl = [err](const std::vector<Value>&, const dynval::Type&) -> base::Result<Value> { return {{}, err}; };
  return dynval::Function(std::move(def));
}

// Builds a new context on each call, so a test can add a function or replace a variable without
// touching the others.
ozm::EvalContext Ctx() {
  ozm::EvalContext ctx;
  // There is no entry called nope, and the cases use that name wherever they need an unknown
  // variable.
  ctx.Variables = ozm::VariableTable{
      {"s", dynval::StringVal("x").Mark(kSensitive)},
      {"one", dynval::NumberIntVal(1).Mark(kSensitive)},
      {"ub", dynval::UnknownVal(dynval::Bool)},
      {"un", dynval::UnknownVal(dynval::Number)},
      {"us", dynval::UnknownVal(dynval::String)},
      {"xs", dynval::ListVal({dynval::NumberIntVal(1), dynval::NumberIntVal(2)})},
      {"nums", dynval::ListVal({dynval::NumberIntVal(1), dynval::NumberIntVal(2), dynval::NumberIntVal(3)})},
      {"empty", dynval::ListValEmpty(dynval::Number)},
      {"nulllist", dynval::NullVal(dynval::List(dynval::String))},
      {"ul", dynval::UnknownVal(dynval::List(dynval::Number))
                 .Refine()
                 .CollectionLengthLowerBound(1)
                 .CollectionLengthUpperBound(3)
                 .NewValue()},
      {"objs", dynval::ListVal({dynval::ObjectVal({{"x", dynval::NumberIntVal(1)}}),
                                dynval::ObjectVal({{"x", dynval::NumberIntVal(2)}})})},
      {"obj", dynval::ObjectVal({{"x", dynval::StringVal("o")}})},
      {"m", dynval::MapVal(
                {{"a", dynval::StringVal("k1")}, {"b", dynval::StringVal("k1")}, {"c", dynval::StringVal("k2")}})},
      {"secret", dynval::ListVal({dynval::StringVal("k").Mark(kSensitive), dynval::StringVal("k").Mark(kSensitive)})},
      // Sensitive as a whole: the elements carry no mark of their own.
      {"wholelist", dynval::ListVal({dynval::StringVal("pw3"), dynval::StringVal("pw3")}).Mark(kSensitive)},
      {"wholemap", dynval::MapVal({{"a", dynval::StringVal("pw3")}, {"b", dynval::StringVal("pw3")}}).Mark(kSensitive)},
      {"tainted", dynval::ListVal({dynval::StringVal("k\n").Mark(dynval::Mark("tainted")),
                                   dynval::StringVal("k\n").Mark(dynval::Mark("tainted"))})},
  };
  // The misspelled calls below are matched against these names. str::lower runs Upper() as well;
  // it gives the namespace a second name to choose from.
  ctx.Functions = ozm::FunctionTable{
      {"upper", Upper()},
      {"str::upper", Upper()},
      {"str::lower", Upper()},
      {"sum", Sum(false)},
      {"sumall", Sum(true)},
      {"fails", Failing(base::Errorf("broken"))},
      {"argfails", Failing(dynval::NewArgError(0, base::Errorf("too big")))},
  };
  return ctx;
}

// One source with the full text of its value and the summaries it should report, an empty string
// where none are expected.
struct Case {
  std::string src;
  std::string want;   // DebugString of the value
  std::string diags;  // the summaries, " | "-joined
};

// Evaluates each case under the one shared context. Failures are recorded without stopping, so one
// wrong case does not hide those after it.
void RunCases(const std::vector<Case>& cases, const ozm::EvalContext* ctx) {
  for (const auto& c : cases) {
    ExprPtr e = Parse(c.src);
    // Parse has already recorded the failure; going on would dereference a null tree.
    if (!e) continue;
    auto [v, d] = e->Value(ctx);
    // The debug text shows type, refinements and marks along with the value, so a lost mark or a
    // wrong bound fails the case too.
    EXPECT_EQ(v.DebugString(), c.want) << c.src;
    EXPECT_EQ(Summaries(d), c.diags) << c.src << ": " << d.Error();
  }
}

TEST(EvalTest, Operators) {
  ozm::EvalContext ctx = Ctx();
  // The arithmetic case checks precedence and left to right order: 7 % 4 is 3, times 2 is 6, minus
  // 1 is 5. The null cases separate two failures: "x" does not convert to a number, while null
  // converts and is then refused by the operation.
  RunCases(
      {
          {"1 + \"2\"", "dynval.NumberIntVal(3)", ""},
          {"1 + \"x\"", "dynval.UnknownVal(dynval.Number)", "Invalid operand"},
          {"\"x\" + true", "dynval.UnknownVal(dynval.Number)", "Invalid operand | Invalid operand"},
          {"1 + null", "dynval.UnknownVal(dynval.Number)", "Operation failed"},
          {"1 + un", "dynval.UnknownVal(dynval.Number).Refine().NotNull().NewValue()", ""},
          {"\"a\" == 1", "dynval.False", ""},
          {"null == null", "dynval.True", ""},
          {"null != 1", "dynval.True", ""},
          {"!null", "dynval.UnknownVal(dynval.Bool)", "Operation failed"},
          {"-\"3\"", "dynval.NumberIntVal(-3)", ""},
          {"7 % 4 * 2 - 1", "dynval.NumberIntVal(5)", ""},
          {"2 > 1 && 1 <= 1", "dynval.True", ""},
          // Short circuits drop the diagnostics of the side that did not decide.
          {"true || nope", "dynval.True", ""},
          {"nope || true", "dynval.True", ""},
          {"null && nope", "dynval.False", ""},
          {"null || true", "dynval.True", ""},
          {"null || false", "dynval.UnknownVal(dynval.Bool)", "Operation failed"},
          {"ub || false", "dynval.UnknownVal(dynval.Bool).Refine().NotNull().NewValue()", ""},
          {"nope || ub", "dynval.UnknownVal(dynval.Bool)", "Unknown variable"},
          {"nope + 1", "dynval.UnknownVal(dynval.Number)", "Unknown variable"},
          // Marks of both sides reach the result, a short-circuited one too.
          {"one + 2", "dynval.NumberIntVal(3).Mark(\"sensitive\")", ""},
          {"-one", "dynval.NumberIntVal(-1).Mark(\"sensitive\")", ""},
          {"(one == 1) || nope", "dynval.True.Mark(\"sensitive\")", ""},
      },
      &ctx);

  // Conversion failures come first, left before right, then the operands' own.
  auto [v, d] = Parse("\"a\" - nope.x")->Value(&ctx);
  // An assertion, not an expectation, because the lines below index d. The string "a" fails to
  // convert, while nope.x gives an unknown that converts and brings its own error along.
  ASSERT_EQ(d.size(), 2u);
  // rfind with position 0 can match only at the start, so this tests for a prefix and leaves the
  // conversion's own wording open.
  EXPECT_EQ(d[0].Detail.rfind("Unsuitable value for left operand: ", 0), 0u) << d[0].Detail;
  EXPECT_EQ(d[1].Summary, "Unknown variable");
}

TEST(EvalTest, LongOperatorChains) {
  // 50k additions nest to the left without brackets.
  std::string src = "0";
  // Each round wraps the tree so far as the left operand of a new addition, so the last operator
  // sits 50000 levels above the 0.
  for (int i = 0; i < 50000; ++i) src += " + 1";
  // The expression holds only constants, so it needs no context. A recursive walk would need a
  // stack frame or more for each level.
  auto [v, d] = Parse(src)->Value(nullptr);
  EXPECT_TRUE(d.empty());
  // The exact sum shows that each operator on the spine was applied once.
  EXPECT_EQ(v.DebugString(), "dynval.NumberIntVal(50000)");
}

TEST(EvalTest, Conditional) {
  ozm::EvalContext ctx = Ctx();
  // In ub ? 1 : 5 either number may come out, so the unknown result is bounded by 1 and 5, both
  // inclusive. In true ? 1 : "x" the number becomes "1", because the side not picked still has a
  // say in the common type. nope on the side not picked raises no error.
  RunCases(
      {
          {"true ? null : 5", "dynval.NullVal(dynval.Number)", ""},
          {"false ? null : 5", "dynval.NumberIntVal(5)", ""},
          {"ub ? 1 : 5",
           "dynval.UnknownVal(dynval.Number).Refine().NotNull().NumberRangeLowerBound(dynval.NumberIntVal(1), true)"
           ".NumberRangeUpperBound(dynval.NumberIntVal(5), true).NewValue()",
           ""},
          {"ub ? null : null", "dynval.NullVal(dynval.DynamicPseudoType)", ""},
          {"ub ? nope : 1", "dynval.DynamicVal", ""},
          {"true ? \"a\" : 1", "dynval.StringVal(\"a\")", ""},
          {"false ? \"a\" : 1", "dynval.StringVal(\"1\")", ""},
          {"true ? 1 : \"x\"", "dynval.StringVal(\"1\")", ""},
          {"nope ? \"a\" : [1, 2]", "dynval.DynamicVal", "Inconsistent conditional result types"},
          {"null ? 1 : 2", "dynval.UnknownVal(dynval.Number)", "Null condition"},
          {"\"maybe\" ? 1 : 2", "dynval.UnknownVal(dynval.Number)", "Incorrect condition type"},
          {"true ? 1 : nope", "dynval.NumberIntVal(1)", ""},
          {"(one == 1) ? s : \"y\"", "dynval.StringVal(\"x\").Mark(\"sensitive\")", ""},
      },
      &ctx);

  // Here the condition is plain, so the mismatch is the only thing to report. The earlier case
  // with nope as the condition shows that the mismatch hides the condition's error.
  auto [v, d] = Parse("true ? \"a\" : [1, 2]")->Value(&ctx);
  ASSERT_EQ(d.size(), 1u);
  // The description comes back without a full stop, and the caller adds it, so the whole text is
  // compared.
  EXPECT_EQ(d[0].Detail,
            "The true and false result expressions must have consistent types. The 'true' value is string, but the "
            "'false' value is tuple.");
}

// Calls the function directly with types built by hand, which reaches nestings that would be
// awkward to write as expressions.
TEST(EvalTest, DescribeConditionalTypeMismatch) {
  using dynval::Type;
  const Type objA = dynval::Object({{"a", dynval::String}});
  const Type objB = dynval::Object({{"b", dynval::String}});
  // Shares the attribute name with objA but not its type, so the comparison has to go into the
  // attribute.
  const Type objAn = dynval::Object({{"a", dynval::List(dynval::Number)}});
  // The rows follow the branches of the function: objects, tuples, collections, and then the
  // friendly names. The list of lists gets the general sentence, since its element types are lists
  // and both sides have the same friendly name.
  const struct {
    Type t, f;
    std::string want;
  } cases[] = {
      {objA, objB, "The 'true' value includes object attribute \"a\", which is absent in the 'false' value"},
      {objA, dynval::Object({{"a", dynval::String}, {"b", dynval::String}}),
       "The 'false' value includes object attribute \"b\", which is absent in the 'true' value"},
      {objA, objAn,
       "Type mismatch for object attribute \"a\": The 'true' value is string, but the 'false' value is list of number"},
      {dynval::Tuple({dynval::String, dynval::String}), dynval::Tuple({dynval::String, dynval::String, dynval::Bool}),
       "The 'true' tuple has length 2, but the 'false' tuple has length 3"},
      {dynval::Tuple({dynval::String, objA}), dynval::Tuple({dynval::String, objB}),
       "Type mismatch for tuple element 1: The 'true' value includes object attribute \"a\", which is absent in the "
       "'false' value"},
      {dynval::List(objA), dynval::List(objB),
       "Mismatched list element types: The 'true' value includes object attribute \"a\", which is absent in the "
       "'false' value"},
      {dynval::List(dynval::List(objA)), dynval::List(dynval::List(objB)),
       "At least one deeply-nested attribute or element is not compatible across both the 'true' and the 'false' "
       "value"},
      {dynval::String, dynval::Tuple({}), "The 'true' value is string, but the 'false' value is tuple"},
  };
  for (const auto& c : cases) {
    // These cases have no source text, so the two types are printed to tell them apart.
    EXPECT_EQ(describeConditionalTypeMismatch(c.t, c.f), c.want) << c.t.DebugString() << " / " << c.f.DebugString();
  }
}

TEST(EvalTest, ObjectConstructor) {
  ozm::EvalContext ctx = Ctx();
  // A bare word as a key is its own name, so {null = 1} has the key "null", while (null) is
  // evaluated and refused. Of two equal keys the later value wins, and the number 1 becomes the
  // key "1". A marked key marks the whole object; a marked value keeps the mark on its attribute.
  // An unknown key makes the whole object unknown without an error.
  RunCases(
      {
          {"{}", "dynval.EmptyObjectVal", ""},
          {"{null = 1}", "dynval.ObjectVal({{\"null\", dynval.NumberIntVal(1)}})", ""},
          {"{(null) = 1}", "dynval.DynamicVal", "Null value as key"},
          {"{(us) = 1}", "dynval.DynamicVal", ""},
          {"{([\"x\"]) = 1}", "dynval.DynamicVal", "Incorrect key type"},
          {"{a.b = 1}", "dynval.DynamicVal", "Ambiguous attribute key"},
          {"{s = 1, s = 2, 1 = 0}",
           "dynval.ObjectVal({{\"1\", dynval.NumberIntVal(0)}, {\"s\", dynval.NumberIntVal(2)}})", ""},
          {"{(s) = 1}", "dynval.ObjectVal({{\"x\", dynval.NumberIntVal(1)}}).Mark(\"sensitive\")", ""},
          {"{a = one}", "dynval.ObjectVal({{\"a\", dynval.NumberIntVal(1).Mark(\"sensitive\")}})", ""},
          {"{a = nope}", "dynval.ObjectVal({{\"a\", dynval.DynamicVal}})", "Unknown variable"},
      },
      &ctx);
}

TEST(EvalTest, FunctionCalls) {
  ozm::EvalContext ctx = Ctx();
  // xs... spreads two elements over the two parameters and empty... supplies none, hence the error
  // about too few arguments. The length of ul is known only to be 1 to 3, so its call is left
  // unknown without an error. A null or an object cannot be expanded.
  RunCases(
      {
          {"upper(\"a\")", "dynval.StringVal(\"A\")", ""},
          {"str::upper(s)", "dynval.StringVal(\"X\").Mark(\"sensitive\")", ""},
          {"sum(xs...)", "dynval.NumberIntVal(3)", ""},
          {"sum(\"5\", 1)", "dynval.NumberIntVal(6)", ""},
          {"sumall(1, 2, 3, 4)", "dynval.NumberIntVal(10)", ""},
          {"sum(empty...)", "dynval.DynamicVal", "Not enough function arguments"},
          {"sum(ul...)", "dynval.DynamicVal", ""},
          {"sum(nope2...)", "dynval.DynamicVal", "Unknown variable"},
          {"sum(null...)", "dynval.DynamicVal", "Invalid expanding argument value"},
          {"sum(nulllist...)", "dynval.DynamicVal", "Invalid expanding argument value"},
          {"sum({a = 1}...)", "dynval.DynamicVal", "Invalid expanding argument value"},
          {"sum(1, 2, 3)", "dynval.DynamicVal", "Too many function arguments"},
          {"sum(\"x\", 1)", "dynval.DynamicVal", "Invalid function argument"},
          {"sum(null, 1)", "dynval.DynamicVal", "Invalid function argument"},
          {"sum(un, 1)", "dynval.UnknownVal(dynval.Number).Refine().NotNull().NewValue()", ""},
          {"fails(1)", "dynval.DynamicVal", "Error in function call"},
          {"argfails(1)", "dynval.DynamicVal", "Invalid function argument"},
          {"nope()", "dynval.DynamicVal", "Call to unknown function"},
      },
      &ctx);

  // Checks the wording that RunCases leaves out, since that compares summaries only.
  struct Detail {
    std::string src, detail;
  };
  // The pairs set a near name against a far one: uppr is one letter away from upper and gets a
  // suggestion, zzzzzz gets none. In a namespace the suggestion is written with its prefix.
  for (const auto& c : std::vector<Detail>{
           {"uppr(\"a\")", "There is no function named \"uppr\". Did you mean \"upper\"?"},
           {"zzzzzz()", "There is no function named \"zzzzzz\"."},
           {"str::uper(\"a\")", "There is no function named \"uper\" in namespace str::. Did you mean str::upper?"},
           {"xx::f()", "There are no functions in namespace \"xx::\"."},
           {"sum(1)", "Function \"sum\" expects 2 argument(s). Missing value for \"b\"."},
           {"sumall()", "Function \"sumall\" expects at least 2 argument(s). Missing value for \"a\"."},
           {"sum(1, 2, 3)", "Function \"sum\" expects only 2 argument(s)."},
           {"sum(\"x\", 1)", "Invalid value for \"a\" parameter: a number is required."},
           {"fails(1)", "Call to function \"fails\" failed: broken."},
           {"argfails(1)", "Invalid value for \"x\" parameter: too big."},
       }) {
    auto [v, d] = Parse(c.src)->Value(&ctx);
    // Stops the test at the first wrong count, since d[0] is read next.
    ASSERT_EQ(d.size(), 1u) << c.src;
    EXPECT_EQ(d[0].Detail, c.detail) << c.src;
  }

  // Subjects: the name of an unknown function, the closing parenthesis for a
  // missing argument, the start of the first extra one, the call's start.
  const struct {
    std::string src;
    // Byte offsets, with the end not included. In sum(1) the closing parenthesis is byte 5, giving
    // 5 to 6; in sum(1, 2, 3) the 3 is byte 10, giving 10 to 11. For fails(1) the range 0 to 6
    // takes in the opening parenthesis.
    int b0, b1;
  } subjects[] = {{"uppr(1)", 0, 4}, {"sum(1)", 5, 6}, {"sum(1, 2, 3)", 10, 11}, {"fails(1)", 0, 6}};
  for (const auto& c : subjects) {
    auto [v, d] = Parse(c.src)->Value(&ctx);
    ASSERT_EQ(d.size(), 1u) << c.src;
    EXPECT_EQ(d[0].Subject->Start.Byte, c.b0) << c.src;
    EXPECT_EQ(d[0].Subject->End.Byte, c.b1) << c.src;
  }

  // The records behind Extra.
  auto [uv, ud] = Parse("str::uper(1)")->Value(&ctx);
  // The pointer form of any_cast gives null on another type instead of throwing, so the assertion
  // below can report it. The type must match exactly, down to the shared_ptr to const. The pointer
  // leads into ud, which has to stay alive.
  const auto* unk = std::any_cast<std::shared_ptr<const FunctionCallUnknown>>(&ud[0].Extra);
  ASSERT_TRUE(unk);
  EXPECT_EQ((*unk)->CalledFunctionName(), "uper");
  // The namespace keeps its closing colons, while the function name above comes without any
  // prefix.
  EXPECT_EQ((*unk)->CalledFunctionNamespace(), "str::");
  auto [fv, fd] = Parse("fails(1)")->Value(&ctx);
  const auto* extra = std::any_cast<std::shared_ptr<const FunctionCallDiagExtra>>(&fd[0].Extra);
  ASSERT_TRUE(extra);
  EXPECT_EQ((*extra)->CalledFunctionName(), "fails");
  // The record holds the error as the function returned it, without the "Call to function" text
  // that the detail puts around it.
  EXPECT_EQ((*extra)->FunctionCallError().Message(), "broken");

  // No function table anywhere: calls are not allowed. A parent's table is found.
  ozm::EvalContext vars{ozm::VariableTable{}};
  // This context has variables but no function table, which is reported differently from a table
  // that lacks the name.
  auto [nv, nd] = Parse("upper(\"a\")")->Value(&vars);
  EXPECT_EQ(Summaries(nd), "Function calls not allowed");
  // A null context counts as having no table and must not be dereferenced.
  EXPECT_EQ(Summaries(Parse("upper(\"a\")")->Value(nullptr).second), "Function calls not allowed");
  // The child has no table of its own, so the call succeeds only if the lookup goes on to the
  // parent.
  auto child = ctx.NewChild();
  EXPECT_EQ(Parse("upper(\"a\")")->Value(child.get()).first.DebugString(), "dynval.StringVal(\"A\")");
  // The child (a for expression's scope) has no table: no suggestion.
  auto [sv, sd] = Parse("[for v in xs: uppr(v)]")->Value(&ctx);
  // xs has two elements, so the body may report more than once; only the first diagnostic is read.
  ASSERT_FALSE(sd.empty());
  EXPECT_EQ(sd[0].Detail, "There is no function named \"uppr\".");

  // The expanded list's marks go onto every element.
  ozm::EvalContext marked = Ctx();
  // insert_or_assign is needed because xs already exists, and emplace would leave the old entry in
  // place. Only this local context changes.
  marked.Variables->insert_or_assign("xs", marked.Variables->at("xs").Mark(kSensitive));
  // The mark was on the list, not on its numbers, so it can reach the sum only through the
  // expansion.
  EXPECT_EQ(Parse("sum(xs...)")->Value(&marked).first.DebugString(), "dynval.NumberIntVal(3).Mark(\"sensitive\")");
}

// A parameter of the closure type receives the expression itself, and the function decides when to
// evaluate it.
TEST(EvalTest, ExpressionClosureArgument) {
  ozm::EvalContext ctx = Ctx();
  dynval::FunctionDef def;
  def.params = {{"expr", customdecode::ExpressionClosureType()}};
  def.type = dynval::StaticReturnType(dynval::DynamicPseudoType);
  def.impl = [](const std::vector<Value>& args, const dynval::Type&) -> base::Result<Value> {
    // The closure is borrowed from the argument, so it is used only while args is alive.
    const auto& c = customdecode::ExpressionClosureFromVal(args[0]);
    auto [v, d] = c.Value();
    // Returning the range next to the value shows that the function had the expression and not
    // just its result.
    return dynval::TupleVal({v, dynval::StringVal(c.Expression->Range().String())});
  };
  // The function table belongs to the ctx of this test, so the other tests do not see this name.
  ctx.Functions->emplace("later", dynval::Function(std::move(def)));
  // The argument is handed over unevaluated, with the call's context.
  auto [v, d] = Parse("later(one + 1)")->Value(&ctx);
  EXPECT_TRUE(d.empty()) << d.Error();
  // "later(" takes six columns, so the argument one + 1 runs from column 7 to column 14, the end
  // not included. The mark comes from one, which shows that the closure found the variable.
  EXPECT_EQ(v.DebugString(),
            "dynval.TupleVal({dynval.NumberIntVal(2).Mark(\"sensitive\"), dynval.StringVal(\"t.ozm:1,7-14\")})");
}

TEST(EvalTest, ForExpressions) {
  ozm::EvalContext ctx = Ctx();
  // In m the keys a and b both hold k1. Without grouping, the first item stays and the second is
  // reported, leaving k1 = "a"; with the ellipsis both are kept, as the tuple a, b. An unknown
  // collection or condition makes the whole result unknown without an error, while a null one is
  // refused.
  RunCases(
      {
          {"[for v in nums: v * 2]",
           "dynval.TupleVal({dynval.NumberIntVal(2), dynval.NumberIntVal(4), dynval.NumberIntVal(6)})", ""},
          {"[for v in empty: v]", "dynval.EmptyTupleVal", ""},
          {"[for i, v in xs: i]", "dynval.TupleVal({dynval.NumberIntVal(0), dynval.NumberIntVal(1)})", ""},
          {"[for v in nums: v if v != 2]", "dynval.TupleVal({dynval.NumberIntVal(1), dynval.NumberIntVal(3)})", ""},
          {"{for k, v in m: v => k}",
           "dynval.ObjectVal({{\"k1\", dynval.StringVal(\"a\")}, {\"k2\", dynval.StringVal(\"c\")}})",
           "Duplicate object key"},
          {"{for k, v in m: v => k...}",
           "dynval.ObjectVal({{\"k1\", dynval.TupleVal({dynval.StringVal(\"a\"), dynval.StringVal(\"b\")})}, "
           "{\"k2\", dynval.TupleVal({dynval.StringVal(\"c\")})}})",
           ""},
          {"{for v in nums: v => v if false}", "dynval.EmptyObjectVal", ""},
          {"[for v in null: v]", "dynval.DynamicVal", "Iteration over null value"},
          {"[for v in 5: v]", "dynval.DynamicVal", "Iteration over non-iterable value"},
          {"[for v in ul: v]", "dynval.DynamicVal", ""},
          {"[for v in nope: v]", "dynval.DynamicVal", "Unknown variable"},
          {"[for v in nums: v if [v]]", "dynval.DynamicVal", "Invalid 'for' condition"},
          {"[for v in nums: v if null]", "dynval.DynamicVal", "Condition is null"},
          {"[for v in nums: v if v]", "dynval.DynamicVal", "Invalid 'for' condition"},
          {"[for v in nums: v if ub]", "dynval.DynamicVal", ""},
          {"{for v in nums: v => v if us}", "dynval.DynamicVal", ""},
          {"{for v in nums: null => v}", "dynval.DynamicVal", "Invalid object key"},
          // A marked condition marks the whole result, also where it skipped the element.
          {"[for v in nums: v if v == one]", "dynval.TupleVal({dynval.NumberIntVal(1)}).Mark(\"sensitive\")", ""},
      },
      &ctx);

  // A key that came from a sensitive value, or from a collection that is
  // sensitive as a whole, is not written into the message; a key with any
  // other mark, or one the expression writes out over a sensitive
  // collection, is quoted like an unmarked one.
  struct Duplicate {
    // shown is the key as the message should print it, either the placeholder or the quoted text,
    // and want is the value that comes back beside the error.
    std::string src, shown, want;
  };
  const std::string hidden = "(sensitive value)";
  // Each source makes the same key twice, from two elements. In the position case i * 0 turns both
  // indexes into 0, so both keys are "n0". The tainted key holds a line break, which the message
  // must show as an escape inside the quotes.
  for (const Duplicate& c : std::vector<Duplicate>{
           {"{for v in secret: v => 1}", hidden,
            "dynval.ObjectVal({{\"k\", dynval.NumberIntVal(1)}}).Mark(\"sensitive\")"},
           {"{for v in wholelist: v => 1}", hidden,
            "dynval.ObjectVal({{\"pw3\", dynval.NumberIntVal(1)}}).Mark(\"sensitive\")"},
           {"{for v in wholemap: v => 1}", hidden,
            "dynval.ObjectVal({{\"pw3\", dynval.NumberIntVal(1)}}).Mark(\"sensitive\")"},
           {"{for k, v in wholemap: \"${v}\" => k}", hidden,
            "dynval.ObjectVal({{\"pw3\", dynval.StringVal(\"a\")}}).Mark(\"sensitive\")"},
           // Made from the position, not the element: still from the collection.
           {"{for i, x in wholelist: \"n${i * 0}\" => x}", hidden,
            "dynval.ObjectVal({{\"n0\", dynval.StringVal(\"pw3\")}}).Mark(\"sensitive\")"},
           {"{for k, x in wholelist: \"k\" => x}", "\"k\"",
            "dynval.ObjectVal({{\"k\", dynval.StringVal(\"pw3\")}}).Mark(\"sensitive\")"},
           {"{for k, x in wholemap: \"k\" => k}", "\"k\"",
            "dynval.ObjectVal({{\"k\", dynval.StringVal(\"a\")}}).Mark(\"sensitive\")"},
           {"{for v in tainted: v => 1}", "\"k\\n\"",
            "dynval.ObjectVal({{\"k\\n\", dynval.NumberIntVal(1)}}).Mark(\"tainted\")"},
       }) {
    auto [sv, sd] = Parse(c.src)->Value(&ctx);
    // Two elements make one collision, hence one diagnostic.
    ASSERT_EQ(sd.size(), 1u) << c.src;
    EXPECT_EQ(sd[0].Detail, "Two different items produced the key " + c.shown +
                                " in this 'for' expression. If duplicates are expected, use the ellipsis (...) after "
                                "the value expression to enable grouping by key.")
        << c.src;
    // Hiding the key concerns the message only: the value still holds the real key, and its mark
    // covers the whole object.
    EXPECT_EQ(sv.DebugString(), c.want) << c.src;
  }
  auto [pv, pd] = Parse("{for k, v in m: v => k}")->Value(&ctx);
  ASSERT_EQ(pd.size(), 1u);
  // The counterpart without marks: m is plain, so its key is quoted in full.
  EXPECT_NE(pd[0].Detail.find("the key \"k1\" in"), std::string::npos) << pd[0].Detail;
  // Diagnostics made under an element's scope name a context that outlives the call,
  // also those of a key made over a marked collection.
  EXPECT_EQ(pd[0].EvalContext, &ctx);
  // The key joins a sensitive element with an unknown variable, so its diagnostics arise while the
  // key is being made, under the element's scope.
  auto [uv, ud] = Parse("{for v in wholelist: \"${v}${nope}\" => 1}")->Value(&ctx);
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(ud.empty());
  for (const auto& d : ud) EXPECT_EQ(d.EvalContext, &ctx) << d.Summary;
}

TEST(EvalTest, Splats) {
  ozm::EvalContext ctx = Ctx();
  // A list gives a list, but a tuple gives a tuple, since its elements may end up with different
  // types. A single object is treated as a tuple of one, and an untyped null as an empty tuple,
  // while a null list is an error. The unknown list keeps its length bounds of 1 to 3. objs[*].y
  // fails once for each of the two elements.
  RunCases(
      {
          {"objs[*].x", "dynval.ListVal({dynval.NumberIntVal(1), dynval.NumberIntVal(2)})", ""},
          {"objs.*.x", "dynval.ListVal({dynval.NumberIntVal(1), dynval.NumberIntVal(2)})", ""},
          {"[{a = 1}, {a = \"x\"}][*].a", "dynval.TupleVal({dynval.NumberIntVal(1), dynval.StringVal(\"x\")})", ""},
          {"obj[*].x", "dynval.TupleVal({dynval.StringVal(\"o\")})", ""},
          {"null[*].x", "dynval.EmptyTupleVal", ""},
          {"nulllist[*]", "dynval.DynamicVal", "Splat of null value"},
          {"ul[*]",
           "dynval.UnknownVal(dynval.List(dynval.Number)).Refine().NotNull().CollectionLengthLowerBound(1)"
           ".CollectionLengthUpperBound(3).NewValue()",
           ""},
          {"objs[*].y", "dynval.UnknownVal(dynval.List(dynval.DynamicPseudoType))",
           "Unsupported attribute | Unsupported attribute"},
          {"nums[*]", "dynval.ListVal({dynval.NumberIntVal(1), dynval.NumberIntVal(2), dynval.NumberIntVal(3)})", ""},
      },
      &ctx);

  auto [v, d] = Parse("nulllist[*]")->Value(&ctx);
  ASSERT_EQ(d.size(), 1u);
  // nulllist is 8 bytes and [*] is 3, so the context ends at byte 11; an end at 8 would mean that
  // only the source was covered.
  EXPECT_EQ(d[0].Context->End.Byte, 11) << "the marker is part of the context";
  // Without a context the walk binds the elements under one of its own.
  auto [tv, td] = Parse("[{a = 1}, {a = 2}][*].a")->Value(nullptr);
  // The source consists of constants, so the splat alone needs a scope here, to hold the current
  // element.
  EXPECT_EQ(tv.DebugString(), "dynval.TupleVal({dynval.NumberIntVal(1), dynval.NumberIntVal(2)})");
}

TEST(EvalTest, Templates) {
  ozm::EvalContext ctx = Ctx();
  // A list cannot go into a string, so "a${xs}b${1}" stops at "a", although the later parts are
  // still evaluated. With an unknown part and no error the result keeps a prefix, whose last
  // character is held back: "abc" before us gives "ab". With an error the prefix is dropped, as in
  // "ab${us}${nope}". A lone "${null}" passes the null through.
  RunCases(
      {
          {"\"n=${1} b=${true}\"", "dynval.StringVal(\"n=1 b=true\")", ""},
          {"\"${null}\"", "dynval.NullVal(dynval.DynamicPseudoType)", ""},
          {"\"a${null}b\"", "dynval.StringVal(\"a\")", "Invalid template interpolation value"},
          {"\"a${xs}b${1}\"", "dynval.StringVal(\"a\")", "Invalid template interpolation value"},
          {"\"a${xs}b${nope}\"", "dynval.UnknownVal(dynval.String).Refine().NotNull().NewValue()",
           "Invalid template interpolation value | Unknown variable"},
          {"\"abc${us}d\"", "dynval.UnknownVal(dynval.String).Refine().NotNull().StringPrefix(\"ab\").NewValue()", ""},
          {"\"${us}d\"", "dynval.UnknownVal(dynval.String).Refine().NotNull().NewValue()", ""},
          {"\"ab${us}${nope}\"", "dynval.UnknownVal(dynval.String).Refine().NotNull().NewValue()", "Unknown variable"},
          {"\"a${s}\"", "dynval.StringVal(\"ax\").Mark(\"sensitive\")", ""},
          {"\"a${s}${us}\"",
           "dynval.UnknownVal(dynval.String).Refine().NotNull().StringPrefix(\"a\").NewValue().Mark(\"sensitive\")", ""},
          {"\"%{for v in empty}${v}%{endfor}\"", "dynval.StringVal(\"\")", ""},
          {"\"%{for v in [\"a\", \"b\"]}${v}%{endfor}\"", "dynval.StringVal(\"ab\")", ""},
          {"\"%{for v in ul}${v}%{endfor}\"", "dynval.UnknownVal(dynval.String).Refine().NotNull().NewValue()", ""},
          {"\"%{for v in [us]}${v}%{endfor}\"", "dynval.UnknownVal(dynval.String).Refine().NotNull().NewValue()", ""},
          {"\"\"", "dynval.StringVal(\"\")", ""},
      },
      &ctx);

  // 200 bytes of text, a two-byte character across the 128-byte cut: the
  // prefix is whole characters only, and loses its last one.
  std::string text = std::string(127, 'a') + "\xc3\xa9" + std::string(71, 'b');
  // The 127 letters fill bytes 0 to 126 and the two-byte character bytes 127 and 128, so the cut
  // at 128 moves back to 127.
  auto [v, d] = Parse("\"" + text + "${us}\"")->Value(&ctx);
  EXPECT_TRUE(d.empty());
  // The cut leaves 127 letters, and the prefix refinement holds back one more, which gives 126.
  EXPECT_EQ(v.Range().StringPrefix(), std::string(126, 'a'));
  EXPECT_TRUE(v.Range().DefinitelyNotNull());
}

// Checks that an index with a constant string in quotes becomes a plain step of the traversal,
// through each way of getting at one: Variables, AbsTraversalForExpr, AsTraversal and a splat.
TEST(EvalTest, QuotedConstantIndexIsATraversalStep) {
  // Gives the key of step i as text. A step of another kind gives a fixed phrase, so the
  // comparison fails with a readable message and no null pointer is followed.
  auto key = [](const ozm::Traversal& t, size_t i) {
    const auto* idx = dynamic_cast<const ozm::TraverseIndex*>(t.at(i).get());
    return idx ? idx->Key.DebugString() : std::string("not an index");
  };
  ExprPtr e = Parse("var.m[\"k\"].x");
  auto vars = e->Variables();
  ASSERT_EQ(vars.size(), 1u);
  // The four steps are var, m, the index "k" and x, which puts the index at position 2. If the
  // index were not a step, the traversal would break off before it.
  ASSERT_EQ(vars[0].size(), 4u);
  EXPECT_EQ(key(vars[0], 2), "dynval.StringVal(\"k\")");
  auto [abs, ad] = ozm::AbsTraversalForExpr(e);
  ASSERT_TRUE(abs);
  EXPECT_TRUE(ad.empty());
  EXPECT_EQ(key(*abs, 2), "dynval.StringVal(\"k\")");
  // A cast to a reference throws when the node does not offer this view, so there is no null to
  // check.
  auto asTraversal = dynamic_cast<const ozm::AsTraversalView&>(*e).AsTraversal();
  ASSERT_TRUE(asTraversal);
  EXPECT_EQ(key(*asTraversal, 2), "dynval.StringVal(\"k\")");

  // After a splat the key is a step of the per-element traversal.
  auto splat = std::dynamic_pointer_cast<const SplatExpr>(Parse("a[*][\"k\"]"));
  // The dynamic cast gives null if the parser made another kind of node, and the lines below
  // dereference it.
  ASSERT_TRUE(splat);
  const auto* each = dynamic_cast<const RelativeTraversalExpr*>(splat->Each.get());
  ASSERT_TRUE(each);
  // The traversal of the elements starts after the splat marker, so the key is its first step, at
  // position 0.
  EXPECT_EQ(key(each->Traversal, 0), "dynval.StringVal(\"k\")");

  ozm::EvalContext ctx{ozm::VariableTable{
      {"var", dynval::ObjectVal({{"m", dynval::MapVal({{"k", dynval::ObjectVal({{"x", dynval::True}})}})}})}}};
  // The tree examined above must also evaluate: var.m is a map, its "k" is an object, and x in it
  // is true.
  EXPECT_EQ(e->Value(&ctx).first.DebugString(), "dynval.True");
}

// The threads share the tree and nothing else they write to. A splat or for expression that kept
// its current element in the node would mix up their results.
TEST(EvalTest, ConcurrentEvaluationOfOneTree) {
  // One tree with splats and for expressions, evaluated by several threads
  // at once, each under its own context.
  ExprPtr e = Parse("[for o in objs[*]: \"${o.n}:${upper(o.s)}\" if o.n % 2 == 0]");
  constexpr int kThreads = 8;
  // Sized before the threads start, so the vector does not move, and each thread writes only its
  // own slot without a lock.
  std::vector<std::string> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the threads, which are joined below.
    threads.emplace_back([&, t] {
      std::vector<Value> objs;
      for (int i = 0; i < 50; ++i) {
        // The text names the thread, so an element seen by the wrong thread shows up in the
        // result.
        objs.push_back(dynval::ObjectVal(
            {{"n", dynval::NumberIntVal(i)}, {"s", dynval::StringVal(base::Sprintf("t%d", t))}}));
      }
      // The context is local to the thread, and the rounds below reuse it.
      ozm::EvalContext ctx{ozm::VariableTable{{"objs", dynval::ListVal(objs)}}, ozm::FunctionTable{{"upper", Upper()}}};
      std::string out;
      for (int round = 0; round < 20; ++round) {
        auto [v, d] = e->Value(&ctx);
        if (d.HasErrors()) out = d.Error();
        if (round == 0) out = v.DebugString();
        // The first round sets the text that the others are held to. Once a round differs, out
        // holds this phrase, which no later value equals, so the failure stays.
        if (v.DebugString() != out) out = "changed between rounds";
      }
      got[t] = out;
    });
  }
  // The slots may be read only after the join, which makes the writes of the threads visible here.
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) {
    std::string want = "dynval.TupleVal({";
    // The condition keeps even numbers, so 25 of the 50 elements remain, from 0 to 48.
    for (int i = 0; i < 50; i += 2) {
      // upper turns the text t3 of thread 3 into T3, so its first element is "0:T3". The separator
      // is left out before the first one.
      want += base::Sprintf("%sdynval.StringVal(\"%d:T%d\")", i ? ", " : "", i, t);
    }
    EXPECT_EQ(got[t], want + "})") << t;
  }
}

}  // namespace
}  // namespace ozmsyntax
