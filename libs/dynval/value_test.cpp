/*
 * Pins down the observable behaviour of Value: construction, iteration order, marks, refinements,
 * the two kinds of equality, indexing, arithmetic, debug text and misuse. Values are built by
 * factory functions, passed through one operation and then checked, often by their DebugString,
 * which shows type, marks and refinements at once. Larger topics use tables of cases, so a new
 * rule is usually one more row. Expected failures come in two forms: errors returned beside a
 * result, tested with base::Is or the message, and misuse that ends the process, tested at the end
 * in a death test.
 */
#include "libs/dynval/value.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>

namespace dynval {
namespace {

// These two marks are shared by the tests below. Where both appear in a text, "other" comes before
// "sensitive" whatever the order in which they were added, so renaming either one can change
// expected strings.
const Mark kSensitive("sensitive");
const Mark kOther("other");

// Goes through decimal text, so a test can write numbers such as "1.0" or "0.5" without passing
// through a double first.
Value Num(std::string_view s) { return MustParseNumberVal(s); }

// Equals without an error; the tests below compare values that can be compared.
Value Eq(const Value& a, const Value& b) {
  // A failed expectation is reported but does not stop the helper, so r is returned even beside an
  // error and the calling test goes on.
  auto [r, err] = a.Equals(b);
  EXPECT_FALSE(err) << err.Message();
  return r;
}

// Renders a whole walk as key and element texts, so that one comparison covers order, keys and
// contents. The iterator starts before the first element: Next must return true before Element is
// read, which also makes an empty collection give an empty result.
std::vector<std::pair<std::string, std::string>> Walk(const Value& v) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto it = v.Elements(); it.Next();) {
    auto [k, e] = it.Element();
    out.emplace_back(k.DebugString(), e.DebugString());
  }
  return out;
}

TEST(ValueTest, StringsAreNormalised) {
  // The first text is "e" followed by the combining acute accent, two code points; the second is
  // the single code point U+00E9. Both must end up stored as the second form, which is why
  // AsString gives back something other than the bytes passed in.
  Value decomposed = StringVal("e\u0301");
  Value composed = StringVal("\u00e9");
  EXPECT_EQ(decomposed.AsString(), "\u00e9");
  EXPECT_TRUE(decomposed.RawEquals(composed));
  EXPECT_TRUE(Eq(decomposed, composed).True());
  // Keys too: a map built with a decomposed key is indexed by the composed one.
  Value m = MapVal({{"caf" "e\u0301", NumberIntVal(1)}});
  EXPECT_TRUE(m.HasKey("caf\u00e9"));
  // HasIndex takes a Value as its key and answers with a Value, so its answer is read through
  // True, whereas HasKey takes the bare text.
  EXPECT_TRUE(m.HasIndex(StringVal("caf\u00e9")).True());
  // Invalid bytes are kept: nothing of the text is lost.
  EXPECT_EQ(StringVal("a\xff").AsString(), "a\xff");
}

TEST(ValueTest, NumberTextsAtTheirPrecision) {
  // The same sum is done twice, with operands that differ only in origin. Parsed decimals give
  // exactly "0.3", while operands made from doubles give the familiar double result with its
  // trailing 4. A change that treats both origins alike breaks one of the two expectations.
  auto [sum, err] = Num("0.1").Add(Num("0.2"));
  ASSERT_FALSE(err);
  EXPECT_EQ(sum.AsBigFloat().Text(), "0.3");
  auto [dsum, derr] = NumberFloatVal(0.1).Add(NumberFloatVal(0.2));
  ASSERT_FALSE(derr);
  EXPECT_EQ(dsum.AsBigFloat().Text(), "0.30000000000000004");
  EXPECT_EQ(NumberFloatVal(0.1).AsBigFloat().Text(), "0.1");
  EXPECT_EQ(NumberIntVal(-42).AsBigFloat().Text(), "-42");
  EXPECT_TRUE(Eq(NumberIntVal(3), NumberFloatVal(3.0)).True());
  // An exponent this large is reported as a range error through the returned pair; it does not end
  // the process.
  auto [bad, perr] = ParseNumberVal("1e999999999");
  EXPECT_TRUE(base::Is(perr, ErrNumberRange));
  EXPECT_TRUE(NumberIntVal(4).IsWholeNumber());
  EXPECT_FALSE(Num("4.5").IsWholeNumber());
  EXPECT_EQ(Num("-4.5").NumberSign(), -1);
  EXPECT_EQ(Num("12").AsInt64(), 12);
}

