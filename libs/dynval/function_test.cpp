/*
 * Checks how Function::Call treats its arguments and what the operator functions return. A
 * counting probe shows the outcome of each permission and whether the implementation ran at all;
 * other functions built in the tests cover variadic arguments, refined results and a failing
 * return type. The operators are called through the same path, so conversion, nulls, unknowns and
 * marks are tried on them too. Successful results are compared mostly as DebugString text, and
 * errors by message and argument index.
 */
#include "libs/dynval/function.h"

#include <gtest/gtest.h>

#include "libs/dynval/operators.h"

namespace dynval {
namespace {

const Mark kSensitive("sensitive");

// A function of one string parameter with the given permissions that
// counts its runs and returns the length of its argument.
struct Probe {
  // Lets a test tell a result computed by the implementation from one that Call produced without
  // it.
  int runs = 0;
  Function f;
  explicit Probe(Parameter p) {
    FunctionDef s;
    s.params = {std::move(p)};
    s.type = StaticReturnType(Number);
    // The lambda captures this to reach runs, so a Probe has to stay at its address for as long as
    // f may be called.
    s.impl = [this](const std::vector<Value>& a, const Type&) -> base::Result<Value> {
      ++runs;
      // A null or unknown argument has no text to measure, so it is answered with -1 before
      // AsString is reached.
      if (a[0].IsNull() || !a[0].IsKnown()) return NumberIntVal(-1);
      // Marks arrive here only when allow_marked is set, and Call has then not gathered them. They
      // come off to read the text and go back on the length.
      auto [plain, marks] = a[0].Unmark();
      return NumberIntVal(static_cast<int64_t>(plain.AsString().size())).WithMarks(marks);
    };
    f = Function(std::move(s));
  }
};

TEST(FunctionTest, Permissions) {
  struct Case {
    // Filled by position: {"s", String, false, true} sets the name, the type, allow_null and
    // allow_unknown. Flags left out stay false.
    Parameter param;
    Value arg;
    const char* want;  // DebugString of the result, or the error text
    bool error;
    // Expected runs of the implementation: 0 where Call settles the outcome itself, by an argument
    // error, a refused unknown or a refused dynamic value.
    int runs;
  } cases[] = {
      {{"s", String}, StringVal("abc"), "dynval.NumberIntVal(3)", false, 1},
      {{"s", String}, NumberIntVal(12), "dynval.NumberIntVal(2)", false, 1},
      {{"s", String}, ListValEmpty(String), "a string is required", true, 0},
      {{"s", String}, NullVal(String), "argument must not be null", true, 0},
      {{"s", String, true}, NullVal(String), "dynval.NumberIntVal(-1)", false, 1},
      {{"s", String}, UnknownVal(String),
       "dynval.UnknownVal(dynval.Number).Refine().NotNull().NewValue()", false, 0},
      {{"s", String, false, true}, UnknownVal(String), "dynval.NumberIntVal(-1)", false, 1},
      {{"s", String}, DynamicVal, "dynval.DynamicVal", false, 0},
      {{"s", String, false, true, true}, DynamicVal, "dynval.NumberIntVal(-1)", false, 1},
      {{"s", String}, StringVal("ab").Mark(kSensitive), "dynval.NumberIntVal(2).Mark(\"sensitive\")", false, 1},
      {{"s", String, false, false, false, true}, StringVal("ab").Mark(kSensitive),
       "dynval.NumberIntVal(2).Mark(\"sensitive\")", false, 1},
      {{"s", String}, UnknownVal(String).Mark(kSensitive),
       "dynval.UnknownVal(dynval.Number).Refine().NotNull().NewValue().Mark(\"sensitive\")", false, 0},
  };
  for (const auto& c : cases) {
    // A new probe for each row, so that its count starts from 0.
    Probe p(c.param);
    auto [v, err] = p.f.Call({c.arg});
    if (c.error) {
      ASSERT_TRUE(err) << c.arg.DebugString();
      EXPECT_EQ(err.Message(), c.want);
      const ArgError* ae = AsArgError(err);
      ASSERT_NE(ae, nullptr);
      EXPECT_EQ(ae->Index(), 0);
    } else {
      ASSERT_FALSE(err) << c.arg.DebugString() << ": " << err.Message();
      EXPECT_EQ(v.DebugString(), c.want) << c.arg.DebugString();
    }
    EXPECT_EQ(p.runs, c.runs) << c.arg.DebugString();
  }
}

TEST(FunctionTest, ArgumentCountsAndVariadic) {
  FunctionDef s;
  s.params = {{"first", String}};
  s.var_param = Parameter{"rest", Number};
  s.type = StaticReturnType(Number);
  // Returning the size shows that variadic arguments reach the implementation in the same vector
  // as the fixed one.
  s.impl = [](const std::vector<Value>& a, const Type&) -> base::Result<Value> {
    return NumberIntVal(static_cast<int64_t>(a.size()));
  };
  Function f(std::move(s));
  EXPECT_EQ(f.Params().size(), 1u);
  ASSERT_TRUE(f.VarParam());
  EXPECT_EQ(f.VarParam()->name, "rest");
  // The string "2" is converted to the number type of rest. One fixed and two variadic arguments
  // make 3.
  auto [v, err] = f.Call({StringVal("a"), NumberIntVal(1), StringVal("2")});
  ASSERT_FALSE(err);
  EXPECT_TRUE(v.RawEquals(NumberIntVal(3)));
  auto [v2, err2] = f.Call({StringVal("a"), NumberIntVal(1), StringVal("x")});
  ASSERT_TRUE(err2);
  // The index counts from the first argument of the call, not from the first variadic one, so "x"
  // is at 2.
  EXPECT_EQ(AsArgError(err2)->Index(), 2);
  auto [v3, err3] = f.Call({});
  EXPECT_TRUE(err3);
  // A wrong count concerns the whole call and no single argument, hence no ArgError in the chain.
  EXPECT_EQ(AsArgError(err3), nullptr);
}

TEST(FunctionTest, ResultRefinementAndFailingReturnType) {
  FunctionDef s;
  s.params = {{"n", Number, false, true}};
  s.type = [](const std::vector<Value>& a) -> base::Result<Type> {
    // IsKnown guards the read of the number: ReturnType below passes an unknown, which has no sign
    // to look at.
    if (a[0].IsKnown() && a[0].AsBigFloat().Sign() < 0) return NewArgError(0, base::Error::New("negative"));
    return Number;
  };
  s.refine_result = [](RefinementBuilder& b) { b.NumberRangeLowerBound(NumberIntVal(0), true); };
  // The result is unknown although the argument is known, so the lower bound of 0 seen below can
  // only come from refine_result, applied after the implementation.
  s.impl = [](const std::vector<Value>&, const Type&) -> base::Result<Value> { return {UnknownVal(Number), {}}; };
  Function f(std::move(s));
  auto [v, err] = f.Call({NumberIntVal(1)});
  ASSERT_FALSE(err);
  EXPECT_EQ(v.Range().NumberLowerBound()->value.AsInt64(), 0);
  // The return-type computation refuses -1, and Call hands back its error without running the
  // implementation.
  auto [v2, err2] = f.Call({NumberIntVal(-1)});
  EXPECT_EQ(err2.Message(), "negative");
  auto [rt, rerr] = f.ReturnType({Number});
  EXPECT_EQ(rt, Number);
}

// Arithmetic converts its arguments, so 1 plus "2" is 3. Equality takes them as they are: "a" and
// 1 are unequal without an error, and two nulls are equal.
TEST(OperatorsTest, Calls) {
  Value one = NumberIntVal(1), two = NumberIntVal(2);
  Value unknown_num = UnknownVal(Number);
  struct Case {
    const Function* f;
    std::vector<Value> args;
    const char* want;  // DebugString, or the error text when err_index >= 0
    // Position of the argument that the error must name, or -1 for a row that must succeed.
    int err_index;
  } cases[] = {
      {&AddFunc(), {one, two}, "dynval.NumberIntVal(3)", -1},
      {&AddFunc(), {one, StringVal("2")}, "dynval.NumberIntVal(3)", -1},
      {&AddFunc(), {one, unknown_num}, "dynval.UnknownVal(dynval.Number).Refine().NotNull().NewValue()", -1},
      {&AddFunc(), {one, NullVal(Number)}, "argument must not be null", 1},
      {&AddFunc(), {one.Mark(kSensitive), two}, "dynval.NumberIntVal(3).Mark(\"sensitive\")", -1},
      {&AddFunc(), {one, DynamicVal}, "dynval.UnknownVal(dynval.Number).Refine().NotNull().NewValue()", -1},
      {&SubtractFunc(), {one, two}, "dynval.NumberIntVal(-1)", -1},
      {&MultiplyFunc(), {two, two}, "dynval.NumberIntVal(4)", -1},
      {&DivideFunc(), {one, two}, "dynval.MustParseNumberVal(\"0.5\")", -1},
      {&ModuloFunc(), {NumberIntVal(7), two}, "dynval.NumberIntVal(1)", -1},
      {&NegateFunc(), {StringVal("3")}, "dynval.NumberIntVal(-3)", -1},
      {&NegateFunc(), {two.Mark(kSensitive)}, "dynval.NumberIntVal(-2).Mark(\"sensitive\")", -1},
      {&NotFunc(), {NullVal(Bool)}, "argument must not be null", 0},
      {&NotFunc(), {NullVal(DynamicPseudoType)}, "argument must not be null", 0},
      {&NotFunc(), {True}, "dynval.False", -1},
      {&NotFunc(), {StringVal("false")}, "dynval.True", -1},
      {&OrFunc(), {False, True.Mark(kSensitive)}, "dynval.True.Mark(\"sensitive\")", -1},
      {&AndFunc(), {True, False}, "dynval.False", -1},
      {&AndFunc(), {True, UnknownVal(Bool)}, "dynval.UnknownVal(dynval.Bool).Refine().NotNull().NewValue()", -1},
      {&EqualFunc(), {NullVal(DynamicPseudoType), NullVal(DynamicPseudoType)}, "dynval.True", -1},
      {&EqualFunc(), {StringVal("a"), one}, "dynval.False", -1},
      {&EqualFunc(), {one, unknown_num}, "dynval.UnknownVal(dynval.Bool).Refine().NotNull().NewValue()", -1},
      {&EqualFunc(), {one.Mark(kSensitive), one}, "dynval.True.Mark(\"sensitive\")", -1},
      {&NotEqualFunc(), {one, two}, "dynval.True", -1},
      {&NotEqualFunc(), {NullVal(String), StringVal("x")}, "dynval.True", -1},
      {&GreaterThanFunc(), {two, one}, "dynval.True", -1},
      {&GreaterThanFunc(), {two, unknown_num.Mark(kSensitive)},
       "dynval.UnknownVal(dynval.Bool).Refine().NotNull().NewValue().Mark(\"sensitive\")", -1},
      {&GreaterThanOrEqualToFunc(), {one, one}, "dynval.True", -1},
      {&LessThanFunc(), {one, one}, "dynval.False", -1},
      {&LessThanOrEqualToFunc(), {one, one}, "dynval.True", -1},
      {&LessThanFunc(), {one, True}, "a number is required", 1},
  };
  for (const auto& c : cases) {
    auto [v, err] = c.f->Call(c.args);
    if (c.err_index >= 0) {
      ASSERT_TRUE(err) << c.want << " got " << v.DebugString();
      EXPECT_EQ(err.Message(), c.want);
      ASSERT_NE(AsArgError(err), nullptr) << err.Message();
      EXPECT_EQ(AsArgError(err)->Index(), c.err_index);
      continue;
    }
    ASSERT_FALSE(err) << c.want << ": " << err.Message();
    EXPECT_EQ(v.DebugString(), c.want);
  }
  // Stands apart from the table, whose error rows need an ArgError with an index; here only the
  // message is checked.
  auto [q, err] = DivideFunc().Call({one, NumberIntVal(0)});
  EXPECT_EQ(err.Message(), "can't divide by zero");
  EXPECT_EQ(AddFunc().Params().size(), 2u);
  EXPECT_TRUE(EqualFunc().Params()[0].allow_null);
  EXPECT_FALSE(AddFunc().Params()[1].allow_marked);
}

}  // namespace
}  // namespace dynval
