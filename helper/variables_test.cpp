/*
 * Checks how variable blocks are decoded and how supplied values are collected. The decoding tests
 * build a block from source text with VariableBlock and compare the declaration and the
 * diagnostics, including what survives beside an error. The collecting tests write variable files
 * into a scratch directory, call CollectVariableValues and evaluate the entries, partly through
 * Parsed, to see which source won. Several expected line numbers depend on the layout of the
 * source strings.
 */
#include "helper/variables.h"

#include <gtest/gtest.h>

#include "libs/base/os/testing/scratch_dir.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace helper {
namespace {

using TempDir = base::ScratchDir;

// The first variable block of `src`.
std::shared_ptr<const ozm::Block> VariableBlock(const std::string& src) {
  auto [file, diags] = ozmsyntax::ParseConfig(src, "v.zn", ozm::Pos{1, 1, 0});
  EXPECT_FALSE(diags.HasErrors()) << diags.Error();
  // Asks only for `variable` blocks with one label; anything else in the source goes to `rest` and
  // is ignored.
  auto [content, rest, cdiags] = file->Body->PartialContent(ozm::BodySchema{{}, {{"variable", {"name"}}}});
  (void)rest;
  EXPECT_EQ(content.Blocks.size(), 1u);
  // at() throws when there is no block, so a bad source string ends the test instead of reading
  // past the end.
  return content.Blocks.at(0);
}

// The text is written out again because the constant in variables.cpp is local to that file; a
// change of wording has to be made in both places.
const std::string kQuoted =
    "Zarnith 0.11 and earlier required type constraints to be given in quotes, but that form is now deprecated and "
    "will be removed in a future version of Zarnith. ";

// Covers the three ways a type is read: quoted text is refused with advice, bare `list` and `map`
// are shorthands, and the rest goes to the type reader. Each refused form still leaves the type
// "any".
TEST(DecodeVariableBlock, Types) {
  struct Case {
    std::string type_src;
    dynval::Type want;
    std::string summary;  // of the one diagnostic, if any
    std::string detail;
  };
  const Case cases[] = {
      {"\"string\"", dynval::DynamicPseudoType, "Invalid quoted type constraints",
       kQuoted + "Remove the quotes around \"string\"."},
      {"\"list\"", dynval::DynamicPseudoType, "Invalid quoted type constraints",
       kQuoted + "Remove the quotes around \"list\" and write list(string) instead to explicitly indicate that the "
                 "list elements are strings."},
      {"\"map\"", dynval::DynamicPseudoType, "Invalid quoted type constraints",
       kQuoted + "Remove the quotes around \"map\" and write map(string) instead to explicitly indicate that the map "
                 "elements are strings."},
      {"\"number\"", dynval::DynamicPseudoType, "Invalid legacy variable type hint",
       "To provide a full type expression, remove the surrounding quotes and give the type expression directly."},
      {"list", dynval::List(dynval::DynamicPseudoType), "", ""},
      {"map", dynval::Map(dynval::DynamicPseudoType), "", ""},
      {"list(string)", dynval::List(dynval::String), "", ""},
      {"object({ a = optional(string, \"x\"), b = number })",
       dynval::Object({{"a", dynval::String}, {"b", dynval::Number}}), "", ""},
      {"lisst(string)", dynval::DynamicPseudoType, "", ""},  // an error from the type reader
  };
  zarnithVariableOpsImpl ops;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type_src);
    auto block = VariableBlock("variable \"v\" {\n  type = " + c.type_src + "\n}\n");
    auto [v, diags] = ops.DecodeVariableBlock(*block, false);
    EXPECT_EQ(v.Name, "v");
    EXPECT_TRUE(v.Type == c.want) << v.Type.FriendlyName();
    // The type reader words this error itself, so only its presence is checked.
    if (c.type_src.starts_with("lisst")) {
      EXPECT_TRUE(diags.HasErrors());
      continue;
    }
    if (c.summary.empty()) {
      EXPECT_TRUE(diags.empty()) << diags.Error();
      continue;
    }
    // Stops the test here if the count is wrong, since the lines below index the first diagnostic.
    ASSERT_EQ(diags.size(), 1u) << diags.Error();
    EXPECT_EQ(diags[0].Severity, ozm::DiagError);
    EXPECT_EQ(diags[0].Summary, c.summary);
    EXPECT_EQ(diags[0].Detail, c.detail);
    EXPECT_EQ(diags[0].Subject->Start.Line, 2);
  }
}

// Decodes one block with several attributes and a `validation` block, which must pass without a
// diagnostic, and then an empty block as an override.
TEST(DecodeVariableBlock, Attributes) {
  zarnithVariableOpsImpl ops;
  auto block = VariableBlock(
      "variable \"v\" {\n  description = \"d\"\n  sensitive = true\n  default = [1, \"a\"]\n"
      "  validation {\n    condition = true\n  }\n}\n");
  auto [v, diags] = ops.DecodeVariableBlock(*block, false);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(v.Description, "d");
  EXPECT_TRUE(v.Sensitive);
  EXPECT_TRUE(v.Type == dynval::DynamicPseudoType);
  // The default as written, not converted to the type.
  EXPECT_TRUE(v.Default.Type().IsTupleType());
  // Decoding fills in the default only; a supplied value is not part of a declaration.
  EXPECT_TRUE(v.Value.IsNil() || v.Value.IsNull());

  // Under the override flag no type is assumed.
  auto [o, odiags] = ops.DecodeVariableBlock(*VariableBlock("variable \"o\" {}\n"), true);
  EXPECT_TRUE(odiags.empty());
  EXPECT_TRUE(o.Type.IsNil());
}

