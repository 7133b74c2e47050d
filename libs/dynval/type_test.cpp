/*
 * Checks the public behaviour of types: their texts, equality, object attributes, whole-tree
 * queries, capsule hooks and the stops on misuse. Cases with many inputs run over local tables,
 * and a failing row prints the debug text of its types so that it can be told from the others. The
 * tests share no state. The death tests match only part of the message, so the wording they quote
 * must stay in step with the library.
 */
#include "libs/dynval/type.h"

#include <gtest/gtest.h>

#include <string>

namespace dynval {
namespace {

TEST(TypeTest, NamesAndDebugTexts) {
  // The attributes are given out of order on purpose of the expected texts, which list "a" before
  // "b" because objects store them sorted.
  Type obj = Object({{"b", Number}, {"a", String}});
  Type capsule = Capsule("widget", typeid(int));
  struct Case {
    Type t;
    const char* friendly;
    const char* debug;
  } cases[] = {
      {String, "string", "dynval.String"},
      {Number, "number", "dynval.Number"},
      {Bool, "bool", "dynval.Bool"},
      {DynamicPseudoType, "dynamic", "dynval.DynamicPseudoType"},
      {NilType, "no type", "dynval.NilType"},
      {List(String), "list of string", "dynval.List(dynval.String)"},
      {Set(List(Bool)), "set of list of bool", "dynval.Set(dynval.List(dynval.Bool))"},
      {Map(Number), "map of number", "dynval.Map(dynval.Number)"},
      {List(obj), "list of object", "dynval.List(dynval.Object({{\"a\", dynval.String}, {\"b\", dynval.Number}}))"},
      {obj, "object", "dynval.Object({{\"a\", dynval.String}, {\"b\", dynval.Number}})"},
      {ObjectWithOptionalAttrs({{"x", String}}, {"x"}), "object",
       "dynval.ObjectWithOptionalAttrs({{\"x\", dynval.String}}, {\"x\"})"},
      {EmptyObject, "object", "dynval.EmptyObject"},
      {Tuple({String, Number}), "tuple", "dynval.Tuple({dynval.String, dynval.Number})"},
      {EmptyTuple, "tuple", "dynval.EmptyTuple"},
      {capsule, "widget", "dynval.Capsule(\"widget\")"},
  };
  // The friendly name leaves out the structure of objects and tuples, so several rows share
  // "object" or "tuple" and only the debug text tells them apart.
  for (const auto& c : cases) {
    EXPECT_EQ(c.t.FriendlyName(), c.friendly) << c.debug;
    EXPECT_EQ(c.t.DebugString(), c.debug);
  }
}

TEST(TypeTest, Equality) {
  // Same name and payload, but two calls, so the two types must differ while each equals itself.
  Type cap1 = Capsule("c", typeid(int));
  Type cap2 = Capsule("c", typeid(int));
  struct Case {
    Type a, b;
    bool equal;
  } cases[] = {
      {String, String, true},
      {String, Number, false},
      {List(String), List(String), true},
      {List(String), Set(String), false},
      {Map(List(Number)), Map(List(Number)), true},
      {Map(List(Number)), Map(List(String)), false},
      {Object({{"a", String}}), Object({{"a", String}}), true},
      {Object({{"a", String}}), Object({{"b", String}}), false},
      {Object({{"a", String}}), ObjectWithOptionalAttrs({{"a", String}}, {"a"}), false},
      {Object({{"a", String}, {"b", Bool}}), Object({{"b", Bool}, {"a", String}}), true},
      {Tuple({String}), Tuple({String, String}), false},
      {EmptyTuple, Tuple({}), true},
      {EmptyObject, EmptyTuple, false},
      {NilType, NilType, true},
      {NilType, DynamicPseudoType, false},
      {DynamicPseudoType, DynamicPseudoType, true},
      {cap1, cap1, true},
      {cap1, cap2, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.Equals(c.b), c.equal) << c.a.DebugString() << " vs " << c.b.DebugString();
    // Swapping the operands checks symmetry as well as the operator form.
    EXPECT_EQ(c.b == c.a, c.equal) << c.a.DebugString() << " vs " << c.b.DebugString();
  }
}

TEST(TypeTest, ObjectAttributes) {
  // Neither list is in order, so the checks below show that attributes come back as a, m, z and
  // the optional names as m, z.
  Type t = ObjectWithOptionalAttrs({{"z", Number}, {"a", String}, {"m", Bool}}, {"z", "m"});
  ASSERT_EQ(t.AttributeTypes().size(), 3u);
  EXPECT_EQ(t.AttributeTypes()[0].first, "a");
  EXPECT_EQ(t.AttributeTypes()[2].first, "z");
  EXPECT_TRUE(t.HasAttribute("m"));
  EXPECT_FALSE(t.HasAttribute("q"));
  EXPECT_EQ(t.AttributeType("z"), Number);
  EXPECT_TRUE(t.AttributeOptional("z"));
  EXPECT_FALSE(t.AttributeOptional("a"));
  EXPECT_EQ(t.OptionalAttributes(), (std::vector<std::string>{"m", "z"}));
  // Attribute names are normalised, so a decomposed name finds the composed one.
  Type n = Object({{"e\u0301", String}});
  EXPECT_TRUE(n.HasAttribute("\u00e9"));
}

TEST(TypeTest, DeepQueries) {
  Type inner = ObjectWithOptionalAttrs({{"a", String}, {"b", Number}}, {"b"});
  // The optional "b" sits inside both a list and a tuple, and the outer object has an optional
  // attribute of its own, so stripping has to reach every level.
  Type outer = ObjectWithOptionalAttrs({{"list", List(inner)}, {"t", Tuple({inner})}, {"o", String}}, {"o"});
  Type want = Object({{"list", List(Object({{"a", String}, {"b", Number}}))},
                      {"t", Tuple({Object({{"a", String}, {"b", Number}})})},
                      {"o", String}});
  // Equality takes optional names into account, so one left at any depth would make this fail.
  EXPECT_EQ(outer.WithoutOptionalAttributesDeep(), want);

  // The dynamic type appears at the top, below two collections, and inside a tuple held by an
  // object, which shows that the flag is passed up through each kind of parent used here.
  struct Case {
    Type t;
    bool dynamic;
  } cases[] = {
      {String, false},
      {DynamicPseudoType, true},
      {List(Map(DynamicPseudoType)), true},
      {Object({{"a", Tuple({String, DynamicPseudoType})}}), true},
      {Object({{"a", Tuple({String})}}), false},
      {Set(Number), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.t.HasDynamicTypes(), c.dynamic) << c.t.DebugString();
}

TEST(TypeTest, CapsuleOperations) {
  // Extension keys are compared by address. Both objects hold the same value, yet they are
  // distinct keys, and static storage lets the lambda use one without capturing it.
  static const int key = 0, other_key = 0;
  CapsuleOps ops;
  ops.extension_data = [](const void* k) -> std::any {
    if (k == &key) return std::string("decoder");
    return {};
  };
  ops.type_debug = [] { return std::string("pkg.WidgetType"); };
  Type t = Capsule("widget", typeid(std::string), ops);
  EXPECT_TRUE(t.IsCapsuleType());
  EXPECT_EQ(t.CapsuleName(), "widget");
  // The capsule's own hook replaces the default text, which would have been built from the name
  // "widget".
  EXPECT_EQ(t.DebugString(), "pkg.WidgetType");
  EXPECT_EQ(t.CapsulePayloadType(), std::type_index(typeid(std::string)));
  std::any got = t.CapsuleExtensionData(&key);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(std::any_cast<std::string>(got), "decoder");
  EXPECT_FALSE(t.CapsuleExtensionData(&other_key).has_value());
  // Types that are no capsules have no extension data at all.
  EXPECT_FALSE(String.CapsuleExtensionData(&key).has_value());
  // A capsule without the hook also answers with an empty result instead of calling an empty
  // function.
  EXPECT_FALSE(Capsule("plain", typeid(int)).CapsuleExtensionData(&key).has_value());
}

// Each statement runs in a child process that has to die with an error output matching the given
// pattern, so the stops do not end the test program itself.
TEST(TypeDeathTest, Misuse) {
  EXPECT_DEATH(String.ElementType(), "element type of a string type");
  EXPECT_DEATH(Object({{"a", String}}).AttributeType("b"), "no attribute \"b\"");
  EXPECT_DEATH(Object({{"a", String}, {"a", Number}}), "duplicate attribute \"a\"");
  EXPECT_DEATH(ObjectWithOptionalAttrs({{"a", String}}, {"b"}), "optional attribute \"b\" is not an attribute");
  // The message names the offending type by its friendly name, here "list of string".
  EXPECT_DEATH(List(String).TupleElementTypes(), "element types of a list of string type");
}

}  // namespace
}  // namespace dynval
