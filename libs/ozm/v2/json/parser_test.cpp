/*
 * Parses small JSON sources and checks the diagnostics, the nodes, their byte ranges and the
 * navigation data that come back. The table tests run each case through one loop and compare short
 * strings or a few fields, with the source attached to the assertions so that a failing row can be
 * found. Values under test are wrapped in an array or object, because a bare scalar as the root
 * would add an error of its own. The parser hands back a file for faulty input too, so the tests
 * go on to read its root after an error.
 */
#include "libs/ozm/v2/json/parser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "libs/ozm/v2/json/parser_internal.h"
#include "libs/ozm/v2/json/structure.h"

namespace ozmjson {
namespace {

// "Summary @start-end" (byte offsets) per diagnostic.
std::vector<std::string> brief(const ozm::Diagnostics& diags) {
  std::vector<std::string> out;
  for (const auto& d : diags) {
    std::string s = d.Summary;
    // Subject is optional, so a diagnostic without one gives its summary alone. The end offset is
    // exclusive: the comma at byte 7 shows as "@7-8", and an empty range at the end of input as
    // "@0-0".
    if (d.Subject) s += " @" + std::to_string(d.Subject->Start.Byte) + "-" + std::to_string(d.Subject->End.Byte);
    out.push_back(s);
  }
  return out;
}

// The cast is unchecked and holds because Parse makes the body. The reference points into the
// file's tree, so the file must outlive it.
const Node& rootOf(const ozm::File& f) { return *static_cast<const Body&>(*f.Body).val; }

TEST(ParseTest, Diagnostics) {
  struct Case {
    std::string src;
    std::vector<std::string> want;
  };
  // This error comes last, after the syntax error that cost the root its object or array. It
  // stands alone when the source is well-formed but its root is a scalar.
  const std::string root = "Root value must be object";
  // Wanted entries stand in the order of reporting. In {"a": 1,} the comma at byte 7 is reported
  // first, then the object is given up and the root error points at its opening brace, 0-1. An
  // error that stays within a property value, as in {"a": }, leaves the root standing and adds no
  // second entry.
  const std::vector<Case> cases = {
      {"{}", {}},
      {"[]", {}},
      {" \n{\"a\": [1, {\"b\": null}], \"c\": true}\n", {}},
      {"", {"Missing value @0-0", root + " @0-0"}},
      {"  \n ", {"Missing value @4-4", root + " @4-4"}},
      {"{\"a\": 1,}", {"Trailing comma in object @7-8", root + " @0-1"}},
      {"{\"a\" = 1}", {"Missing property value colon @5-6", root + " @0-1"}},
      {"{\"a\", 1}", {"Missing object value @4-5", root + " @0-1"}},
      {"{\"a\"}", {"Missing object value @4-5", root + " @0-1"}},
      {"{\"a\"", {"Missing property value colon @4-4", root + " @0-1"}},
      {"{\"a\": 1 \"b\": 2}", {"Missing attribute seperator comma @15-15", root + " @0-1"}},
      {"{\"a\": 1]", {"Mismatched braces @8-8", root + " @0-1"}},
      {"{\"a\": 1", {"Unclosed object @0-1", root + " @0-1"}},
      {"{1: 2}", {"Invalid object property name @1-2", root + " @0-1"}},
      {"{\"a\": 1, x: 2}", {"Invalid JSON keyword @9-10", "Invalid object property name @9-10", root + " @0-1"}},
      // The value's own diagnostic only; the property and the object stay.
      {"{\"a\": }", {"Missing JSON value @6-7"}},
      {"{\"a\": 1} x", {"Extraneous data after value @9-10"}},
      {"{\"a\": } x", {"Missing JSON value @6-7"}},
      {"[1, 2}", {"Mismatched brackets @6-6", root + " @0-1"}},
      {"[1, 2,]", {"Trailing comma in array @5-6", root + " @0-1"}},
      {"[1: 2] 3", {"Invalid array value @7-8", root + " @0-1"}},
      {"[1 2] 3", {"Missing attribute seperator comma @6-7", root + " @0-1"}},
      {"[1", {"Unclosed object @0-1", root + " @0-1"}},
      {"[,]", {"Invalid start of value @1-2", "Trailing comma in array @1-2", root + " @0-1"}},
      {"{", {"Missing value @1-1", "Invalid object property name @1-1", root + " @0-1"}},
      {"*", {"Invalid start of value @0-1", root + " @0-1"}},
      {"\xEF\xBB\xBF{}", {"Invalid start of value @0-1", root + " @0-1"}},
      {"{\"a\": \"x\ny\"}", {"Invalid JSON string @6-8", "Missing attribute seperator comma @12-12", root + " @0-1"}},
      {"\"s\"", {root + " @0-3"}},
      {"null", {root + " @0-4"}},
  };
  for (const auto& c : cases) {
    auto [file, diags] = Parse(c.src, "t.json");
    // Must be an ASSERT, since the file is dereferenced below.
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(brief(diags), c.want) << c.src;
    // The file keeps the full source even when parsing stopped early.
    EXPECT_EQ(file->Bytes, c.src);
  }
}

TEST(ParseTest, DetailsOfTheColonErrors) {
  // Index 0 is the syntax error itself; the root error follows it. The summary is the same for
  // both colon cases, and the detail depends on the token found in the colon's place.
  auto [f1, equals] = Parse("{\"a\" = 1}", "t.json");
  EXPECT_EQ(equals[0].Detail, "JSON uses a colon as its name/value delimiter, not an equals sign.");
  auto [f2, other] = Parse("{\"a\" 1}", "t.json");
  EXPECT_EQ(other[0].Detail, "A colon must appear between an object property's name and its value.");
  // The summary for this source is shared with unclosed objects, so the detail is what shows that
  // an array was open.
  auto [f3, arr] = Parse("[1", "t.json");
  EXPECT_EQ(arr[0].Detail, "No closing bracket was found for this JSON array.");
}

TEST(ParseTest, Keywords) {
  struct Case {
    std::string src, detail;
  };
  // Suggestions are case-sensitive and reach two edits far: "True" is one edit from "true" and
  // "nil" two from "null", but "NULL" is four from "null" and gets none. The JavaScript names have
  // a message of their own.
  const std::vector<Case> cases = {
      {"True", "\"True\" is not a valid JSON keyword. Did you mean \"true\"?"},
      {"nil", "\"nil\" is not a valid JSON keyword. Did you mean \"null\"?"},
      {"NULL", "\"NULL\" is not a valid JSON keyword."},
      {"yes", "\"yes\" is not a valid JSON keyword."},
      {"NaN", "The JavaScript identifier \"NaN\" cannot be used in JSON."},
      {"Infinity", "The JavaScript identifier \"Infinity\" cannot be used in JSON."},
      {"undefined", "The JavaScript identifier \"undefined\" cannot be used in JSON."},
  };
  for (const auto& c : cases) {
    auto [file, diags] = Parse("[" + c.src + "]", "t.json");
    // Exactly one diagnostic means that a bad keyword spoils its element but not the array, or the
    // root error would follow.
    ASSERT_EQ(diags.size(), 1u) << c.src;
    EXPECT_EQ(diags[0].Summary, "Invalid JSON keyword");
    EXPECT_EQ(diags[0].Detail, c.detail);
    EXPECT_EQ(diags[0].Subject->Start.Byte, 1);
  }
}

TEST(ParseTest, Numbers) {
  struct Case {
    std::string src, want;  // want empty: invalid
  };
  // The wanted text is the value written out in full, so "1.5e3" becomes 1500 and "-0" becomes 0.
  // The long integers would come back changed if parsing went through a double: 9007199254740993
  // is 2^53 + 1, the first integer a double cannot hold.
  const std::vector<Case> cases = {
      {"0", "0"}, {"-0", "0"}, {"1.5e3", "1500"}, {"1E+2", "100"}, {"2e-3", "0.002"},
      {"123456789012345678901234567890", "123456789012345678901234567890"},
      {"-9007199254740993", "-9007199254740993"},
      {"0.1", "0.1"}, {"0e99999999999999999999", "0"},
      {"+1", ""}, {".5", ""}, {"1.", ""}, {"01", ""}, {"1.2.3", ""}, {"1e", ""}, {"-", ""}, {"1e+", ""},
      {"--1", ""}, {"1.e5", ""},
      // Out of range, and read no slower than its digits.
      {"1e99999999999999999999999999", ""}, {"1e-99999999999999999999999999", ""},
  };
  for (const auto& c : cases) {
    auto [file, diags] = Parse("[" + c.src + "]", "t.json");
    const auto& arr = static_cast<const ArrayVal&>(rootOf(*file));
    // A bad number still takes up its place in the array, so the size is one for valid and invalid
    // cases alike.
    ASSERT_EQ(arr.Values.size(), 1u) << c.src;
    if (c.want.empty()) {
      // The subject spans the whole token behind the bracket at byte 0: "1.2.3" has five
      // characters and gives 1-6. A single entry shows that the parser saw one malformed number,
      // not several pieces.
      ASSERT_EQ(brief(diags), std::vector<std::string>{"Invalid JSON number @1-" + std::to_string(1 + c.src.size())})
          << c.src;
      EXPECT_EQ(arr.Values[0]->kind, NodeKind::invalid);
      continue;
    }
    EXPECT_TRUE(diags.empty()) << c.src;
    const NumberVal* n = nodeAs<NumberVal>(arr.Values[0].get());
    ASSERT_NE(n, nullptr) << c.src;
    EXPECT_EQ(n->Value.Text(), c.want) << c.src;
    // The precision must not depend on how many digits the source has.
    EXPECT_EQ(n->Value.Precision(), 512) << c.src;
  }
}

TEST(ParseTest, Strings) {
  struct Case {
    std::string src, want;
  };
  const std::vector<Case> cases = {
      {R"("plain")", "plain"},
      {R"("\" \\ \/ \b \f \n \r \t")", "\" \\ / \b \f \n \r \t"},
      {R"("\u00e9\u4E2D")", "\xC3\xA9\xE4\xB8\xAD"},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      // Unpaired surrogates and invalid bytes become U+FFFD.
      {R"("\ud83dx")", "\xEF\xBF\xBDx"},
      {R"("\ude00\ud83d")", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {R"("\ud83d\u0041")", "\xEF\xBF\xBD" "A"},
      {"\"a\xFF\xC3\"", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\"\xD8\x80\"", "\xD8\x80"},
  };
  for (const auto& c : cases) {
    auto [file, diags] = Parse("{\"k\": " + c.src + "}", "t.json");
    // Replacing a bad surrogate or byte is silent, so those cases too must give no diagnostics.
    EXPECT_TRUE(diags.empty()) << c.src << ": " << diags.Error();
    const auto& obj = static_cast<const ObjectVal&>(rootOf(*file));
    ASSERT_EQ(obj.Attrs.size(), 1u);
    const StringVal* s = nodeAs<StringVal>(obj.Attrs[0].Value.get());
    ASSERT_NE(s, nullptr) << c.src;
    EXPECT_EQ(s->Value, c.want) << c.src;
  }
}

TEST(ParseTest, InvalidStringSubjects) {
  struct Case {
    std::string src;
    int start, end;
    // Whether a Context range is expected; it goes with a subject that covers just a part of the
    // string token.
    bool context;
  };
  const std::vector<Case> cases = {
      {R"(["ab\q"])", 5, 6, true},       // the bad selector
      {R"(["\u12G4"])", 6, 7, true},     // the bad hex digit
      {R"(["\u12"])", 6, 7, true},       // the closing quote where a digit belongs
      {"[\"abc", 1, 5, false},           // unterminated: the whole token
  };
  for (const auto& c : cases) {
    auto [file, diags] = Parse(c.src, "t.json");
    // An unclosed array adds errors of its own, so only the first diagnostic is pinned.
    ASSERT_GE(diags.size(), 1u) << c.src;
    EXPECT_EQ(diags[0].Summary, "Invalid JSON string") << c.src;
    EXPECT_EQ(diags[0].Subject->Start.Byte, c.start) << c.src;
    EXPECT_EQ(diags[0].Subject->End.Byte, c.end) << c.src;
    // The sources are ASCII on one line, so columns and bytes must span the same width.
    EXPECT_EQ(diags[0].Subject->End.Column - diags[0].Subject->Start.Column, c.end - c.start) << c.src;
    EXPECT_EQ(diags[0].Context.has_value(), c.context) << c.src;
  }
}

TEST(ParseTest, ContainersAndRanges) {
  auto [file, diags] = Parse("{\"a\": [1, \"x\"], \"a\": {}}", "t.json");
  ASSERT_TRUE(diags.empty());
  const auto& obj = static_cast<const ObjectVal&>(rootOf(*file));
  ASSERT_EQ(obj.Attrs.size(), 2u);  // repeated names kept
  EXPECT_EQ(obj.Attrs[0].Name, "a");
  // The name's range includes its quotes, bytes 1 to 4, although Name holds only the text between
  // them.
  EXPECT_EQ(obj.Attrs[0].NameRange.Start.Byte, 1);
  EXPECT_EQ(obj.Attrs[0].NameRange.End.Byte, 4);
  EXPECT_EQ(obj.SrcRange.End.Byte, 24);
  EXPECT_EQ(obj.OpenRange.End.Byte, 1);
  EXPECT_EQ(obj.CloseRange.Start.Byte, 23);
  const ArrayVal* arr = nodeAs<ArrayVal>(obj.Attrs[0].Value.get());
  ASSERT_NE(arr, nullptr);
  EXPECT_EQ(arr->Values.size(), 2u);
  EXPECT_EQ(arr->SrcRange.Start.Byte, 6);
  EXPECT_EQ(arr->SrcRange.End.Byte, 14);
  // any_cast throws unless the stored type matches exactly, const included.
  auto nav = std::any_cast<std::shared_ptr<const Navigation>>(file->Nav);
  // Compares addresses: navigation must share the body's root node, not hold a copy.
  EXPECT_EQ(nav->root.get(), &rootOf(*file));
}

TEST(ParseTest, ReplacementRootIgnoresStartPosition) {
  auto [file, diags] = ParseWithStartPos("42", "t.json", ozm::Pos{5, 3, 100});
  EXPECT_EQ(brief(diags), std::vector<std::string>{"Root value must be object @100-102"});
  const ObjectVal* obj = nodeAs<ObjectVal>(&rootOf(*file));
  ASSERT_NE(obj, nullptr);
  EXPECT_TRUE(obj->Attrs.empty());
  EXPECT_EQ(obj->SrcRange, (ozm::Range{"t.json", ozm::Pos{1, 1, 0}, ozm::Pos{1, 1, 0}}));
  EXPECT_EQ(obj->OpenRange, obj->SrcRange);
  // Unlike the other two ranges, this one is wholly default, without even the file name.
  EXPECT_EQ(obj->CloseRange, ozm::Range{});
}

TEST(ParseTest, NestingIsBounded) {
  // Builds balanced brackets: a depth of 2 gives "[[]]".
  auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
  auto [ok, ok_diags] = Parse(nested(kMaxNestingDepth), "t.json");
  EXPECT_TRUE(ok_diags.empty());

  auto [deep, deep_diags] = Parse(nested(kMaxNestingDepth + 1), "t.json");
  // One diagnostic only: the container that is too deep is skipped, and those around it still
  // close normally.
  ASSERT_EQ(deep_diags.size(), 1u);
  EXPECT_EQ(deep_diags[0].Summary, "Nesting too deep");
  // Brackets at bytes 0 to kMaxNestingDepth - 1 are within the limit, so the first one too many
  // starts at byte kMaxNestingDepth.
  EXPECT_EQ(deep_diags[0].Subject->Start.Byte, kMaxNestingDepth);

  // Far deeper, unbalanced and mixed input is skipped without recursion;
  // parsing goes on behind the skipped container.
  std::string src = "[" + std::string(kMaxNestingDepth, '{') + std::string(200000, '[') + "]]}}, 7 x";
  auto [huge, huge_diags] = Parse(src, "t.json");
  // The exact list is left open here; what counts is that the call returns with an error and does
  // not exhaust the stack.
  EXPECT_FALSE(huge_diags.empty());
  std::string objs;
  // Objects nest through their property values, a path apart from that of arrays, so the limit is
  // tried there as well. None of them is closed.
  for (int i = 0; i < 3 * kMaxNestingDepth; i++) objs += "{\"a\":";
  auto [o, o_diags] = Parse(objs, "t.json");
  EXPECT_FALSE(o_diags.empty());
}

TEST(ParseTest, ContextString) {
  const std::string src = R"({"a": {"b": [{"c": 1}, [2]]}, "d": "xyz", "e": [0, {"f": {}}]})";
  auto [file, diags] = Parse(src, "t.json");
  ASSERT_TRUE(diags.empty());
  auto nav = std::any_cast<std::shared_ptr<const Navigation>>(file->Nav);
  struct Case {
    std::string at;  // the offset is that of this text's first occurrence
    std::string want;
  };
  // A path names the containers around an offset, not the property or scalar found there. The name
  // "b" lies in the object under a and gives "a", while xyz sits directly in the root object and
  // gives an empty path. An opening brace already counts as inside its own object, hence "e[1].f".
  const std::vector<Case> cases = {
      {"\"c\"", "a.b[0]"}, {"2]", "a.b[1]"}, {"\"b\"", "a"}, {"xyz", ""}, {"\"f\"", "e[1]"}, {"{}", "e[1].f"},
  };
  for (const auto& c : cases) {
    int off = static_cast<int>(src.find(c.at));
    EXPECT_EQ(nav->ContextString(off), c.want) << c.at;
  }
  // An offset outside the source belongs to no node and gives an empty path.
  EXPECT_EQ(nav->ContextString(-1), "");
}

// The first three inputs each lack one letter of their keyword. The last shares no letter with any
// of them, and an empty string stands for no suggestion.
TEST(KeywordSuggestionTest, FirstWithinTwoEdits) {
  EXPECT_EQ(keywordSuggestion("fals"), "false");
  EXPECT_EQ(keywordSuggestion("nul"), "null");
  EXPECT_EQ(keywordSuggestion("tru"), "true");
  EXPECT_EQ(keywordSuggestion("xyzzy"), "");
}

}  // namespace
}  // namespace ozmjson
