/*
 * Checks that values convert to a wanted type with the right result or error text, that pairs of
 * types report whether a conversion exists, and that a list of types unifies to one type. Table
 * rows go through Convert, GetConversion and GetConversionUnsafe, or UnifyUnsafe, and results are
 * compared mainly as DebugString text. Separate checks cover marks, refinements and values nested
 * 2,000 levels deep. The conversions that UnifyUnsafe returns line up with its input types by
 * position, and an empty entry means that no conversion function was given.
 */
#include "libs/dynval/convert.h"

#include <gtest/gtest.h>

#include "libs/base/sync/stack.h"

namespace dynval {
namespace {

const Mark kSensitive("sensitive");

// Each row is one Convert call with either out or err set, and err decides which branch of the
// loop checks it. A failure inside an element puts the place before the message, so a nested one
// reads from the outside in, as in: element 1: attribute "b": a number is required.
TEST(ConvertTest, Conversions) {
  // Attribute b is optional, so an input without it gets a null number there, while an input
  // without a fails. An input attribute that the type lacks, such as c or z, is dropped.
  Type opt = ObjectWithOptionalAttrs({{"a", String}, {"b", Number}}, {"b"});
  struct Case {
    Value in;
    Type want;
    const char* out;  // DebugString of the result, or nullptr
    const char* err;  // error text, or nullptr
  } cases[] = {
      {StringVal("5"), Number, "dynval.NumberIntVal(5)", nullptr},
      {StringVal("-0.5e1"), Number, "dynval.NumberIntVal(-5)", nullptr},
      {StringVal("x"), Number, nullptr, "a number is required"},
      {StringVal(" 5"), Number, nullptr, "a number is required"},
      {StringVal("true"), Bool, "dynval.True", nullptr},
      {StringVal("True"), Bool, nullptr, "a bool is required"},
      {MustParseNumberVal("1e3"), String, "dynval.StringVal(\"1000\")", nullptr},
      {False, String, "dynval.StringVal(\"false\")", nullptr},
      {True, Number, nullptr, "a number is required"},
      {NumberIntVal(1), List(String), nullptr, "a list of string is required"},
      {NullVal(String), Number, "dynval.NullVal(dynval.Number)", nullptr},
      {NullVal(DynamicPseudoType), List(String), "dynval.NullVal(dynval.List(dynval.String))", nullptr},
      {UnknownVal(String), Number, "dynval.UnknownVal(dynval.Number)", nullptr},
      {DynamicVal, Bool, "dynval.UnknownVal(dynval.Bool)", nullptr},
      {ListVal({True}), DynamicPseudoType, "dynval.ListVal({dynval.True})", nullptr},
      {TupleVal({StringVal("1"), NumberIntVal(2)}), List(Number),
       "dynval.ListVal({dynval.NumberIntVal(1), dynval.NumberIntVal(2)})", nullptr},
      {TupleVal({StringVal("a"), NumberIntVal(2)}), List(Number), nullptr, "element 0: a number is required"},
      {TupleVal({StringVal("a"), NumberIntVal(2)}), List(DynamicPseudoType),
       "dynval.ListVal({dynval.StringVal(\"a\"), dynval.StringVal(\"2\")})", nullptr},
      {TupleVal({StringVal("b"), StringVal("a"), StringVal("b")}), Set(String),
       "dynval.SetVal({dynval.StringVal(\"a\"), dynval.StringVal(\"b\")})", nullptr},
      {EmptyTupleVal, List(String), "dynval.ListValEmpty(dynval.String)", nullptr},
      {TupleVal({True, ListVal({True})}), List(DynamicPseudoType), nullptr, "all elements must have the same type"},
      {ObjectVal({{"a", NumberIntVal(1)}, {"b", True}}), Map(String),
       "dynval.MapVal({{\"a\", dynval.StringVal(\"1\")}, {\"b\", dynval.StringVal(\"true\")}})", nullptr},
      {ObjectVal({{"a", ListVal({True})}}), Map(String), nullptr, "attribute \"a\": a string is required"},
      {ObjectVal({{"a", StringVal("x")}}), opt,
       "dynval.ObjectVal({{\"a\", dynval.StringVal(\"x\")}, {\"b\", dynval.NullVal(dynval.Number)}})", nullptr},
      {ObjectVal({{"a", StringVal("x")}, {"b", StringVal("2")}, {"c", True}}), opt,
       "dynval.ObjectVal({{\"a\", dynval.StringVal(\"x\")}, {\"b\", dynval.NumberIntVal(2)}})", nullptr},
      {ObjectVal({{"b", NumberIntVal(1)}}), opt, nullptr, "attribute \"a\" is required"},
      {ObjectVal({{"a", StringVal("x")}, {"b", StringVal("y")}}), opt, nullptr, "attribute \"b\": a number is required"},
      {TupleVal({ObjectVal({{"a", StringVal("x")}}), ObjectVal({{"a", StringVal("y")}, {"b", NumberIntVal(1)}})}),
       List(opt),
       "dynval.ListVal({dynval.ObjectVal({{\"a\", dynval.StringVal(\"x\")}, {\"b\", dynval.NullVal(dynval.Number)}}), "
       "dynval.ObjectVal({{\"a\", dynval.StringVal(\"y\")}, {\"b\", dynval.NumberIntVal(1)}})})",
       nullptr},
      {TupleVal({ObjectVal({{"a", True}}), ObjectVal({{"a", True}, {"b", True}})}), List(opt), nullptr,
       "element 1: attribute \"b\": a number is required"},
      {TupleVal({True}), Tuple({String, String}), nullptr, "a tuple of 2 elements is required"},
      {TupleVal({True}), Tuple({String}), "dynval.TupleVal({dynval.StringVal(\"true\")})", nullptr},
      {ListVal({StringVal("1")}), List(Number), "dynval.ListVal({dynval.NumberIntVal(1)})", nullptr},
      {ListVal({StringVal("x")}), List(Number), nullptr, "element 0: a number is required"},
      {MapVal({{"k", StringVal("x")}}), Map(Bool), nullptr, "element \"k\": a bool is required"},
      {SetVal({NumberIntVal(2), NumberIntVal(10)}), List(String),
       "dynval.ListVal({dynval.StringVal(\"2\"), dynval.StringVal(\"10\")})", nullptr},
      {ListVal({StringVal("1"), StringVal("x")}), Tuple({Number, String}),
       "dynval.TupleVal({dynval.NumberIntVal(1), dynval.StringVal(\"x\")})", nullptr},
      {ListVal({StringVal("x"), StringVal("1")}), Tuple({String, Number, String}), nullptr,
       "a tuple of 3 elements is required"},
      {ListVal({StringVal("x"), StringVal("y")}), Tuple({String, Number}), nullptr, "element 1: a number is required"},
      {ListValEmpty(String), EmptyTuple, "dynval.EmptyTupleVal", nullptr},
      {ListVal({True}), Tuple({String, List(String)}), nullptr, "element 1: a list of string is required"},
      {UnknownVal(List(String)), Tuple({Number}), "dynval.UnknownVal(dynval.Tuple({dynval.Number}))", nullptr},
      {MapVal({{"a", StringVal("x")}, {"b", StringVal("2")}, {"z", StringVal("dropped")}}), opt,
       "dynval.ObjectVal({{\"a\", dynval.StringVal(\"x\")}, {\"b\", dynval.NumberIntVal(2)}})", nullptr},
      {MapVal({{"a", StringVal("x")}}), opt,
       "dynval.ObjectVal({{\"a\", dynval.StringVal(\"x\")}, {\"b\", dynval.NullVal(dynval.Number)}})", nullptr},
      {MapVal({{"b", StringVal("2")}}), opt, nullptr, "attribute \"a\" is required"},
      {MapVal({{"a", StringVal("x")}, {"b", StringVal("y")}}), opt, nullptr, "attribute \"b\": a number is required"},
      {MapValEmpty(String), EmptyObject, "dynval.EmptyObjectVal", nullptr},
      {MapVal({{"a", True}}), Object({{"a", List(Bool)}}), nullptr, "attribute \"a\": a list of bool is required"},
      // Values carry no optional-attribute markers, also when null, unknown or empty.
      {NullVal(DynamicPseudoType), List(opt),
       "dynval.NullVal(dynval.List(dynval.Object({{\"a\", dynval.String}, {\"b\", dynval.Number}})))", nullptr},
      {UnknownVal(Tuple({Object({{"a", String}})})), List(opt),
       "dynval.UnknownVal(dynval.List(dynval.Object({{\"a\", dynval.String}, {\"b\", dynval.Number}})))", nullptr},
      {EmptyTupleVal, Set(opt), "dynval.SetValEmpty(dynval.Object({{\"a\", dynval.String}, {\"b\", dynval.Number}}))",
       nullptr},
      {EmptyObjectVal, Map(opt),
       "dynval.MapValEmpty(dynval.Object({{\"a\", dynval.String}, {\"b\", dynval.Number}}))", nullptr},
      {NullVal(Map(String)), opt, "dynval.NullVal(dynval.Object({{\"a\", dynval.String}, {\"b\", dynval.Number}}))",
       nullptr},
  };
  // ASSERT ends the whole test at the first row whose error state is wrong, so later rows do not
  // run; EXPECT reports a wrong text and goes on.
  for (const auto& c : cases) {
    auto [v, err] = Convert(c.in, c.want);
    if (c.err) {
      // The error has to be present before its message is read below. Printing v shows what the
      // input became when a row converts against expectation.
      ASSERT_TRUE(err) << c.in.DebugString() << " to " << c.want.DebugString() << " gave " << v.DebugString();
      EXPECT_EQ(err.Message(), c.err) << c.in.DebugString();
      continue;
    }
    ASSERT_FALSE(err) << c.in.DebugString() << " to " << c.want.DebugString() << ": " << err.Message();
    // Comparing the text pins the type as well as the content: NumberIntVal(5) and StringVal("5")
    // print differently, and so do a null number and a null string.
    EXPECT_EQ(v.DebugString(), c.out) << c.in.DebugString();
  }
}

// A mark must reach the converted value at the level where it was: one on the whole value stays on
// the whole, one on an element stays on that element.
TEST(ConvertTest, MarksAndRefinementsAreKept) {
  auto [v, err] = Convert(StringVal("3").Mark(kSensitive), Number);
  ASSERT_FALSE(err);
  EXPECT_TRUE(v.RawEquals(NumberIntVal(3).Mark(kSensitive)));
  // The tuple itself is unmarked and its one element is marked, so the mark must turn up on
  // element 0 and not on the list.
  auto [l, lerr] = Convert(TupleVal({StringVal("1").Mark(kSensitive)}), List(Number));
  ASSERT_FALSE(lerr);
  EXPECT_TRUE(l.Index(NumberIntVal(0)).RawEquals(NumberIntVal(1).Mark(kSensitive)));
  EXPECT_FALSE(l.IsMarked());
  // An unknown has no content to convert, so only its type changes, from string to number. The
  // not-null refinement and the mark must both survive that change.
  auto [u, uerr] = Convert(UnknownVal(String).Refine().NotNull().NewValue().Mark(kSensitive), Number);
  ASSERT_FALSE(uerr);
  EXPECT_TRUE(u.HasMark(kSensitive));
  EXPECT_TRUE(u.Range().DefinitelyNotNull());

  // Element marks stay on their elements, the collection's on the result.
  auto [t, terr] = Convert(ListVal({StringVal("1").Mark(kSensitive), StringVal("x")}).Mark(Mark("other")),
                           Tuple({Number, String}));
  ASSERT_FALSE(terr) << terr.Message();
  // Mark("other") is built a second time here, so the comparison counts on marks with equal text
  // being equal. The first element became the number 1 with its own mark, while "x" stayed a plain
  // string.
  EXPECT_TRUE(t.RawEquals(TupleVal({NumberIntVal(1).Mark(kSensitive), StringVal("x")}).Mark(Mark("other"))))
      << t.DebugString();
  auto [o, oerr] = Convert(MapVal({{"a", StringVal("2").Mark(kSensitive)}, {"b", StringVal("y")}}),
                           Object({{"a", Number}, {"b", String}}));
  ASSERT_FALSE(oerr) << oerr.Message();
  // The marked "2" becomes the number 2 and keeps its mark; neither b nor the object as a whole
  // picks that mark up.
  EXPECT_TRUE(o.RawEquals(ObjectVal({{"a", NumberIntVal(2).Mark(kSensitive)}, {"b", StringVal("y")}}))) << o.DebugString();
}

// GetConversionUnsafe is the wider of the two lookups: each row that GetConversion accepts is
// accepted by it as well. The rows it adds depend on the content. A string may hold "5", which
// becomes a number, or "x", which does not, so only the wider lookup offers string to number.
TEST(ConvertTest, SafeAndUnsafe) {
  struct Case {
    Type in, out;
    // Whether GetConversion and GetConversionUnsafe, in that order, are expected to find a
    // conversion.
    bool safe, unsafe;
  } cases[] = {
      {Number, String, true, true},
      {Bool, String, true, true},
      {String, Number, false, true},
      {String, Bool, false, true},
      {Number, Bool, false, false},
      {List(Number), List(String), true, true},
      {List(String), List(Number), false, true},
      {Tuple({Number, Bool}), List(String), true, true},
      {Object({{"a", String}}), Object({{"a", Number}}), false, true},
      {Object({{"a", String}}), Object({{"b", String}}), false, false},
      {DynamicPseudoType, Number, true, true},
      {Capsule("c", typeid(int)), String, false, false},
      {List(String), Tuple({String}), false, true},
      {Set(String), Tuple({String}), false, false},
      {Map(String), Object({{"a", Number}}), false, true},
      {Map(List(String)), Object({{"a", String}}), false, false},
  };
  for (const auto& c : cases) {
    // The cast to bool only asks whether a conversion is there; no conversion is run in this loop.
    EXPECT_EQ(static_cast<bool>(GetConversion(c.in, c.out)), c.safe) << c.in.DebugString() << " to " << c.out.DebugString();
    EXPECT_EQ(static_cast<bool>(GetConversionUnsafe(c.in, c.out)), c.unsafe)
        << c.in.DebugString() << " to " << c.out.DebugString();
  }
  // The same capsule type on both sides has a conversion, whereas the table's row from capsule to
  // string has none in either lookup. Convert must then fail with the message for the target type.
  Type cap = Capsule("c", typeid(int));
  EXPECT_TRUE(GetConversion(cap, cap));
  auto [v, err] = Convert(CapsuleVal(cap, std::make_shared<const int>(1)), String);
  EXPECT_EQ(err.Message(), "a string is required");
}

// Unification looks for one type that the inputs can all become. Bool and number meet in string.
// Objects with the same attribute names stay an object, while different names such as a and b lead
// to a map. Tuples of lengths 1 and 2 lead to a list. A list and a set do not meet, and an empty
// input has no result.
TEST(ConvertTest, Unify) {
  struct Case {
    std::vector<Type> in;
    const char* want;  // DebugString, or nullptr for none
    // One entry per input type, true where a conversion function is expected. For {String, Number}
    // the result is string, so only position 1 has one. It stays empty in rows without a result,
    // where the loop does not read it.
    std::vector<bool> converts;
  } cases[] = {
      {{String, Number}, "dynval.String", {false, true}},
      {{Number, Number}, "dynval.Number", {false, false}},
      {{Bool, Number}, "dynval.String", {true, true}},
      {{Number, EmptyObject}, nullptr, {}},
      {{Number, DynamicPseudoType}, "dynval.DynamicPseudoType", {false, false}},
      {{List(String), List(Number)}, "dynval.List(dynval.String)", {false, true}},
      {{Object({{"a", Number}}), Object({{"a", String}})}, "dynval.Object({{\"a\", dynval.String}})", {true, false}},
      {{Object({{"a", Number}}), Object({{"b", String}})}, "dynval.Map(dynval.String)", {true, true}},
      {{Tuple({Number}), Tuple({String, Number})}, "dynval.List(dynval.String)", {true, true}},
      {{Tuple({Number}), Tuple({String})}, "dynval.Tuple({dynval.String})", {true, false}},
      {{List(String), Set(String)}, nullptr, {}},
      {{List(String), Tuple({Number, Bool}), EmptyTuple}, "dynval.List(dynval.String)", {false, true, true}},
      {{Tuple({Number}), List(Number)}, "dynval.List(dynval.Number)", {true, false}},
      {{Set(Number), Tuple({String})}, "dynval.Set(dynval.String)", {true, true}},
      {{List(String), Tuple({List(String)})}, nullptr, {}},
      {{List(String), Set(String), Tuple({String})}, nullptr, {}},
      {{List(DynamicPseudoType), EmptyTuple}, "dynval.List(dynval.DynamicPseudoType)", {false, true}},
      {{Map(Number), Object({{"a", String}}), EmptyObject}, "dynval.Map(dynval.String)", {true, true, true}},
      {{Map(String), Tuple({String})}, nullptr, {}},
      {{List(String), Object({{"a", String}})}, nullptr, {}},
      {{}, nullptr, {}},
  };
  for (const auto& c : cases) {
    Unification u = UnifyUnsafe(c.in);
    // No common type shows as a nil type, not as an error, and then there are no conversions to
    // compare.
    if (!c.want) {
      EXPECT_TRUE(u.type.IsNil()) << u.type.DebugString();
      continue;
    }
    EXPECT_EQ(u.type.DebugString(), c.want);
    // A wrong size must stop the test here, since the next loop indexes conversions by input
    // position.
    ASSERT_EQ(u.conversions.size(), c.in.size());
    for (size_t i = 0; i < c.in.size(); ++i) EXPECT_EQ(static_cast<bool>(u.conversions[i]), c.converts[i]) << c.want << i;
  }
  // The table only checks that conversions exist; from here on two of them are run. Position 1 is
  // the number input, so 12 must come back as the string "12".
  Unification u = UnifyUnsafe({String, Number});
  auto [v, err] = u.conversions[1](NumberIntVal(12));
  ASSERT_FALSE(err);
  EXPECT_TRUE(v.RawEquals(StringVal("12")));

  // The tuple gives way to the list of strings, and its conversion works on each element: 1
  // becomes "1" and True becomes "true".
  Unification mixed = UnifyUnsafe({List(String), Tuple({Number, Bool})});
  auto [l, lerr] = mixed.conversions[1](TupleVal({NumberIntVal(1), True}));
  ASSERT_FALSE(lerr) << lerr.Message();
  EXPECT_TRUE(l.RawEquals(ListVal({StringVal("1"), StringVal("true")}))) << l.DebugString();
}

// Deep values and types take work in proportion to their size: before, a
// 2,000-deep conversion took gigabytes and the unification minutes. The
// walks recurse once per level, and sanitized frames are large, hence the
// stack of its own.
void ConvertDeep() {
  constexpr int kDepth = 2000;
  Value v = StringVal("7");
  Type lists = Number, strings = String, optional = Number;
  Value obj = NumberIntVal(1);
  // Each turn wraps everything once. After 2,000 turns v is a one-element tuple nested 2,000 deep
  // around "7", lists and strings are list types of the same depth, and obj is a chain of next
  // attributes that ends in the number 1.
  for (int i = 0; i < kDepth; ++i) {
    v = TupleVal({v});
    lists = List(lists);
    strings = List(strings);
    obj = ObjectVal({{"next", obj}});
    // The attribute extra is optional and obj never sets it, so the conversion has to fill in a
    // null at each level.
    optional = ObjectWithOptionalAttrs({{"next", optional}, {"extra", String}}, {"extra"});
  }
  auto [out, err] = Convert(v, lists);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(out.Type().Equals(lists));
  Value inner = out;
  // Goes down through element 0 once per level. After kDepth steps only the innermost value is
  // left, which must have turned from "7" into 7.
  for (int i = 0; i < kDepth; ++i) inner = inner.Index(NumberIntVal(0));
  EXPECT_TRUE(inner.RawEquals(NumberIntVal(7)));

  auto [filled, ferr] = Convert(obj, optional);
  ASSERT_FALSE(ferr) << ferr.Message();
  // The type of a value carries no optional markers, so the wanted type has to lose them at every
  // level before the two can be equal.
  EXPECT_TRUE(filled.Type().Equals(optional.WithoutOptionalAttributesDeep()));
  EXPECT_TRUE(filled.GetAttr("extra").IsNull());

  // The three inputs meet in the list of strings: the tuple already ends in a string, and the
  // number lists can become string lists of the same depth.
  Unification u = UnifyUnsafe({v.Type(), lists, strings});
  ASSERT_FALSE(u.type.IsNil());
  EXPECT_TRUE(u.type.Equals(strings));
  ASSERT_EQ(u.conversions.size(), 3u);
  // Position 0 belongs to the tuple type, so its conversion is the one that fits v.
  auto [s, serr] = u.conversions[0](v);
  ASSERT_FALSE(serr) << serr.Message();
  EXPECT_TRUE(s.Type().Equals(strings));
}

// The stack is 1 << 29 bytes, which is 512 MiB. ConvertDeep returns void because the ASSERT macros
// of GoogleTest need that; a failed one leaves only that function.
TEST(ConvertTest, DeepValuesAndTypes) { ASSERT_FALSE(base::RunWithStackSize(size_t{1} << 29, ConvertDeep)); }

}  // namespace
}  // namespace dynval
