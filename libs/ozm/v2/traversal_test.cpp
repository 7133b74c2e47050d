/*
 * Pins down how references are resolved and what is reported when that fails. Several tests are
 * tables of cases run through one function: failures are compared by their full "summary: detail"
 * text and must give the dynamic unknown, successes by the raw value including unknowns and marks.
 * R and Ref build the ranges and absolute traversals, and OnlyDetail reduces diagnostics to one
 * comparable string. Calls that break a precondition run in child processes, because they end the
 * program.
 */
#include "libs/ozm/v2/traversal.h"

#include <gtest/gtest.h>

#include "libs/dynval/mark.h"

namespace ozm {
namespace {

using dynval::Value;

// Builds a one-line range from two byte offsets by setting each column to its offset plus one:
// R(1, 3) gives {1, 2, 1} and {1, 4, 3}. That fits only text made of single-byte characters.
Range R(int b0, int b1) { return Range{"t.ozm", {1, b0 + 1, b0}, {1, b1 + 1, b1}}; }

// The root's range covers its name, so Ref("foo") starts with R(0, 3), but attribute steps all get
// the same R(0, 1). Tests that look at the range of a later step therefore build the traversal by
// hand.
Traversal Ref(std::string root, std::vector<std::string> attrs = {}) {
  Traversal t{std::make_shared<TraverseRoot>(root, R(0, static_cast<int>(root.size())))};
  for (auto& a : attrs) t.push_back(std::make_shared<TraverseAttr>(a, R(0, 1)));
  return t;
}

// With no diagnostic or several, the combined error text is returned instead, so a comparison with
// the expected string fails and shows what was reported.
std::string OnlyDetail(const Diagnostics& d) { return d.size() == 1 ? d[0].Summary + ": " + d[0].Detail : d.Error(); }

TEST(TraversalTest, TraverseAbsLookups) {
  // Neither this context nor its child has a table, so the lookup walks through both and still
  // answers "Variables not allowed". `empty` differs: it has a table with nothing in it, which
  // makes the name unknown instead.
  EvalContext no_tables;
  auto child_of_none = no_tables.NewChild();
  EvalContext empty{VariableTable{}};
  EvalContext vars{VariableTable{{"name", dynval::StringVal("n")}, {"count", dynval::NumberIntVal(2)}}};
  EvalContext bar{VariableTable{{"bar", dynval::True}}};

  // "nmae" and "nam" are two edits and one edit from "name" and get a suggestion; "foo" is three
  // from "bar" and gets none.
  struct Case {
    const EvalContext* ctx;
    std::string ref;
    std::string want;
  } cases[] = {
      {nullptr, "foo", "Variables not allowed: Variables may not be used here."},
      {child_of_none.get(), "foo", "Variables not allowed: Variables may not be used here."},
      {&empty, "foo", "Unknown variable: There is no variable named \"foo\"."},
      {&vars, "nmae", "Unknown variable: There is no variable named \"nmae\". Did you mean \"name\"?"},
      {&vars, "nam", "Unknown variable: There is no variable named \"nam\". Did you mean \"name\"?"},
      {&bar, "foo", "Unknown variable: There is no variable named \"foo\"."},
  };
  for (const auto& c : cases) {
    auto [v, diags] = Ref(c.ref).TraverseAbs(c.ctx);
    EXPECT_EQ(OnlyDetail(diags), c.want);
    ASSERT_EQ(diags.size(), 1u);
    EXPECT_EQ(diags[0].Subject, R(0, static_cast<int>(c.ref.size())));
    EXPECT_TRUE(v.RawEquals(dynval::DynamicVal));
  }
}

// A new child starts without a table, so `b` is found through its parent. Once the child has its
// own table, its `a` is found first. The child refers to `parent` by address, so `parent` has to
// outlive it.
TEST(TraversalTest, ScopesHideAndInherit) {
  EvalContext parent{VariableTable{{"a", dynval::StringVal("outer")}, {"b", dynval::StringVal("parent")}}};
  auto child = parent.NewChild();
  EXPECT_FALSE(child->Variables.has_value());
  EXPECT_EQ(child->Parent(), &parent);
  auto [b, d1] = Ref("b").TraverseAbs(child.get());
  EXPECT_TRUE(d1.empty());
  EXPECT_EQ(b.AsString(), "parent");

  child->Variables = VariableTable{{"a", dynval::StringVal("inner")}};
  auto [a, d2] = Ref("a").TraverseAbs(child.get());
  EXPECT_TRUE(d2.empty());
  EXPECT_EQ(a.AsString(), "inner");
}

TEST(TraversalTest, TraverseRelStopsAtFirstError) {
  Value obj = dynval::ObjectVal({{"x", dynval::True}});
  // The steps have different ranges, so the subject R(1, 3) shows that `a` failed. The count alone
  // would not prove that the walk ended there, because GetAttr on the dynamic unknown succeeds and
  // `b` would add no error.
  Traversal rel{std::make_shared<TraverseAttr>("a", R(1, 3)), std::make_shared<TraverseAttr>("b", R(3, 5))};
  auto [v, diags] = rel.TraverseRel(obj);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Detail, "This object does not have an attribute named \"a\".");
  EXPECT_EQ(diags[0].Subject, R(1, 3));
  EXPECT_TRUE(v.RawEquals(dynval::DynamicVal));