TEST(ValueTest, IterationOrder) {
  Value list = ListVal({StringVal("b"), StringVal("a"), StringVal("c")});
  EXPECT_EQ(Walk(list), (std::vector<std::pair<std::string, std::string>>{
                            {"dynval.NumberIntVal(0)", "dynval.StringVal(\"b\")"},
                            {"dynval.NumberIntVal(1)", "dynval.StringVal(\"a\")"},
                            {"dynval.NumberIntVal(2)", "dynval.StringVal(\"c\")"}}));
  // Byte order: upper case before lower case, "a" before "a0", "Z" before "ä".
  std::vector<std::pair<std::string, Value>> entries = {
      {"b", NumberIntVal(1)}, {"a0", NumberIntVal(2)}, {"\u00e4", NumberIntVal(3)},
      {"a", NumberIntVal(4)}, {"Z", NumberIntVal(5)}};
  // Keys compare by their UTF-8 bytes: "Z" is 0x5A and "a" is 0x61, a text comes before its own
  // extensions, and "ä" starts with 0xC3, above every ASCII letter. No locale is involved.
  std::vector<std::string> want = {"dynval.StringVal(\"Z\")", "dynval.StringVal(\"a\")", "dynval.StringVal(\"a0\")",
                                   "dynval.StringVal(\"b\")", "dynval.StringVal(\"\u00e4\")"};
  // Maps and objects must walk in the same order. The entries all hold numbers because a map needs
  // a single element type, while an object would take a mixture.
  for (const Value& v : {MapVal(entries), ObjectVal(entries)}) {
    std::vector<std::string> keys;
    for (const auto& [k, e] : Walk(v)) keys.push_back(k);
    EXPECT_EQ(keys, want) << v.DebugString();
  }
  Value tuple = TupleVal({True, NumberIntVal(7)});
  EXPECT_EQ(Walk(tuple).back(), (std::pair<std::string, std::string>{"dynval.NumberIntVal(1)", "dynval.NumberIntVal(7)"}));
  EXPECT_TRUE(Walk(ListValEmpty(String)).empty());
  EXPECT_TRUE(Walk(EmptyObjectVal).empty());
}

TEST(ValueTest, SetOrderIsFixed) {
  // Nine words with "apple" twice, so each set must end up with eight elements.
  std::vector<std::string> words = {"pear", "Apple", "apple", "", "\u00e9clair", "banana", "apple", "10", "9"};
  // Byte order again, so "10" stands before "9" because the character 1 is below 9, and the empty
  // text comes first. Numeric order applies only to number elements, as checked further down.
  std::vector<std::string> want = {"", "10", "9", "Apple", "apple", "banana", "pear", "\u00e9clair"};
  // The fixed seed makes a failure repeatable. Each run shuffles what the previous run left, so
  // the set is built from a series of input orders and must still iterate the same way.
  std::mt19937 rng(1);
  for (int run = 0; run < 5; ++run) {
    std::shuffle(words.begin(), words.end(), rng);
    std::vector<Value> elems;
    for (const auto& w : words) elems.push_back(StringVal(w));
    Value set = SetVal(elems);
    std::vector<std::string> got;
    for (auto it = set.Elements(); it.Next();) got.push_back(it.Element().second.AsString());
    EXPECT_EQ(got, want);
    EXPECT_EQ(set.LengthInt(), 8);
  }
  // Other element kinds: numbers by value, false before true, nulls first and unknowns last.
  Value nums = SetVal({NumberIntVal(10), Num("-1.5"), NullVal(Number), UnknownVal(Number), NumberIntVal(9), NumberIntVal(10)});
  // Six elements go in and five come out: 10 was given twice and is kept once. The null and the
  // unknown remain as elements of their own at either end.
  EXPECT_EQ(nums.DebugString(),
            "dynval.SetVal({dynval.NullVal(dynval.Number), dynval.MustParseNumberVal(\"-1.5\"), dynval.NumberIntVal(9), "
            "dynval.NumberIntVal(10), dynval.UnknownVal(dynval.Number)})");
  EXPECT_EQ(SetVal({True, False}).DebugString(), "dynval.SetVal({dynval.False, dynval.True})");
  Value lists = SetVal({ListVal({NumberIntVal(2)}), ListVal({NumberIntVal(1), NumberIntVal(5)}), ListVal({NumberIntVal(1)})});
  // Lists compare element by element and a shorter list precedes one that extends it: [1] before
  // [1, 5], and both before [2], since 1 is less than 2 at the first position.
  EXPECT_EQ(lists.DebugString(),
            "dynval.SetVal({dynval.ListVal({dynval.NumberIntVal(1)}), dynval.ListVal({dynval.NumberIntVal(1), "
            "dynval.NumberIntVal(5)}), dynval.ListVal({dynval.NumberIntVal(2)})})");
}

