/*
 * Turns short configuration sources into typed values and checks both the results and the exact
 * wording of errors. The records near the top carry field tags; the tests decode into them, and
 * into maps, a shared pointer and dynamic values. DecodeText joins the two stages: it parses,
 * stops at a parse error, and otherwise hands the tree to DecodeObject. Generated sources then
 * test the nesting limit and the running time.
 */
#include "libs/ozm/v1/decoder.h"

#include <gtest/gtest.h>

#include <chrono>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libs/base/core/strconv.h"

namespace ozm1 {
namespace {

struct Desc {
  std::string Description = "unset";
  ZN_FIELDS(Desc, ZN_FIELD(Description, ""))
};

struct Flags {
  bool Sensitive = false;
  int32_t Count = 0;
  int64_t Big = 0;
  float Ratio = 0;
  double Precise = 0;
  int8_t Small = 0;
  Value Default;
  ZN_FIELDS(Flags, ZN_FIELD(Sensitive, ""), ZN_FIELD(Count, ""), ZN_FIELD(Big, ""), ZN_FIELD(Ratio, ""),
            ZN_FIELD(Precise, ""), ZN_FIELD(Small, ""), ZN_FIELD(Default, ""))
};

struct Named {
  std::string Name;
  std::string Other;
  std::string Ignored = "kept";
  // Filled by the decoder and not from a source key: it receives the C++ names of the fields that
  // were set, so the key name is reported as Name. Ignored, whose tag is -, does not appear.
  std::vector<std::string> Decoded;
  ZN_FIELDS(Named, ZN_FIELD(Name, "ozm:\"name\""), ZN_FIELD(Other, "ozm:\"other,squash\""),
            ZN_FIELD(Ignored, "ozm:\"-\""), ZN_FIELD(Decoded, "ozm:\",decodedFields\""))
};

struct Inner {
  int32_t C = 0;
  ZN_FIELDS(Inner, ZN_FIELD(C, "ozm:\"c\""))
};

struct Item {
  // Takes the label of the block, so item "a" { } gives a. Decoding this record from a source
  // without a label is an error.
  std::string Key;
  std::string Value;
  std::optional<Inner> B;
  ZN_FIELDS(Item, ZN_FIELD(Key, "ozm:\",key\""), ZN_FIELD(Value, "ozm:\"value\""), ZN_FIELD(B, "ozm:\"b\""))
};

struct Items {
  std::vector<Item> List;
  ZN_FIELDS(Items, ZN_FIELD(List, "ozm:\"item\""))
};

struct Entry {
  std::string A, B;
  std::vector<int32_t> L;
  ZN_FIELDS(Entry, ZN_FIELD(A, "ozm:\"a\""), ZN_FIELD(B, "ozm:\"b\""), ZN_FIELD(L, "ozm:\"l\""))
};

struct Common {
  std::string Source;
  ZN_FIELDS(Common, ZN_FIELD(Source, "ozm:\"source\""))
};

struct Module {
  Common common;
  std::string Version;
  ZN_FIELDS(Module, ZN_EMBED(common, "ozm:\",squash\""), ZN_FIELD(Version, "ozm:\"version\""))
};

struct Later {
  NodeValue Config;
  ZN_FIELDS(Later, ZN_FIELD(Config, "ozm:\"config\""))
};

// Uses EXPECT_FALSE because the ASSERT macros return without a value and cannot stand in a
// function that returns one. After a parse error the test is marked failed but goes on with
// whatever f holds.
ast::FilePtr MustParse(const std::string& src) {
  auto [f, err] = Parse(src);
  EXPECT_FALSE(err) << src << ": " << err.Message();
  return f;
}

template <class T>
base::Error DecodeText(T* out, const std::string& src) {
  auto [f, err] = Parse(src);
  if (err) return err;
  return DecodeObject(out, f);
}

TEST(DecodeObject, DynamicValues) {
  struct Case {
    std::string src;
    Value want;
  } cases[] = {
      {"a = 1", Value::Map{{"a", int32_t{1}}}},
      {"a = [1, \"x\", 2.5]", Value::Map{{"a", Value::List{int32_t{1}, std::string("x"), 2.5}}}},
      {"a = { x = 1, y = 2 }", Value::Map{{"a", Value::MapList{{{"x", int32_t{1}}, {"y", int32_t{2}}}}}}},
      {"a = true\nb = <<EOF\nh\nEOF\n", Value::Map{{"a", true}, {"b", std::string("h\n")}}},
      {"a = 1\na = 2", Value::Map{{"a", int32_t{2}}}},  // a scalar entry keeps the last value
      {"{\"a\": {\"b\": 1}}", Value::Map{{"a", Value::MapList{{{"b", int32_t{1}}}}}}},
  };
  for (const auto& c : cases) {
    Value v;
    ASSERT_FALSE(DecodeText(&v, c.src)) << c.src;
    // Variant equality compares the kind held before the content, so an int32_t 1 does not equal a
    // double 1.0.
    EXPECT_EQ(v, c.want) << c.src << " gave " << v.String();
  }
  Flags f;
  // The same object decodes differently as a record field: it gives a list of two maps, {x: 1} and
  // {y: 2}, where the dynamic value above got a list of one map holding both.
  ASSERT_FALSE(DecodeText(&f, "default = { x = 1, y = 2 }"));
  EXPECT_EQ(f.Default, (Value::MapList{{{"x", int32_t{1}}}, {{"y", int32_t{2}}}})) << f.Default.String();
}

TEST(DecodeObject, Scalars) {
  Desc d;
  ASSERT_FALSE(DecodeText(&d, "description = \"d\""));
  EXPECT_EQ(d.Description, "d");
  ASSERT_FALSE(DecodeText(&d, "Description = 5"));
  EXPECT_EQ(d.Description, "5");
  ASSERT_FALSE(DecodeText(&d, "description = 0x1F"));
  EXPECT_EQ(d.Description, "0x1F");
  Desc untouched;
  ASSERT_FALSE(DecodeText(&untouched, "other = 1"));
  EXPECT_EQ(untouched.Description, "unset");

  Flags f;
  // Quoted text is accepted for an integer, and the prefix sets the base: "0x1F" is 1*16 + 15 =
  // 31, and -017 is octal, -(1*8 + 7) = -15.
  ASSERT_FALSE(DecodeText(&f, "sensitive = true\ncount = \"0x1F\"\nbig = -017\nratio = 0.5\nprecise = 017"));
  EXPECT_TRUE(f.Sensitive);
  EXPECT_EQ(f.Count, 31);
  EXPECT_EQ(f.Big, -15);
  EXPECT_EQ(f.Ratio, 0.5f);
  EXPECT_EQ(f.Precise, 17.0);  // a float reads a leading 0 as decimal
}

TEST(DecodeObject, Errors) {
  // The position is where the value starts: in description = 1.5 the key, the spaces and the =
  // take 14 columns, so the number is at 1:15. An object value, or a value from the JSON form, is
  // reported at - instead. The escape \400 is octal for 256, more than a byte can hold.
  struct Case {
    std::string src, want;
  } cases[] = {
      {"description = 1.5", "At 1:15: root.Description: unknown type for string LiteralType"},
      {"description = {}", "At -: root.Description: unknown type for string ObjectList"},
      {"description = true", "At 1:15: root.Description: unknown type for string LiteralType"},
      {"description = [\"x\"]", "At 1:15: root.Description: unknown type for string ListType"},
      {"description = \"\\400\"", "At 1:15: root.Description: unquote \"\\400\" err: invalid syntax"},
      {"{\"description\": 1.5}", "At -: root.Description: unknown type for string LiteralType"},
  };
  for (const auto& c : cases) {
    Desc d;
    base::Error err = DecodeText(&d, c.src);
    EXPECT_EQ(err.Message(), c.want) << c.src;
    EXPECT_TRUE(base::As<ast::PosError>(err)) << c.src;
  }
  struct FlagCase {
    std::string src, want;
  } flag_cases[] = {
      {"sensitive = \"true\"", "At 1:13: root.Sensitive: unknown type LiteralType"},
      {"count = 1.5", "At 1:9: root.Count: unknown type LiteralType"},
      {"ratio = \"1\"", "At 1:9: root.Ratio: unknown type LiteralType"},
      {"small = 1", "At 1:9: root.Small: unknown kind to decode into: int8"},
      {"default = b {}", "At 1:11: Unknown token: 1:11 IDENT b"},
  };
  for (const auto& c : flag_cases) {
    Flags f;
    EXPECT_EQ(DecodeText(&f, c.src).Message(), c.want) << c.src;
  }
  // The number reader's own errors come through as they are.
  for (const char* src : {"count = 3000000000", "big = 3000000000", "count = \"08\"", "ratio = 0x1F"}) {
    // These values fail at conversion: 3000000000 is over the int32_t maximum of 2147483647 and is
    // refused for the int64_t field too, 08 has a digit that octal lacks, and the float field
    // takes no hexadecimal here. The errors carry no position.
    Flags f;
    base::Error err = DecodeText(&f, src);
    EXPECT_TRUE(base::As<base::NumError>(err)) << src << ": " << err.Message();
    EXPECT_FALSE(base::As<ast::PosError>(err)) << src;
  }
  Flags f;
  EXPECT_TRUE(base::Is(DecodeText(&f, "count = 3000000000"), base::ErrRange));
  EXPECT_EQ(DecodeObject(static_cast<Desc*>(nullptr), MustParse("a = 1")).Message(), "result must be a pointer");
}

TEST(DecodeObject, RecordOptions) {
  Named n;
  ASSERT_FALSE(DecodeText(&n, "name = \"a\"\nother = \"o\"\nignored = \"x\""));
  EXPECT_EQ(n.Name, "a");
  EXPECT_EQ(n.Other, "o");  // an option that does not apply is ignored
  EXPECT_EQ(n.Ignored, "kept");
  EXPECT_EQ(n.Decoded, (std::vector<std::string>{"Name", "Other"}));

  Items items;
  ASSERT_FALSE(DecodeText(&items, "item \"a\" { value = \"1\" }\nitem \"b\" { }"));
  ASSERT_EQ(items.List.size(), 2u);
  EXPECT_EQ(items.List[0].Key, "a");
  EXPECT_EQ(items.List[0].Value, "1");
  EXPECT_EQ(items.List[1].Key, "b");
  ASSERT_FALSE(DecodeText(&items, "item \"c\" { }"));
  ASSERT_EQ(items.List.size(), 3u);  // appended after what was there
  EXPECT_EQ(items.List[2].Key, "c");

  // The JSON form's flattening is undone where a record is expected.
  Items from_json;
  // The JSON parser turns this into one item with the keys item, a, b and the body {"c": 1}. Here
  // a is the label, and b has to become a field of the record again, not a second label.
  ASSERT_FALSE(DecodeText(&from_json, "{\"item\": {\"a\": {\"b\": {\"c\": 1}}}}"));
  ASSERT_EQ(from_json.List.size(), 1u);
  EXPECT_EQ(from_json.List[0].Key, "a");
  ASSERT_TRUE(from_json.List[0].B.has_value());
  EXPECT_EQ(from_json.List[0].B->C, 1);

  Item keyless;
  EXPECT_EQ(DecodeText(&keyless, "value = \"v\"").Message(), "At 1:1: root: Key asked for 'key', impossible");

  Module m;
  ASSERT_FALSE(DecodeText(&m, "source = \"./m\"\nversion = \"1\""));
  EXPECT_EQ(m.common.Source, "./m");
  EXPECT_EQ(m.Version, "1");

  Later later;
  ASSERT_FALSE(DecodeText(&later, "config { a = 1 }"));
  ASSERT_TRUE(later.Config.node);
  EXPECT_EQ(later.Config.node->NodeKind(), ast::Kind::kObjectList);
}

TEST(DecodeObject, MapsAndPointers) {
  std::map<std::string, Entry> m;
  // The two x blocks fill one entry: a comes from the first, b from the second, and the lists are
  // joined in source order, [1] and [2] giving {1, 2}.
  ASSERT_FALSE(DecodeText(&m, "x { a = \"1\" l = [1] }\nx { b = \"2\" l = [2] }\ny { a = \"3\" }"));
  // Checked before the lookups below, because operator[] would add a missing key.
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m["x"].A, "1");
  EXPECT_EQ(m["x"].B, "2");
  EXPECT_EQ(m["x"].L, (std::vector<int32_t>{1, 2}));
  EXPECT_EQ(m["y"].A, "3");