// `nullable` and `ephemeral` are part of a declaration and must be
// booleans; an attribute the declaration does not know stays an error.
TEST(DecodeVariableBlock, NullableAndEphemeral) {
  // The text in `attrs` is pasted into the block after `description` and `default`. The first
  // three rows are valid, the next two have a value that is not a boolean, and the last has an
  // unknown name.
  const struct {
    const char* attrs;
    const char* summary;  // of the one diagnostic; empty: none
  } cases[] = {
      {"nullable = false", ""},
      {"ephemeral = true", ""},
      {"nullable  = true\n  ephemeral = false", ""},
      {"nullable = \"maybe\"", "Unsuitable value type"},
      {"ephemeral = [true]", "Unsuitable value type"},
      {"deprecated = \"use region2\"", "Unsupported argument"},
  };
  zarnithVariableOpsImpl ops;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attrs);
    auto [v, diags] = ops.DecodeVariableBlock(
        *VariableBlock(std::string("variable \"v\" {\n  description = \"d\"\n  default = \"x\"\n  ") + c.attrs +
                       "\n}\n"),
        false);
    // What the other attributes give is there in every case.
    EXPECT_EQ(v.Description, "d");
    EXPECT_EQ(v.Default.AsString(), "x");
    if (*c.summary == '\0') {
      EXPECT_TRUE(diags.empty()) << diags.Error();
      continue;
    }
    ASSERT_EQ(diags.size(), 1u) << diags.Error();
    EXPECT_EQ(diags[0].Severity, ozm::DiagError);
    EXPECT_EQ(diags[0].Summary, c.summary);
    EXPECT_EQ(diags[0].Subject->Start.Line, 4);
  }
}

// A misspelt attribute name is an error, yet the description beside it is still decoded.
TEST(DecodeVariableBlock, ProblemsKeepWhatWasRead) {
  zarnithVariableOpsImpl ops;
  auto [v, diags] = ops.DecodeVariableBlock(
      *VariableBlock("variable \"v\" {\n  description = \"d\"\n  nullabel = false\n}\n"), false);
  EXPECT_TRUE(diags.HasErrors());
  EXPECT_EQ(v.Description, "d");

  // Defaults are evaluated without variables, so a reference cannot be resolved and is reported.
  auto [w, wdiags] = ops.DecodeVariableBlock(*VariableBlock("variable \"w\" {\n  default = var.x\n}\n"), false);
  EXPECT_TRUE(wdiags.HasErrors());
}

// The value's text and the file it came from.
std::pair<std::string, std::string> Parsed(const UnparsedValues& values, const std::string& name) {
  auto it = values.find(name);
  // A marker instead of an empty text, so an absent name cannot be mistaken for an empty value.
  if (it == values.end()) return {"<none>", ""};
  auto [in, diags] = it->second->ParseVariableValue();
  EXPECT_TRUE(diags.empty()) << diags.Error();
  // Values that are not strings are shown in their debug form, so that a mismatch prints something
  // readable.
  std::string text = in.Value.Type() == dynval::String ? in.Value.AsString() : in.Value.DebugString();
  return {text, in.SourceRange.Filename};
}