TEST(ValueTest, SetElementMarksMoveToTheSet) {
  Value set = SetVal({StringVal("a").Mark(kSensitive), StringVal("b")});
  EXPECT_TRUE(set.HasMark(kSensitive));
  auto [plain, marks] = set.Unmark();
  // Unmark takes marks off the outer value only, so finding nothing marked inside afterwards
  // proves that the element's mark was moved to the set and not merely copied there.
  EXPECT_FALSE(plain.ContainsMarked());
  // A set with unknown elements has an unknown length within what it can be.
  Value partial = SetVal({StringVal("a"), UnknownVal(String), UnknownVal(String)});
  // The two unknowns are kept as separate elements because they may turn out different. If both
  // become "a" the set has one element, and if all three differ it has three, hence the bounds 1
  // and 3.
  Value len = partial.Length();
  EXPECT_FALSE(len.IsKnown());
  EXPECT_EQ(len.Range().NumberLowerBound()->value.AsInt64(), 1);
  EXPECT_EQ(len.Range().NumberUpperBound()->value.AsInt64(), 3);
}

TEST(ValueTest, NullUnknownAndNil) {
  // A null counts as known, and wholly known too. A container with an unknown somewhere inside is
  // itself known but not wholly known, at whatever depth the unknown sits. The marked row shows
  // that these questions may be asked without unmarking first, unlike AsString.
  struct Case {
    Value v;
    bool null, known, wholly;
    const char* type;
  } cases[] = {
      {NullVal(String), true, true, true, "dynval.String"},
      {NullVal(String).Mark(kSensitive), true, true, true, "dynval.String"},
      {UnknownVal(Number), false, false, false, "dynval.Number"},
      {DynamicVal, false, false, false, "dynval.DynamicPseudoType"},
      {ListVal({UnknownVal(String)}), false, true, false, "dynval.List(dynval.String)"},
      {ObjectVal({{"a", TupleVal({DynamicVal})}}), false, true, false,
       "dynval.Object({{\"a\", dynval.Tuple({dynval.DynamicPseudoType})}})"},
      {NilVal, false, true, true, "dynval.NilType"},
      {EmptyTupleVal, false, true, true, "dynval.EmptyTuple"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.IsNull(), c.null) << c.v.DebugString();
    EXPECT_EQ(c.v.IsKnown(), c.known) << c.v.DebugString();
    EXPECT_EQ(c.v.IsWhollyKnown(), c.wholly) << c.v.DebugString();
    EXPECT_EQ(c.v.Type().DebugString(), c.type);
  }
  // NilVal is what a default-constructed Value holds, with a type of its own. It is not a null,
  // not even a null of the dynamic type.
  EXPECT_FALSE(NilVal.RawEquals(NullVal(DynamicPseudoType)));
  EXPECT_TRUE(NilVal.RawEquals(Value()));
  EXPECT_TRUE(NilVal.Type() == NilType);
}

TEST(ValueTest, Refinements) {
  Value u = UnknownVal(Number)
                .Refine()
                .NotNull()
                .NumberRangeLowerBound(NumberIntVal(1), true)
                .NumberRangeUpperBound(NumberIntVal(5), false)
                .NewValue();
  ValueRange r = u.Range();
  EXPECT_TRUE(r.DefinitelyNotNull());
  EXPECT_FALSE(r.CouldBeNull());
  // The bounds may be absent, so their presence is asserted before they are dereferenced below; a
  // plain expectation would go on and read an empty one.
  ASSERT_TRUE(r.NumberLowerBound());
  ASSERT_TRUE(r.NumberUpperBound());
  EXPECT_EQ(r.NumberLowerBound()->value.AsInt64(), 1);
  EXPECT_TRUE(r.NumberLowerBound()->inclusive);
  EXPECT_EQ(r.NumberUpperBound()->value.AsInt64(), 5);
  EXPECT_FALSE(r.NumberUpperBound()->inclusive);
  EXPECT_EQ(u.DebugString(),
            "dynval.UnknownVal(dynval.Number).Refine().NotNull().NumberRangeLowerBound(dynval.NumberIntVal(1), true)."
            "NumberRangeUpperBound(dynval.NumberIntVal(5), false).NewValue()");
  // Tighter bounds win; looser ones are ignored; equal ones keep the exclusive side.
  Value t = u.Refine()
                .NumberRangeLowerBound(NumberIntVal(0), true)
                .NumberRangeLowerBound(NumberIntVal(2), false)
                .NumberRangeUpperBound(NumberIntVal(5), true)
                .NewValue();
  // Starting from 1 up to but excluding 5, the lower bound 0 is looser and dropped, and "above 2"
  // is tighter and taken. The inclusive upper bound 5 has the same number as the exclusive one and
  // does not loosen it. What is left is above 2 and below 5.
  EXPECT_EQ(t.Range().NumberLowerBound()->value.AsInt64(), 2);
  EXPECT_FALSE(t.Range().NumberLowerBound()->inclusive);
  EXPECT_FALSE(t.Range().NumberUpperBound()->inclusive);
  // Marks survive refining.
  Value m = UnknownVal(Number).Mark(kSensitive).Refine().NotNull().NewValue();
  EXPECT_TRUE(m.HasMark(kSensitive));
  EXPECT_TRUE(m.Range().DefinitelyNotNull());
  // The dynamic unknown is not refined.
  EXPECT_TRUE(DynamicVal.Refine().NotNull().NewValue().RawEquals(DynamicVal));
  // Known values have exact ranges and are given back unchanged.
  Value five = NumberIntVal(5);
  // The refinement is only checked against a known value: 5 satisfies an inclusive upper bound of
  // 5, so the builder hands the number back. A known value outside the bound ends the process, as
  // the death test shows with 7.
  EXPECT_TRUE(five.Refine().NotNull().NumberRangeUpperBound(NumberIntVal(5), true).NewValue().RawEquals(five));
  EXPECT_EQ(five.Range().NumberLowerBound()->value.AsInt64(), 5);
  EXPECT_TRUE(five.Range().NumberUpperBound()->inclusive);
  EXPECT_TRUE(NullVal(Number).Range().CouldBeNull());
  EXPECT_TRUE(UnknownVal(Number).Range().CouldBeNull());
  EXPECT_FALSE(UnknownVal(Number).Range().NumberLowerBound());
  EXPECT_EQ(ListVal({True, False}).Range().LengthUpperBound(), 2);
}