  // Several keys: the entry gathers every item under its first key.
  std::map<std::string, std::map<std::string, Entry>> nested;
  ASSERT_FALSE(DecodeText(&nested, "r \"a\" { a = \"1\" }\nR \"b\" { a = \"2\" }"));
  ASSERT_EQ(nested["r"].size(), 2u);
  EXPECT_EQ(nested["r"]["b"].A, "2");

  std::map<std::string, int32_t> ints;
  EXPECT_EQ(DecodeText(&ints, "a = [1]").Message(), "At 1:5: root.a: unknown type ListType");

  // Holding old beside p lets the checks show that decoding made a new record for p and left the
  // shared one unchanged.
  auto old = std::make_shared<Desc>();
  auto p = old;
  ASSERT_FALSE(DecodeText(&p, "description = \"new\""));
  ASSERT_TRUE(p);
  EXPECT_NE(p, old);
  EXPECT_EQ(p->Description, "new");
  EXPECT_EQ(old->Description, "unset");
}

TEST(DecodeObject, DepthIsBounded) {
  // As deep as the parser takes: refused with an error, not a stack overflow.
  std::string deep = "a ";
  for (int i = 0; i < 999; ++i) deep += "{ a ";
  deep += "= 1";
  for (int i = 0; i < 999; ++i) deep += " }";
  Value v;
  base::Error err = DecodeText(&v, deep);
  EXPECT_NE(err.Message().find("nesting deeper than 600 levels"), std::string::npos) << err.Message();
  Value shallow;
  EXPECT_FALSE(DecodeText(&shallow, "a { b { c { d = 1 } } }"));
}

TEST(DecodeObject, LongKeyChainIsRefusedInLinearTime) {
  // `a a a ... a {}`: each key opens a level. Copying the remaining keys at
  // every level before the limit fires took minutes for this size.
  std::string chain;
  for (int i = 0; i < 300000; ++i) chain += "a ";
  chain += "{}";
  auto start = std::chrono::steady_clock::now();
  Value v;
  base::Error err = DecodeText(&v, chain);
  // Error messages name the path to the value, as in root.a. A path of 600 levels of .a would take
  // 1200 characters, so the length check below tells an early refusal from a late one.
  EXPECT_NE(err.Message().find("nesting deeper than 600 levels"), std::string::npos) << err.Message().substr(0, 200);
  // Refused where the chain starts, not after opening 600 levels of it.
  EXPECT_LT(err.Message().size(), 100u) << err.Message().substr(0, 200);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // A chain that fits still decodes.
  Value fits;
  std::string short_chain;
  for (int i = 0; i < 100; ++i) short_chain += "a ";
  EXPECT_FALSE(DecodeText(&fits, short_chain + "{ x = 1 }"));
}

TEST(Parse, ChoosesTheForm) {
  EXPECT_FALSE(Parse(" \n\t{\"a\": 1}").err);
  EXPECT_FALSE(Parse("").err);
  // A no-break space counts as white space when the form is chosen, but neither form accepts it.
  // The first source goes to the JSON parser, whose message starts with the bare position, and the
  // second to the native one, which writes At.
  EXPECT_EQ(Parse("\u00a0{\"a\": 1}").err.Message(), "1:1: illegal char: \u00a0");
  EXPECT_EQ(Parse("\u00a0a = 1").err.Message(), "At 1:1: illegal char");
  EXPECT_EQ(Parse("a").err.Message(), "At 1:3: key 'a' expected start of object ('{') or assignment ('=')");
}

}  // namespace
}  // namespace ozm1
