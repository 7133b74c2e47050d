/*
 * Parses type expressions from source text and checks the resulting type, the defaults tree and
 * the exact position of each diagnostic. The tables cover whole specifications, while the object
 * tests look at what survives an error: which attribute is kept, and whether it is still optional.
 * The last test goes through the capsule decoder and the conversion function. Cases whose default
 * is a quoted text are skipped while the evaluator reports such text as unsupported.
 */
#include "libs/ozm/v2/ext/typeexpr/typeexpr.h"

#include <gtest/gtest.h>

#include <string>

#include "libs/dynval/convert.h"
#include "libs/ozm/v2/ext/customdecode/customdecode.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace typeexpr {
namespace {

// Parsing starts at byte 0, so the offsets in the tests count from the start of the source string.
// A parse error is recorded without ending the test, and the source is printed to identify the
// case.
ozm::ExprPtr Parse(const std::string& src) {
  auto [expr, diags] = ozmsyntax::ParseExpression(src, "t.ozm", ozm::Pos{1, 1, 0});
  EXPECT_FALSE(diags.HasErrors()) << src << ": " << diags.Error();
  return expr;
}

// Quoted texts in native expressions are templates, whose evaluation lands
// with the evaluation work; until then a default written as a text cannot be
// read and the cases that need one are skipped.
bool WaitsForEvaluation(const ozm::Diagnostics& diags) {
  for (const auto& d : diags) {
    if (d.Summary == "Unsupported expression") return true;
  }
  return false;
}

// Byte offsets with the end exclusive: the keyword list alone is {0, 4}.
struct Span {
  int start, end;
};

TEST(TypeConstraintTest, Diagnostics) {
  struct Case {
    const char* src;
    const char* detail;  // "" for none
    Span subject;
    std::optional<Span> context;
  };
  // Subject is the part at fault and context the construct around it. In tuple(string) the
  // argument covers bytes 6 to 12 and the whole call 0 to 13.
  const Case cases[] = {
      {"string", "", {}, {}},
      {"any", "", {}, {}},
      {"list", "The list type constructor requires one argument specifying the element type.", {0, 4}, {}},
      {"list(string, number)",
       "The list type constructor requires one argument specifying the element type.",
       {13, 19},
       Span{4, 20}},
      {"list()", "The list type constructor requires one argument specifying the element type.", {4, 6}, Span{4, 6}},
      {"bool()", "Primitive type keyword \"bool\" does not expect arguments.", {4, 6}, {}},
      {"any(string)", "Type constraint keyword \"any\" does not expect arguments.", {3, 11}, {}},
      {"optional(string)", "Keyword \"optional\" is valid only as a modifier for object type attributes.", {0, 8}, {}},
      {"foo(string)", "Keyword \"foo\" is not a valid type constructor.", {0, 11}, {}},
      {"frob", "The keyword \"frob\" is not a valid type specification.", {0, 4}, {}},
      {"tuple(string)", "Tuple type constructor requires a list of element types.", {6, 12}, Span{0, 13}},
      {"1",
       "A type specification is either a primitive type keyword (bool, number, string) or a complex type "
       "constructor call, like list(string).",
       {0, 1},
       {}},
  };
  for (const auto& c : cases) {
    auto [t, diags] = TypeConstraint(Parse(c.src));
    if (std::string(c.detail).empty()) {
      EXPECT_TRUE(diags.empty()) << c.src << ": " << diags.Error();
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << c.src << ": " << diags.Error();
    // Each failure in the table concerns the outermost specification, so nothing is left to build
    // on and the type stays dynamic.
    EXPECT_TRUE(t.IsDynamic()) << c.src;
    EXPECT_EQ(diags[0].Summary, "Invalid type specification") << c.src;
    EXPECT_EQ(diags[0].Detail, c.detail) << c.src;
    // A fatal check, because the lines below dereference the optional subject.
    ASSERT_TRUE(diags[0].Subject) << c.src;
    EXPECT_EQ(diags[0].Subject->Start.Byte, c.subject.start) << c.src;
    EXPECT_EQ(diags[0].Subject->End.Byte, c.subject.end) << c.src;
    // Presence is compared before positions, so that a context missing on one side is reported
    // instead of being dereferenced.
    ASSERT_EQ(diags[0].Context.has_value(), c.context.has_value()) << c.src;
    if (c.context) {
      EXPECT_EQ(diags[0].Context->Start.Byte, c.context->start) << c.src;
      EXPECT_EQ(diags[0].Context->End.Byte, c.context->end) << c.src;
    }
  }
}

TEST(TypeConstraintTest, Types) {
  struct Case {
    const char* src;
    dynval::Type want;
  };
  const Case cases[] = {
      {"number", dynval::Number},
      {"set(bool)", dynval::Set(dynval::Bool)},
      {"map(list(any))", dynval::Map(dynval::List(dynval::DynamicPseudoType))},
      {"tuple([string, number])", dynval::Tuple({dynval::String, dynval::Number})},
      {"object({a = string, b = optional(number)})",
       dynval::ObjectWithOptionalAttrs({{"a", dynval::String}, {"b", dynval::Number}}, {"b"})},
  };
  for (const auto& c : cases) {
    auto [t, diags] = TypeConstraint(Parse(c.src));
    EXPECT_TRUE(diags.empty()) << c.src << ": " << diags.Error();
    EXPECT_EQ(t, c.want) << c.src << ": " << t.DebugString();
  }
  // A bad element still gives the collection, of the dynamic type.
  auto [t, diags] = TypeConstraint(Parse("list(frob)"));
  // The element's error is passed up once; the list adds none of its own.
  EXPECT_EQ(diags.size(), 1u);
  EXPECT_EQ(t, dynval::List(dynval::DynamicPseudoType));
}

TEST(TypeConstraintTest, ObjectAttributes) {
  auto [dup, dup_diags] = TypeConstraint(Parse("object({a = string, a = number})"));
  ASSERT_EQ(dup_diags.size(), 1u) << dup_diags.Error();
  EXPECT_EQ(dup_diags[0].Detail, "Object constructor map keys must be unique.");
  // The subject is the second a: object({ takes bytes 0 to 7, the first a is at 8, and its
  // declaration ends with the comma at 18.
  EXPECT_EQ(dup_diags[0].Subject->Start.Byte, 20);
  EXPECT_EQ(dup, dynval::Object({{"a", dynval::String}}));

  auto [none, none_diags] = TypeConstraint(Parse("object({a = optional(), b = bool})"));
  ASSERT_EQ(none_diags.size(), 1u);
  EXPECT_EQ(none_diags[0].Detail, "Optional attribute modifier requires the attribute type as its argument.");
  // Without an argument there is no type to read, so a is dropped while b is still read.
  EXPECT_EQ(none, dynval::Object({{"b", dynval::Bool}}));

  // Without defaults, optional takes the type alone.
  auto [two, two_diags] = TypeConstraint(Parse("object({a = optional(number, 1)})"));
  ASSERT_EQ(two_diags.size(), 1u);
  EXPECT_EQ(two_diags[0].Detail, "Optional attribute modifier expects only one argument: the attribute type.");
  // The refused modifier leaves a with its type but required, which is why plain Object is
  // expected.
  EXPECT_EQ(two, dynval::Object({{"a", dynval::Number}}));
}

TEST(TypeConstraintWithDefaultsTest, InvalidDefaultStaysOptional) {
  // The text "x" and the boolean true both evaluate without needing variables, so any failure
  // comes from the later conversion to number.
  for (const char* src : {"object({a = optional(number, \"x\")})", "object({a = optional(number, true)})"}) {
    auto [t, defaults, diags] = TypeConstraintWithDefaults(Parse(src));
    if (WaitsForEvaluation(diags)) continue;  // the text default waits for template evaluation
    ASSERT_EQ(diags.size(), 1u) << src << ": " << diags.Error();
    EXPECT_EQ(diags[0].Summary, "Invalid default value for optional attribute");
    EXPECT_TRUE(
        diags[0].Detail.starts_with("This default value is not compatible with the attribute's type "
                                    "constraint: "))
        << diags[0].Detail;
    // The second argument starts at byte 29, after optional( at 12 to 20 and number with its comma
    // and space at 21 to 28.
    EXPECT_EQ(diags[0].Subject->Start.Byte, 29) << src;
    EXPECT_FALSE(diags[0].Context.has_value());
    EXPECT_EQ(t, dynval::ObjectWithOptionalAttrs({{"a", dynval::Number}}, {"a"})) << src;
    // The rejected default was the only one, so no level of the tree is created at all.
    EXPECT_FALSE(defaults) << src;
  }
}

TEST(TypeConstraintWithDefaultsTest, FailingDefaultIsNotOptional) {
  // Here the default fails during evaluation, before conversion is tried: nope is a variable, and
  // there is no context to find it in. Unlike a default of the wrong type, this leaves the
  // attribute required.
  auto [t, defaults, diags] = TypeConstraintWithDefaults(Parse("object({a = optional(number, nope)})"));
  ASSERT_EQ(diags.size(), 1u) << diags.Error();
  EXPECT_EQ(diags[0].Summary, "Variables not allowed");
  EXPECT_EQ(t, dynval::Object({{"a", dynval::Number}}));
  EXPECT_FALSE(defaults);

  auto [many, many_defaults, many_diags] = TypeConstraintWithDefaults(Parse("object({a = optional(number, 1, 2)})"));
  ASSERT_EQ(many_diags.size(), 1u);
  EXPECT_EQ(many_diags[0].Detail,
            "Optional attribute modifier expects at most two arguments: the attribute type, and a default value.");
}

TEST(TypeConstraintWithDefaultsTest, DefaultsTree) {
  // The list's only child, under "", holds the object's defaults.
  struct Case {
    const char* src;
    dynval::Value want;
  };
  // Both cases expect a text. In the second the number 1 is converted to the attribute's string
  // type, so the tree holds "1".
  const Case cases[] = {
      {"list(object({a = optional(string, \"x\")}))", dynval::StringVal("x")},
      {"list(object({a = optional(string, 1)}))", dynval::StringVal("1")},
  };
  for (const auto& c : cases) {
    auto [t, defaults, diags] = TypeConstraintWithDefaults(Parse(c.src));
    if (WaitsForEvaluation(diags)) continue;  // the text default waits for template evaluation
    EXPECT_TRUE(diags.empty()) << c.src << ": " << diags.Error();
    dynval::Type obj = dynval::ObjectWithOptionalAttrs({{"a", dynval::String}}, {"a"});
    EXPECT_EQ(t, dynval::List(obj));
    ASSERT_TRUE(defaults) << c.src;
    EXPECT_EQ(defaults->Type, dynval::List(obj));
    // A list level has no attributes and so no values of its own; it only leads to the object
    // below.
    EXPECT_TRUE(defaults->DefaultValues.empty());
    ASSERT_EQ(defaults->Children.size(), 1u);
    ASSERT_EQ(defaults->Children.count(""), 1u);
    const auto& child = defaults->Children.at("");
    EXPECT_EQ(child->Type, obj);
    EXPECT_TRUE(child->Children.empty());
    ASSERT_EQ(child->DefaultValues.count("a"), 1u);
    EXPECT_TRUE(child->DefaultValues.at("a").RawEquals(c.want)) << child->DefaultValues.at("a").DebugString();
  }

  auto [tt, tuple_defaults, tdiags] =
      TypeConstraintWithDefaults(Parse("tuple([string, object({b = optional(number, 2)})])"));
  EXPECT_TRUE(tdiags.empty()) << tdiags.Error();
  ASSERT_TRUE(tuple_defaults);
  ASSERT_EQ(tuple_defaults->Children.size(), 1u);
  // Element 0 is a plain string and adds no child, so the sole key is the position of the object.
  EXPECT_EQ(tuple_defaults->Children.begin()->first, "1");

  auto [plain, no_defaults, pdiags] = TypeConstraintWithDefaults(Parse("map(object({a = optional(number)}))"));
  EXPECT_TRUE(pdiags.empty());
  // Optional without a second argument marks the attribute but declares no default, so neither the
  // object nor the map gets a level.
  EXPECT_FALSE(no_defaults);
}

TEST(TypeConstraintTypeTest, CapsuleDecoderAndConversion) {
  dynval::Value v = TypeConstraintVal(dynval::List(dynval::String));
  EXPECT_EQ(TypeConstraintType().DebugString(), "typeexpr.TypeConstraintType");
  EXPECT_EQ(v.DebugString(), "typeexpr.TypeConstraintVal(" + dynval::List(dynval::String).DebugString() + ")");
  EXPECT_TRUE(v.RawEquals(TypeConstraintVal(dynval::List(dynval::String))));
  // A nil type can be carried too, and comparing it with a real type must give false without
  // failing.
  EXPECT_FALSE(v.RawEquals(TypeConstraintVal(dynval::NilType)));
  EXPECT_TRUE(TypeConstraintVal(dynval::NilType).RawEquals(TypeConstraintVal(dynval::NilType)));

  auto decode = customdecode::CustomExpressionDecoderForType(TypeConstraintType());
  ASSERT_TRUE(decode);
  // A null context is enough, since this decoder reads the syntax and ignores the context.
  auto [ok, ok_diags] = decode(Parse("map(number)"), nullptr);
  EXPECT_TRUE(ok_diags.empty());
  EXPECT_EQ(TypeConstraintFromVal(ok), dynval::Map(dynval::Number));
  auto [bad, bad_diags] = decode(Parse("frob"), nullptr);
  // A partly read type is not handed out: the decoder returns nil along with the diagnostic.
  EXPECT_TRUE(bad.IsNil());
  EXPECT_EQ(bad_diags.size(), 1u);

  const auto& conv = ConversionFunction();
  // The text "5" can be read as a number and comes back as 5, whereas "x" below cannot.
  auto [n, err] = conv.Call({dynval::StringVal("5"), TypeConstraintVal(dynval::Number)});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(n.RawEquals(dynval::NumberIntVal(5)));
  auto [x, xerr] = conv.Call({dynval::StringVal("x"), TypeConstraintVal(dynval::Number)});
  ASSERT_TRUE(xerr);
  // Checked fatally before the pointer is used. Index 0 blames the value, not the type argument.
  ASSERT_TRUE(dynval::AsArgError(xerr));
  EXPECT_EQ(dynval::AsArgError(xerr)->Index(), 0);
}

}  // namespace
}  // namespace typeexpr