TEST(ValueTest, StringPrefixRefinement) {
  // The last character cluster of a given prefix is dropped, because the text that follows might
  // still join it. If "abc" goes on with a combining acute accent, normalisation turns the c into
  // another character, so only "ab" is certain. A prefix of one cluster therefore says nothing.
  struct Case {
    const char* prefix;
    const char* want;
  } cases[] = {
      {"abc", "ab"},
      {"", ""},
      {"a", ""},
      {"cafe\u0301", "caf"},             // normalised to "café", then the é goes
      {"x\U0001F469\u200D\U0001F4BB", "x"},  // one emoji sequence is one cluster
      {"\u00e9t\u00e9", "\u00e9t"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UnknownVal(String).Refine().StringPrefix(c.prefix).NewValue().Range().StringPrefix(), c.want) << c.prefix;
  }
  // A longer consistent prefix replaces a shorter one; a shorter one is ignored.
  Value v = UnknownVal(String).Refine().StringPrefix("abc").StringPrefix("abcdef").StringPrefix("a").NewValue();
  // The three calls contribute "ab", "abcde" and the empty text once their last clusters are gone,
  // and the longest one stays.
  EXPECT_EQ(v.Range().StringPrefix(), "abcde");
  // A known string is complete, so nothing can join its last character and the whole text serves
  // as the prefix.
  EXPECT_EQ(StringVal("hello").Range().StringPrefix(), "hello");
}

TEST(ValueTest, LengthOfUnknownCollections) {
  Value u = UnknownVal(List(String)).Refine().CollectionLengthLowerBound(2).CollectionLengthUpperBound(4).NewValue();
  Value len = u.Length();
  EXPECT_FALSE(len.IsKnown());
  EXPECT_EQ(len.Type(), Number);
  ValueRange r = len.Range();
  // The length is known not to be null even though the list itself was never refined as not null.
  // Its length limits reappear as inclusive number bounds on the result.
  EXPECT_TRUE(r.DefinitelyNotNull());
  EXPECT_EQ(r.NumberLowerBound()->value.AsInt64(), 2);
  EXPECT_TRUE(r.NumberLowerBound()->inclusive);
  EXPECT_EQ(r.NumberUpperBound()->value.AsInt64(), 4);
  EXPECT_TRUE(r.NumberUpperBound()->inclusive);
  // Without bounds: not null and at least 0, no upper bound.
  Value plain = UnknownVal(Map(Bool)).Length();
  EXPECT_EQ(plain.Range().NumberLowerBound()->value.AsInt64(), 0);
  EXPECT_FALSE(plain.Range().NumberUpperBound());
  // Known lengths, marked ones, and the length of an unknown tuple (fixed by its type).
  EXPECT_TRUE(ListVal({True}).Mark(kSensitive).Length().RawEquals(NumberIntVal(1).Mark(kSensitive)));
  EXPECT_TRUE(UnknownVal(Tuple({String, String})).Length().RawEquals(NumberIntVal(2)));
  EXPECT_EQ(u.Range().LengthLowerBound(), 2);
  EXPECT_EQ(u.Range().LengthUpperBound(), 4);
}