// The names form a ladder: a is only in the first file, b in the first two, and so on up to e,
// which is in all five. Each name must therefore come from the last source that holds it, which
// checks every step of the precedence between files.
TEST(CollectVariableValues, LaterSourcesWin) {
  TempDir d;
  d.Write("zarnith.znvars", "a = \"znvars\"\nb = \"znvars\"\nc = \"znvars\"\nd = \"znvars\"\ne = \"znvars\"\n");
  d.Write("zarnith.znvars.json", R"({"b": "json", "c": "json", "d": "json", "e": "json"})");
  d.Write("a.auto.znvars", "c = \"auto-a\"\nd = \"auto-a\"\ne = \"auto-a\"\n");
  d.Write("b.auto.znvars.json", R"({"d": "auto-b", "e": "auto-b"})");
  d.Write("listed.znvars", "e = \"listed\"\n");
  // Neither a default name, nor an automatic suffix, nor listed in the workspace, so it must be
  // left alone.
  d.Write("other.znvars", "x = \"not read\"\n");

  prepare::config::Workspace ws;
  ws.Name = "w";
  // The text looks like a list on purpose: it has to come back as the string "[1, 2]", and it must
  // not affect the file's own "a".
  ws.EnvVars = std::map<std::string, std::string>{{"ZN_VAR_a", "[1, 2]"}};
  ws.ZarnithVars = {d / "listed.znvars"};

  zarnithVariableOpsImpl ops;
  auto [values, diags] = ops.CollectVariableValues(d.path(), &ws);
  EXPECT_TRUE(diags.empty()) << diags.Error();
  // The file name is compared with the text, so the range must point to the winning file too.
  EXPECT_EQ(Parsed(values, "a"), (std::pair<std::string, std::string>{"znvars", d / "zarnith.znvars"}));
  EXPECT_EQ(Parsed(values, "b"), (std::pair<std::string, std::string>{"json", d / "zarnith.znvars.json"}));
  EXPECT_EQ(Parsed(values, "c"), (std::pair<std::string, std::string>{"auto-a", d / "a.auto.znvars"}));
  EXPECT_EQ(Parsed(values, "d"), (std::pair<std::string, std::string>{"auto-b", d / "b.auto.znvars.json"}));
  EXPECT_EQ(Parsed(values, "e"), (std::pair<std::string, std::string>{"listed", d / "listed.znvars"}));
  EXPECT_EQ(values.count("x"), 0u);

  // The environment entry keeps its full name and its text, unparsed, with
  // no source position.
  ASSERT_EQ(values.count("ZN_VAR_a"), 1u);
  auto [env, ediags] = values.at("ZN_VAR_a")->ParseVariableValue();
  EXPECT_TRUE(ediags.empty());
  EXPECT_EQ(env.SourceType, entities::kValueSourceEnv);
  ASSERT_TRUE(env.Value.Type() == dynval::String);
  EXPECT_EQ(env.Value.AsString(), "[1, 2]");
  EXPECT_EQ(env.SourceRange.Filename, "");
  EXPECT_EQ(env.SourceRange.Start.Byte, 0);
  EXPECT_EQ(env.SourceRange.End.Line, 0);

  auto [a, adiags] = values.at("a")->ParseVariableValue();
  EXPECT_EQ(a.SourceType, entities::kValueSourceZarnith);
  EXPECT_EQ(a.SourceRange.Start.Line, 1);
  // In `a = "znvars"` the opening quote is the fifth character: the range covers the value, not
  // the name.
  EXPECT_EQ(a.SourceRange.Start.Column, 5);
}

// The input ends in a plain e followed by the combining acute accent, two bytes in UTF-8. NFC
// joins them into the single letter é, so six bytes become five.
TEST(CollectVariableValues, EnvironmentValuesAreNormalised) {
  TempDir d;
  prepare::config::Workspace ws;
  ws.EnvVars = std::map<std::string, std::string>{{"ZN_VAR_n", "Cafe\xcc\x81"}};
  zarnithVariableOpsImpl ops;
  auto [values, diags] = ops.CollectVariableValues(d.path(), &ws);
  auto [in, idiags] = values.at("ZN_VAR_n")->ParseVariableValue();
  EXPECT_EQ(in.Value.AsString(), "Caf\xc3\xa9");
}

// Mixes an entry that cannot be read, a file with a syntax error and a listed file that does not
// exist. None of them may stop the collection.
TEST(CollectVariableValues, Failures) {
  TempDir d;
  // The name passes the automatic suffix test, so a read is tried and fails for a reason other
  // than absence.
  d.Write("x.auto.znvars/");
  // The first line has no value, which is a syntax error; the second is valid and must be kept.
  d.Write("bad.auto.znvars", "a = \nb = \"ok\"\n");
  prepare::config::Workspace ws;
  ws.ZarnithVars = {d / "missing.znvars"};
  zarnithVariableOpsImpl ops;
  auto [values, diags] = ops.CollectVariableValues(d.path(), &ws);
  std::vector<std::string> details;
  for (const auto& dg : diags) {
    // The syntax error is in the same list, so only the read failures are picked out by their
    // summary.
    if (dg.Summary == "Failed to read variables file") details.push_back(dg.Detail);
  }
  ASSERT_EQ(details.size(), 2u) << diags.Error();
  // Automatic files are read before listed ones, which fixes the order of the two details. The
  // middle of the text comes from the system, so only its start and end are checked.
  EXPECT_TRUE(details[0].starts_with("Error while reading " + (d / "x.auto.znvars") + ": ")) << details[0];
  EXPECT_TRUE(details[0].ends_with(".")) << details[0];
  EXPECT_EQ(details[1], "Given variables file " + (d / "missing.znvars") + " does not exist.");
  // The syntax error is reported and what could be read is kept.
  EXPECT_TRUE(diags.HasErrors());
  EXPECT_EQ(values.count("b"), 1u);
}

// With no workspace and a directory that does not exist, the default files are skipped as absent
// and the failed listing is ignored, so there is neither a value nor a diagnostic.
TEST(CollectVariableValues, NoWorkspaceAndUnlistableDirectory) {
  zarnithVariableOpsImpl ops;
  auto [values, diags] = ops.CollectVariableValues("testdata/no-such-dir", nullptr);
  EXPECT_TRUE(values.empty());
  EXPECT_TRUE(diags.empty());
}

}  // namespace
}  // namespace helper