  EvalContext ctx{VariableTable{{"o", dynval::ObjectVal({{"a", dynval::ObjectVal({{"b", dynval::True}})}})}}};
  auto [got, d2] = Ref("o", {"a", "b"}).TraverseAbs(&ctx);
  EXPECT_TRUE(d2.empty());
  EXPECT_TRUE(got.RawEquals(dynval::True));
}

TEST(TraversalTest, SplitJoinAndRanges) {
  Traversal t = Ref("a", {"b", "c"});
  EXPECT_FALSE(t.IsRelative());
  EXPECT_TRUE(Traversal{}.IsRelative());
  TraversalSplit s = t.SimpleSplit();
  EXPECT_EQ(s.Abs.size(), 1u);
  EXPECT_EQ(s.Rel.size(), 2u);
  EXPECT_EQ(s.Rel[0], t[1]) << "the halves share their steps";
  EXPECT_EQ(s.RootName(), "a");
  EXPECT_EQ(s.Join().size(), 3u);
  EXPECT_EQ(Traversal{}.SourceRange(), Range{});
  // Adjoining ranges, unlike those from Ref, show that the whole range starts with the first step
  // and ends with the last: R(0, 1) and R(1, 3) give R(0, 3).
  Traversal spaced{std::make_shared<TraverseRoot>("a", R(0, 1)), std::make_shared<TraverseAttr>("b", R(1, 3))};
  EXPECT_EQ(spaced.SourceRange(), R(0, 3));

  EvalContext ctx{VariableTable{{"a", dynval::ObjectVal({{"b", dynval::True}})}}};
  auto [v, d] = spaced.SimpleSplit().Traverse(&ctx);
  EXPECT_TRUE(d.empty());
  EXPECT_TRUE(v.RawEquals(dynval::True));
}

// EXPECT_EXIT runs each call in a child process and checks its exit code and error output, so a
// stop does not end the test run. The DeathTest suffix makes googletest run this suite ahead of
// ordinary ones.
TEST(TraversalDeathTest, Misuse) {
  Traversal rel{std::make_shared<TraverseAttr>("a", R(0, 1))};
  Traversal abs = Ref("a");
  EXPECT_EXIT(rel.TraverseAbs(nullptr), testing::ExitedWithCode(2), "can't use TraverseAbs on a relative traversal");
  EXPECT_EXIT(abs.TraverseRel(dynval::True), testing::ExitedWithCode(2),
              "can't use TraverseRel on an absolute traversal");
  EXPECT_EXIT(rel.RootName(), testing::ExitedWithCode(2), "can't use RootName on a relative traversal");
  // Two relative arguments trip the first check; the two absolute ones below pass it and trip the
  // second.
  EXPECT_EXIT(TraversalJoin(rel, rel), testing::ExitedWithCode(2), "first argument to TraversalJoin must be absolute");
  EXPECT_EXIT(TraversalJoin(abs, abs), testing::ExitedWithCode(2),
              "second argument to TraversalJoin must be relative");
  EXPECT_EXIT(rel.SimpleSplit(), testing::ExitedWithCode(2), "can't use SimpleSplit on a relative traversal");
  EXPECT_EXIT(abs[0]->TraversalStep(dynval::True), testing::ExitedWithCode(2), "Cannot traverse an absolute traversal");
  TraverseSplat splat(rel, R(0, 1));
  EXPECT_EXIT(splat.TraversalStep(dynval::True), testing::ExitedWithCode(2), "TraverseSplat not yet implemented");
}

// Repeats the text of kNoElement, which is local to traversal.cpp, so a change to the wording
// there has to be made here too.
const std::string kNo = "The given key does not identify an element in this collection value";

// On the list of two, 2 and 7 are both at or past the length, while on the empty list 0 and 3 both
// get the "no elements" text. The key "x" fails in the conversion to a number, whose message
// follows the common text. With both sides null, the collection is the one reported.
TEST(IndexTest, Details) {
  Value xy = dynval::ListVal({dynval::StringVal("x"), dynval::StringVal("y")});
  Value empty = dynval::ListValEmpty(dynval::String);
  Value obj = dynval::ObjectVal({{"a", dynval::True}});
  struct Case {
    const char* name;
    Value coll, key;
    std::string want;  // "summary: detail"
  } cases[] = {
      {"fraction", xy, dynval::MustParseNumberVal("1.5"),
       "Invalid index: " + kNo +
           ": indexing a sequence requires a whole number, but the given index has a fractional part."},
      {"negative", xy, dynval::NumberIntVal(-1),
       "Invalid index: " + kNo + ": a negative number is not a valid index for a sequence."},
      {"past end", xy, dynval::NumberIntVal(2),
       "Invalid index: " + kNo + ": the given index is greater than or equal to the length of the collection."},
      {"far past end", xy, dynval::NumberIntVal(7),
       "Invalid index: " + kNo + ": the given index is greater than or equal to the length of the collection."},
      {"empty list 0", empty, dynval::NumberIntVal(0), "Invalid index: " + kNo + ": the collection has no elements."},
      {"empty list 3", empty, dynval::NumberIntVal(3), "Invalid index: " + kNo + ": the collection has no elements."},
      {"bad key", xy, dynval::StringVal("x"), "Invalid index: " + kNo + ": a number is required."},
      {"map missing", dynval::MapVal({{"1", dynval::True}}), dynval::StringVal("2"), "Invalid index: " + kNo + "."},
      {"object by number", obj, dynval::NumberIntVal(0),
       "Invalid index: " + kNo + ". An object only supports looking up attributes by name, not by numeric index."},
      {"object by name", obj, dynval::StringVal("b"), "Invalid index: " + kNo + "."},
      {"set", dynval::SetVal({dynval::True}), dynval::True,
       "Invalid index: Elements of a set are identified only by their value and don't have any separate index or "
       "key to select with, so it's only possible to perform operations across all elements of the set."},
      {"string", dynval::StringVal("s"), dynval::NumberIntVal(0), "Invalid index: This value does not have any indices."},
      {"null list, null key", dynval::NullVal(dynval::List(dynval::String)), dynval::NullVal(dynval::String),
       "Attempt to index null value: This value is null, so it does not have any indices."},
      {"null key", xy, dynval::NullVal(dynval::Number), "Invalid index: Can't use a null value as an indexing key."},
  };
  const Range rng = R(3, 6);
  for (const auto& c : cases) {
    auto [v, diags] = Index(c.coll, c.key, &rng);
    EXPECT_EQ(OnlyDetail(diags), c.want) << c.name;
    // A wrong count has already failed the case above; the guard keeps diags[0] from being read
    // when there is none and lets the remaining cases run.
    if (diags.size() == 1) {
      EXPECT_EQ(diags[0].Subject, rng) << c.name;
    }
    EXPECT_TRUE(v.RawEquals(dynval::DynamicVal)) << c.name;
  }
}

// Key conversion comes first: "1" becomes 1 and picks "y", while 1 becomes "1" for the map and 0
// becomes "0" for the object. The unknown list gives an unknown string, but the unknown tuple
// gives the dynamic unknown even though its only element is a string.
TEST(IndexTest, Results) {
  Value xy = dynval::ListVal({dynval::StringVal("x"), dynval::StringVal("y")});
  struct Case {
    const char* name;
    Value coll, key, want;
  } cases[] = {
      {"string key on list", xy, dynval::StringVal("1"), dynval::StringVal("y")},
      {"number key on map", dynval::MapVal({{"1", dynval::True}}), dynval::NumberIntVal(1), dynval::True},
      {"object attribute 0", dynval::ObjectVal({{"0", dynval::False}}), dynval::NumberIntVal(0), dynval::False},
      {"unknown list", dynval::UnknownVal(dynval::List(dynval::String)), dynval::NumberIntVal(0),
       dynval::UnknownVal(dynval::String)},
      {"unknown tuple", dynval::UnknownVal(dynval::Tuple({dynval::String})), dynval::NumberIntVal(0),
       dynval::DynamicVal},
      {"dynamic unknown", dynval::DynamicVal, dynval::NumberIntVal(0), dynval::DynamicVal},
      {"unknown key", xy, dynval::UnknownVal(dynval::Number), dynval::UnknownVal(dynval::String)},
  };
  for (const auto& c : cases) {
    auto [v, diags] = Index(c.coll, c.key, nullptr);
    EXPECT_TRUE(diags.empty()) << c.name << ": " << diags.Error();
    EXPECT_TRUE(v.RawEquals(c.want)) << c.name << ": " << v.DebugString();
  }
}

TEST(IndexTest, Marks) {
  const dynval::Mark coll_mark("coll"), key_mark("key");
  Value list = dynval::ListVal({dynval::StringVal("x")});
  Value obj = dynval::ObjectVal({{"a", dynval::True}});

  auto [from_marked, d1] = Index(list.Mark(coll_mark), dynval::NumberIntVal(0), nullptr);
  EXPECT_TRUE(d1.empty());
  EXPECT_TRUE(from_marked.HasMark(coll_mark));

  auto [by_marked_key, d2] = Index(list, dynval::NumberIntVal(0).Mark(key_mark), nullptr);
  EXPECT_TRUE(d2.empty());
  EXPECT_TRUE(by_marked_key.HasMark(key_mark)) << "a list element carries the key's marks";

  // Index turns the key into a plain name before looking it up, which is where the key's mark
  // drops off.
  auto [attr, d3] = Index(obj, dynval::StringVal("a").Mark(key_mark), nullptr);
  EXPECT_TRUE(d3.empty());
  EXPECT_FALSE(attr.HasMark(key_mark)) << "an object attribute does not carry the key's marks";

  auto [attr2, d4] = Index(obj.Mark(coll_mark), dynval::StringVal("a"), nullptr);
  EXPECT_TRUE(d4.empty());
  EXPECT_TRUE(attr2.HasMark(coll_mark));

  // Takes the early return for dynamic types, which puts the collection's marks on the result
  // itself.
  auto [dyn, d5] = Index(dynval::DynamicVal.Mark(coll_mark), dynval::NumberIntVal(0), nullptr);
  EXPECT_TRUE(d5.empty());
  EXPECT_TRUE(dyn.HasMark(coll_mark));
}

TEST(GetAttrTest, Details) {
  // These elements have `id`, so the message names it, but they lack `x`, so the second message
  // leaves the name out.
  Value ids = dynval::ListVal({dynval::ObjectVal({{"id", dynval::True}})});
  struct Case {
    const char* name;
    Value v;
    std::string attr;
    // The tuple matches none of the type branches in GetAttr and reaches its last message. The
    // null value is of an object type without attributes, yet the null text is expected, as that
    // test comes before the attribute lookup.
    std::string want;
  } cases[] = {
      {"list of objects, known attribute", ids, "id",
       "Unsupported attribute: Can't access attributes on a list of objects. Did you mean to access attribute \"id\" "
       "for a specific element of the list, or across all elements of the list?"},
      {"list of objects, other attribute", ids, "x",
       "Unsupported attribute: Can't access attributes on a list of objects. Did you mean to access an attribute for "
       "a specific element of the list, or across all elements of the list?"},
      {"set of objects", dynval::SetVal({dynval::ObjectVal({{"id", dynval::True}})}), "id",
       "Unsupported attribute: Can't access attributes on a set of objects. Did you mean to access an attribute "
       "across all elements of the set?"},
      {"string", dynval::StringVal("s"), "x",
       "Unsupported attribute: Can't access attributes on a primitive-typed value (string)."},
      {"tuple", dynval::TupleVal({dynval::True}), "x", "Unsupported attribute: This value does not have any attributes."},
      {"object", dynval::ObjectVal({{"a", dynval::True}}), "b",
       "Unsupported attribute: This object does not have an attribute named \"b\"."},
      {"map", dynval::MapVal({{"a", dynval::True}}), "b",
       "Missing map element: This map does not have an element with the key \"b\"."},
      {"null", dynval::NullVal(dynval::EmptyObject), "a",
       "Attempt to get attribute from null value: This value is null, so it does not have any attributes."},
  };
  for (const auto& c : cases) {
    auto [v, diags] = GetAttr(c.v, c.attr, nullptr);
    EXPECT_EQ(OnlyDetail(diags), c.want) << c.name;
    EXPECT_TRUE(v.RawEquals(dynval::DynamicVal)) << c.name;
  }
}

// The cases all ask for `a`. The unknown map succeeds without knowing whether the key exists. For
// the marked map, GetAttr has to strip the marks from the HasIndex answer before testing it, and
// the element must still carry the mark.
TEST(GetAttrTest, Results) {
  const dynval::Mark m("m");
  struct Case {
    const char* name;
    Value v;
    Value want;
  } cases[] = {
      {"object", dynval::ObjectVal({{"a", dynval::True}}), dynval::True},
      {"marked object", dynval::ObjectVal({{"a", dynval::True}}).Mark(m), dynval::True.Mark(m)},
      {"unknown object", dynval::UnknownVal(dynval::Object({{"a", dynval::Number}})),
       dynval::UnknownVal(dynval::Number)},
      {"map", dynval::MapVal({{"a", dynval::True}}), dynval::True},
      {"unknown map", dynval::UnknownVal(dynval::Map(dynval::Bool)), dynval::UnknownVal(dynval::Bool)},
      {"marked map", dynval::MapVal({{"a", dynval::True}}).Mark(m), dynval::True.Mark(m)},
      {"dynamic", dynval::DynamicVal.Mark(m), dynval::DynamicVal.Mark(m)},
  };
  for (const auto& c : cases) {
    auto [v, diags] = GetAttr(c.v, "a", nullptr);
    EXPECT_TRUE(diags.empty()) << c.name << ": " << diags.Error();
    EXPECT_TRUE(v.RawEquals(c.want)) << c.name << ": " << v.DebugString();
  }
}

// "count" is more than two edits from "nmae", so the search goes on to "name". With no candidates
// the loop does not run and the result is empty.
TEST(NameSuggestionTest, FirstCloseCandidate) {
  struct Case {
    std::string given;
    std::vector<std::string> candidates;
    std::string want;
  } cases[] = {
      {"nmae", {"count", "name"}, "name"},
      {"foo", {"bar"}, ""},
      {"ab", {"abcd", "abc"}, "abcd"},  // distance 2 comes first in the given order
      {"héllo", {"hello"}, "hello"},    // counted over code points
      {"x", {}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(NameSuggestion(c.given, c.candidates), c.want) << c.given;
}

}  // namespace
}  // namespace ozm