TEST(ValueTest, Equals) {
  Value unknown = UnknownVal(String);
  Value not_null = UnknownVal(String).Refine().NotNull().NewValue();
  // Equality has three outcomes. One certain difference settles it: ["a", unknown] against ["z",
  // "b"] is false, while against ["a", "b"] it stays unknown. A null against an unknown is also
  // undecided, unless the unknown is refined as not null. Different types such as "1" and 1
  // compare as false without an error, and two nulls are equal even if one has the dynamic type.
  struct Case {
    Value a, b;
    const char* want;  // "true", "false" or "unknown"
  } cases[] = {
      {unknown, StringVal("x"), "unknown"},
      {StringVal("x"), unknown, "unknown"},
      {DynamicVal, NumberIntVal(1), "unknown"},
      {NullVal(DynamicPseudoType), NullVal(String), "true"},
      {NullVal(String), StringVal("x"), "false"},
      {NullVal(String), unknown, "unknown"},
      {NullVal(String), not_null, "false"},
      {StringVal("1"), NumberIntVal(1), "false"},
      {NumberIntVal(1), Num("1.0"), "true"},
      {ListVal({StringVal("a"), unknown}), ListVal({StringVal("a"), StringVal("b")}), "unknown"},
      {ListVal({StringVal("a"), unknown}), ListVal({StringVal("z"), StringVal("b")}), "false"},
      {ListVal({StringVal("a")}), ListVal({StringVal("a"), StringVal("b")}), "false"},
      {ObjectVal({{"a", True}}), ObjectVal({{"a", True}}), "true"},
      {ObjectVal({{"a", True}}), ObjectVal({{"b", True}}), "false"},
      {MapVal({{"k", NumberIntVal(1)}}), MapVal({{"k", NumberIntVal(2)}}), "false"},
      {SetVal({NumberIntVal(1), NumberIntVal(2)}), SetVal({NumberIntVal(2), NumberIntVal(1)}), "true"},
      {TupleVal({NullVal(String)}), TupleVal({NullVal(String)}), "true"},
  };
  for (const auto& c : cases) {
    Value r = Eq(c.a, c.b);
    EXPECT_EQ(r.Type(), Bool);
    // Whether the result is known is asked first, so True is read only from a known Bool.
    std::string got = !r.IsKnown() ? "unknown" : r.True() ? "true" : "false";
    EXPECT_EQ(got, c.want) << c.a.DebugString() << " == " << c.b.DebugString();
  }
  // Marks of both sides, also those inside, reach the result.
  Value r = Eq(ListVal({StringVal("a").Mark(kOther)}), ListVal({StringVal("a")}).Mark(kSensitive));
  EXPECT_TRUE(r.HasMark(kSensitive));
  EXPECT_TRUE(r.HasMark(kOther));
  // Capsules have no equality.
  Type cap = Capsule("thing", typeid(int));
  Value c = CapsuleVal(cap, std::make_shared<const int>(1));
  // Even a capsule compared with itself gives an error, and the message has to name the capsule
  // type so that the caller can tell which one was meant.
  auto [res, err] = c.Equals(c);
  EXPECT_TRUE(err);
  EXPECT_NE(err.Message().find("thing"), std::string::npos);
}

TEST(ValueTest, RawEquals) {
  // Raw equality asks whether two values are the same in every respect and answers with a plain
  // bool. Type, marks at any depth and refinements all count, so two bare unknown strings are
  // equal here although Equals leaves them undecided. Numbers still compare by value, so 2 from an
  // integer equals 2.0 from a double.
  struct Case {
    Value a, b;
    bool equal;
  } cases[] = {
      {StringVal("a"), StringVal("a"), true},
      {StringVal("a"), StringVal("a").Mark(kSensitive), false},
      {StringVal("a").Mark(kSensitive), StringVal("a").Mark(kSensitive), true},
      {UnknownVal(String), UnknownVal(String), true},
      {UnknownVal(String), UnknownVal(String).Refine().NotNull().NewValue(), false},
      {UnknownVal(String), NullVal(String), false},
      {NullVal(String), NullVal(Number), false},
      {ListVal({StringVal("a").Mark(kSensitive)}), ListVal({StringVal("a")}), false},
      {NumberIntVal(2), NumberFloatVal(2.0), true},
      {ListValEmpty(String), ListValEmpty(Number), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.a.RawEquals(c.b), c.equal) << c.a.DebugString() << " vs " << c.b.DebugString();
}

TEST(ValueTest, MarksTravelThroughAccess) {
  Value list = ListVal({StringVal("x"), StringVal("y").Mark(kOther)}).Mark(kSensitive);
  Value key = NumberIntVal(1).Mark(Mark("key"));
  // The element carries the marks of the list, of the key and its own, since each of them had a
  // part in the result. They must come off before AsString, which refuses a marked value.
  Value e = list.Index(key);
  EXPECT_TRUE(e.HasMark(kSensitive));
  EXPECT_TRUE(e.HasMark(Mark("key")));
  EXPECT_TRUE(e.HasMark(kOther));
  EXPECT_EQ(e.Unmark().first.AsString(), "y");
  Value has = list.HasIndex(key);
  EXPECT_TRUE(has.HasMark(kSensitive) && has.HasMark(Mark("key")));
  EXPECT_TRUE(has.Unmark().first.True());

  Value obj = ObjectVal({{"a", StringVal("v")}}).Mark(kSensitive);
  EXPECT_TRUE(obj.GetAttr("a").RawEquals(StringVal("v").Mark(kSensitive)));
  auto [deep, marks] = ObjectVal({{"a", list}}).UnmarkDeep();
  EXPECT_FALSE(deep.ContainsMarked());
  // UnmarkDeep collects from every level: "sensitive" sits on the nested list and "other" on an
  // element inside it.
  EXPECT_EQ(marks.String(), "[other sensitive]");
  Value both = StringVal("s").WithMarks({MarkSet{kSensitive}, MarkSet{kOther, kSensitive}});
  EXPECT_EQ(both.Marks().size(), 2u);
  EXPECT_TRUE(both.IsMarked());
  EXPECT_FALSE(StringVal("s").IsMarked());
}

TEST(ValueTest, IndexAndGetAttrOfUnknowns) {
  // Indexing an unknown still gives the type when it can be told. A list has one element type
  // whatever the key, but a tuple with an unknown key could yield any of its positions, so the
  // result is fully dynamic. A known key into an unknown tuple picks the type at that position.
  struct Case {
    Value coll, key;
    const char* want;
  } cases[] = {
      {UnknownVal(List(String)), NumberIntVal(3), "dynval.UnknownVal(dynval.String)"},
      {ListVal({True}), UnknownVal(Number), "dynval.UnknownVal(dynval.Bool)"},
      {UnknownVal(Tuple({String, Number})), NumberIntVal(1), "dynval.UnknownVal(dynval.Number)"},
      {TupleVal({True}), UnknownVal(Number), "dynval.DynamicVal"},
      {UnknownVal(Map(Number)), StringVal("k"), "dynval.UnknownVal(dynval.Number)"},
      {DynamicVal.Mark(kSensitive), StringVal("k"), "dynval.DynamicVal.Mark(\"sensitive\")"},
      {MapVal({{"k", NumberIntVal(1)}}), StringVal("k"), "dynval.NumberIntVal(1)"},
      {TupleVal({True, StringVal("s")}), Num("1.0"), "dynval.StringVal(\"s\")"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.coll.Index(c.key).DebugString(), c.want) << c.coll.DebugString();
  EXPECT_EQ(UnknownVal(Object({{"a", Bool}})).GetAttr("a").DebugString(), "dynval.UnknownVal(dynval.Bool)");

  // Keys that cannot fit, such as a fraction, a negative number or a text for a list, answer False
  // instead of ending the process as Index may. Limits can decide the question too: with at most 2
  // elements the last possible index is 1, so index 2 is False. Index 0 of an unlimited unknown
  // list stays open, yet for an unknown one-element tuple it is True because the type fixes the
  // length.
  struct HasCase {
    Value coll, key;
    const char* want;
  } has[] = {
      {ListVal({True, True}), NumberIntVal(1), "dynval.True"},
      {ListVal({True, True}), NumberIntVal(2), "dynval.False"},
      {ListVal({True, True}), Num("0.5"), "dynval.False"},
      {ListVal({True, True}), NumberIntVal(-1), "dynval.False"},
      {ListVal({True, True}), StringVal("0"), "dynval.False"},
      {ListVal({True, True}), UnknownVal(Number), "dynval.UnknownVal(dynval.Bool)"},
      {UnknownVal(List(Bool)), NumberIntVal(0), "dynval.UnknownVal(dynval.Bool)"},
      {UnknownVal(List(Bool)).Refine().CollectionLengthUpperBound(2).NewValue(), NumberIntVal(2), "dynval.False"},
      {UnknownVal(Tuple({Bool})), NumberIntVal(0), "dynval.True"},
      {MapVal({{"a", True}}), StringVal("b"), "dynval.False"},
      {UnknownVal(Map(Bool)), StringVal("b"), "dynval.UnknownVal(dynval.Bool)"},
      {SetVal({StringVal("a")}), StringVal("a"), "dynval.True"},
      {DynamicVal, NumberIntVal(0), "dynval.UnknownVal(dynval.Bool)"},
  };
  for (const auto& c : has) EXPECT_EQ(c.coll.HasIndex(c.key).DebugString(), c.want) << c.coll.DebugString();
}

TEST(ValueTest, Arithmetic) {
  auto [q, err] = NumberIntVal(1).Divide(NumberIntVal(0));
  EXPECT_TRUE(base::Is(err, ErrDivisionByZero));
  EXPECT_EQ(err.Message(), "can't divide by zero");
  auto [m, merr] = NumberIntVal(1).Modulo(NumberIntVal(0));
  EXPECT_TRUE(base::Is(merr, ErrModuloByZero));
  auto [u, uerr] = NumberIntVal(1).Add(UnknownVal(Number));
  ASSERT_FALSE(uerr);
  // Raw equality with a bare unknown also checks that the sum carries no refinement; adding one to
  // the result of Add would fail here.
  EXPECT_TRUE(u.RawEquals(UnknownVal(Number)));
  auto [s, serr] = NumberIntVal(1).Mark(kSensitive).Multiply(NumberIntVal(3));
  ASSERT_FALSE(serr);
  EXPECT_TRUE(s.RawEquals(NumberIntVal(3).Mark(kSensitive)));
  EXPECT_TRUE(NumberIntVal(2).Negate().RawEquals(NumberIntVal(-2)));
  EXPECT_TRUE(NumberIntVal(2).LessThan(NumberIntVal(3)).True());
  EXPECT_FALSE(NumberIntVal(3).GreaterThan(NumberIntVal(3)).True());
  EXPECT_TRUE(NumberIntVal(3).GreaterThanOrEqualTo(NumberIntVal(3)).True());
  EXPECT_TRUE(NumberIntVal(3).LessThanOrEqualTo(UnknownVal(Number)).RawEquals(UnknownVal(Bool)));
}

TEST(ValueTest, DebugTexts) {
  // The third slot of CapsuleOps supplies the debug text. It receives an untyped pointer, and the
  // cast is right only because the payloads made for this type below are std::string, matching the
  // typeid.
  Type cap = Capsule("thing", typeid(std::string), CapsuleOps{{}, {}, [](const void* p) {
    return "thing(" + *static_cast<const std::string*>(p) + ")";
  }, {}});
  // The texts read as C++ expressions that would build the value, with strings escaped. Empty
  // collections name their element type, as no element is there to show it. Object attributes
  // appear sorted by key, not in the order given, and a fraction is printed through the parsing
  // function where a whole number uses NumberIntVal.
  struct Case {
    Value v;
    const char* want;
  } cases[] = {
      {StringVal("a\"b"), "dynval.StringVal(\"a\\\"b\")"},
      {Num("0.5"), "dynval.MustParseNumberVal(\"0.5\")"},
      {True, "dynval.True"},
      {NullVal(List(String)), "dynval.NullVal(dynval.List(dynval.String))"},
      {ListValEmpty(Number), "dynval.ListValEmpty(dynval.Number)"},
      {MapValEmpty(Number), "dynval.MapValEmpty(dynval.Number)"},
      {SetValEmpty(Bool), "dynval.SetValEmpty(dynval.Bool)"},
      {EmptyObjectVal, "dynval.EmptyObjectVal"},
      {EmptyTupleVal, "dynval.EmptyTupleVal"},
      {ObjectVal({{"b", True}, {"a", NumberIntVal(1)}}),
       "dynval.ObjectVal({{\"a\", dynval.NumberIntVal(1)}, {\"b\", dynval.True}})"},
      {MapVal({{"k", True}}), "dynval.MapVal({{\"k\", dynval.True}})"},
      {TupleVal({True, StringVal("x")}), "dynval.TupleVal({dynval.True, dynval.StringVal(\"x\")})"},
      {StringVal("x").Mark(kSensitive).Mark(kOther), "dynval.StringVal(\"x\").Mark(\"other\").Mark(\"sensitive\")"},
      {CapsuleVal(cap, std::make_shared<const std::string>("p")), "thing(p)"},
      {UnknownVal(List(String)).Refine().CollectionLengthLowerBound(1).NewValue(),
       "dynval.UnknownVal(dynval.List(dynval.String)).Refine().CollectionLengthLowerBound(1).NewValue()"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.v.DebugString(), c.want);
}

TEST(ValueTest, Capsules) {
  // The fourth slot supplies equality for raw comparison, so a and b, two separate allocations
  // with the same text, count as equal.
  Type cap = Capsule("thing", typeid(std::string), CapsuleOps{{}, {}, {}, [](const void* a, const void* b) {
    return *static_cast<const std::string*>(a) == *static_cast<const std::string*>(b);
  }});
  Value a = CapsuleVal(cap, std::make_shared<const std::string>("x"));
  Value b = CapsuleVal(cap, std::make_shared<const std::string>("x"));
  EXPECT_EQ(a.CapsuleAs<std::string>(), "x");
  EXPECT_TRUE(a.RawEquals(b));
  Type plain = Capsule("plain", typeid(int));
  auto p = std::make_shared<const int>(1);
  // Without an equality function the payload's address decides: the same pointer is equal, while
  // two allocations both holding 1 are not.
  EXPECT_TRUE(CapsuleVal(plain, p).RawEquals(CapsuleVal(plain, p)));
  EXPECT_FALSE(CapsuleVal(plain, p).RawEquals(CapsuleVal(plain, std::make_shared<const int>(1))));
  // Raw equality keeps equal capsules apart from other ones in a set.
  EXPECT_EQ(SetVal({a, b, CapsuleVal(cap, std::make_shared<const std::string>("y"))}).LengthInt(), 2);
}

TEST(ValueTest, ObjectsKeepTheLaterOfEqualKeys) {
  // The two spellings become the same key only after normalisation, so duplicates have to be
  // looked for after it. The second entry wins, giving one attribute with the value 2.
  Value o = ObjectVal({{"\u00e9", NumberIntVal(1)}, {"e\u0301", NumberIntVal(2)}});
  EXPECT_EQ(o.LengthInt(), 1);
  EXPECT_TRUE(o.GetAttr("\u00e9").RawEquals(NumberIntVal(2)));
}

TEST(ValueTest, SharedAcrossThreads) {
  std::vector<Value> elems;
  for (int i = 0; i < 1000; ++i) elems.push_back(StringVal("s" + std::to_string(i)));
  Value list = ListVal(elems).Mark(kSensitive);
  std::vector<std::thread> threads;
  // Sized before the threads start, so each thread adds to its own element and the vector never
  // reallocates beneath them. That is why the counting needs no lock.
  std::vector<int64_t> counts(4);
  for (int t = 0; t < 4; ++t) {
    // The loop variable is captured by value, since it changes while threads are running. The list
    // and the counts are captured by reference and outlive the threads because of the joins below.
    threads.emplace_back([&, t] {
      auto [plain, marks] = list.Unmark();
      for (auto it = plain.Elements(); it.Next();) counts[t] += static_cast<int64_t>(it.Element().second.AsString().size());
      (void)list.Index(NumberIntVal(t)).Equals(StringVal("s0"));
    });
  }
  for (auto& th : threads) th.join();
  // Read only after every thread has been joined. Equal totals show that all threads saw the same
  // elements through the shared value.
  for (int t = 1; t < 4; ++t) EXPECT_EQ(counts[t], counts[0]);
}

// The suite name ends in DeathTest, which makes GoogleTest run it before the other suites, and so
// before the test that starts threads.
TEST(ValueDeathTest, Misuse) {
  // The lambdas capture nothing so that they convert to plain function pointers, and each builds
  // its own values. The messages are regular expressions, hence the escaped parentheses in the
  // AsString row. Two of the contradictions arise without NewValue being called, so the builder
  // checks as it goes: above 5 and at most 5 leaves no number at all.
  struct Case {
    void (*fn)();
    const char* message;
  } cases[] = {
      {[] { (void)StringVal("x").Mark(Mark("m")).AsString(); }, "marked value"},
      {[] { (void)UnknownVal(String).AsString(); }, "unknown value"},
      {[] { (void)NumberIntVal(1).AsString(); }, "AsString of dynval.NumberIntVal\\(1\\)"},
      {[] { (void)ListVal({True}).Index(NumberIntVal(1)); }, "not there"},
      {[] { (void)ListVal({True, NumberIntVal(1)}); }, "different types"},
      {[] { (void)ObjectVal({{"a", True}}).GetAttr("b"); }, "\"b\" that is not there"},
      {[] { (void)UnknownVal(List(String)).LengthInt(); }, "unknown value"},
      {[] { (void)NullVal(String).Refine().NotNull().NewValue(); }, "contradicts"},
      {[] { (void)NumberIntVal(7).Refine().NumberRangeUpperBound(NumberIntVal(5), true).NewValue(); }, "contradicts"},
      {[] { (void)UnknownVal(Number).Refine().NumberRangeLowerBound(NumberIntVal(5), false).NumberRangeUpperBound(NumberIntVal(5), true); },
       "contradicts"},
      {[] { (void)UnknownVal(String).Refine().StringPrefix("abc").StringPrefix("xyz"); }, "contradicts"},
      {[] { (void)NumberFloatVal(std::numeric_limits<double>::infinity()); }, "infinity"},
  };
  for (const auto& c : cases) EXPECT_DEATH(c.fn(), c.message);
}

}  // namespace
}  // namespace dynval
