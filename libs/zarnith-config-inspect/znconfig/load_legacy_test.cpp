/*
 * Tests the legacy reading by itself, without the fallback logic around it. Legacy places the
 * given sources in an in-memory directory `m` and runs LoadLegacy on it, so expected paths start
 * with `m/`. The first tests pin down the single diagnostic that ends a load, and the later ones
 * what a load without problems records. The last test needs no files: it hands
 * UnwrapJSONObjectKeys a syntax tree built by hand.
 */
#include <gtest/gtest.h>

#include "libs/zarnith-config-inspect/znconfig/loaders.h"
#include "libs/zarnith-config-inspect/znconfig/testing/memfs.h"

namespace znconfig::internal {
namespace {

using testing::MemFS;

std::pair<Module, Diagnostics> Legacy(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> paths;
  for (const auto& [name, src] : files) paths["m/" + name] = src;
  MemFS fs(std::move(paths));
  return LoadLegacy(fs, "m");
}

// The columns in the label cases are those of the first label, because the block type has been
// filtered off by then: in `variable "a" "b" {}` the label "a" starts at column 10, in `data "t"
// {}` at column 6.
TEST(LoadLegacy, TheFirstProblemEndsTheLoad) {
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    // Empty when only the start of the message is checked, since the rest is the decoder's own
    // wording.
    std::string summary;
  };
  const Case cases[] = {
      {"duplicate variable",
       {{"main.zn", "variable \"a\" {}"}, {"override.zn", "variable \"a\" {}"}},
       "duplicate variable block for \"a\""},
      {"duplicate output", {{"main.zn", "output \"o\" {}\noutput \"o\" {}"}}, "duplicate output block for \"o\""},
      {"duplicate resource",
       {{"main.zn", "resource \"t\" \"n\" {}\nresource \"t\" \"n\" {}"}},
       "duplicate resource block for \"t.n\""},
      {"duplicate data",
       {{"main.zn", "data \"t\" \"n\" {}\ndata \"t\" \"n\" {}"}},
       "duplicate resource block for \"data.t.n\""},
      {"required_providers in zarnith",
       {{"main.zn", "zarnith {\n  required_providers {\n    aws = \"1\"\n  }\n}"}},
       "zarnith.required_providers must not exist"},
      {"two variable labels", {{"main.zn", "variable \"a\" \"b\" {}"}}, "variable block at 1:10 has no label"},
      {"two output labels", {{"main.zn", "output \"a\" \"b\" {}"}}, "output block at 1:8 has no label"},
      {"one resource label", {{"main.zn", "resource \"t\" {}"}}, "resource block at 1:10 has wrong label count"},
      {"one data label", {{"main.zn", "data \"t\" {}"}}, "resource block at 1:6 has wrong label count"},
      {"two module labels", {{"main.zn", "module \"a\" \"b\" {}"}}, "module block at 1:8 has no label"},
      {"two provider labels", {{"main.zn", "provider \"a\" \"b\" {}"}}, "provider block at 1:10 has no label"},
      {"bad variable body", {{"main.zn", "variable \"v\" {\n  type = [1]\n}"}}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [mod, diags] = Legacy(c.files);
    // Stops the test here unless there is exactly one diagnostic, as the lines below index the
    // first.
    ASSERT_EQ(diags.size(), 1u) << diags.Error();
    EXPECT_EQ(diags[0].Severity, kDiagError);
    if (c.summary.empty()) {
      EXPECT_TRUE(diags[0].Summary.starts_with("invalid variable block at 1:10: ")) << diags[0].Summary;
    } else {
      EXPECT_EQ(diags[0].Summary, c.summary);
    }
    EXPECT_EQ(diags[0].Detail, "");
    // A legacy failure carries its position inside the summary text, never in Pos.
    EXPECT_FALSE(diags[0].Pos.has_value());
  }
}

// The brace is left open. The path in the message comes from LoadFile, as the parser sees only the
// text.
TEST(LoadLegacy, ParseErrorNamesTheFile) {
  auto [mod, diags] = Legacy({{"main.zn", "variable \"v\" {\n"}});
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_TRUE(diags[0].Summary.starts_with("Error parsing m/main.zn: ")) << diags[0].Summary;
}

// With its type filtered off, the first block has no key left and is dropped before any label
// check. "v" has no default, so it is required.
TEST(LoadLegacy, UnlabelledVariableIsSkipped) {
  auto [mod, diags] = Legacy({{"main.zn", "variable {\n  default = 1\n}\nvariable \"v\" {}"}});
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(mod.Variables.size(), 1u);
  EXPECT_TRUE(mod.Variables["v"].Required);
}

TEST(LoadLegacy, ResourceProviders) {
  auto [mod, diags] = Legacy({{"main.zn", R"(
resource "aws_instance" "a" { provider = "aws.west" }
resource "aws_instance" "b" { provider = ".west" }
resource "aws_instance" "c" {}
resource "aws_instance" "d" { provider = "google" }
)"}});
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(mod.ManagedResources["aws_instance.a"].Provider, (ProviderRef{"aws", "west"}));
  // The name is missing from ".west", so it is taken from the resource type while the alias stays.
  EXPECT_EQ(mod.ManagedResources["aws_instance.b"].Provider, (ProviderRef{"aws", "west"}));
  EXPECT_EQ(mod.ManagedResources["aws_instance.c"].Provider, (ProviderRef{"aws", ""}));
  EXPECT_EQ(mod.ManagedResources["aws_instance.d"].Provider, (ProviderRef{"google", ""}));
  EXPECT_EQ(mod.ManagedResources["aws_instance.a"].Pos, (SourcePos{"m/main.zn", 2}));
}

// The second `aws` block gives no version and so adds no constraint. The override's module call
// replaces the version but, having no source, keeps "./net" from main.zn.
TEST(LoadLegacy, ProvidersAndModuleCalls) {
  auto [mod, diags] = Legacy({{"main.zn",
                               "provider \"aws\" {\n  version = \"~> 2.0\"\n}\nprovider \"aws\" {}\n"
                               "module \"net\" {\n  source = \"./net\"\n  version = \"1\"\n}\n"},
                              {"override.zn", "module \"net\" {\n  version = \"2\"\n}\n"}});
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(mod.RequiredProviders["aws"].VersionConstraints, std::vector<std::string>{"~> 2.0"});
  EXPECT_TRUE(mod.ProviderConfigs.empty());
  EXPECT_EQ(mod.ModuleCalls["net"].Source, "./net");
  EXPECT_EQ(mod.ModuleCalls["net"].Version, "2");
}

TEST(LoadLegacy, JSONFiles) {
  auto [mod, diags] = Legacy({{"main.zn.json", R"({
  "variable": {"v": {"default": {"a": 1}, "description": "d"}},
  "resource": {"aws_instance": {"web": {"lifecycle": {"ignore": true}}}},
  "output": {"o": {"sensitive": true}}
})"}});
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(mod.Variables["v"].Description, "d");
  // Numbers keep their integer type in this reading, whereas the current language turns them into
  // doubles.
  EXPECT_EQ(mod.Variables["v"].Default, Value(Value::Map{{"a", Value(int32_t{1})}}));
  // The folded object keys are put back: the resource keeps two labels.
  ASSERT_EQ(mod.ManagedResources.count("aws_instance.web"), 1u);
  EXPECT_TRUE(mod.Outputs["o"].Sensitive);
}

// Three labels on a native block are a mistake that the loaders' label checks must still see, so
// nothing may be folded there. The same keys from JSON are nested objects and are folded down to
// the depth asked for.
TEST(LoadLegacy, UnwrapLeavesNativeItemsAlone) {
  namespace ast = ozm1::ast;
  auto key = [](std::string text, bool json) {
    ozm1::token::Token t;
    t.Type = ozm1::token::Type::kString;
    // Text holds the token as written, quotes included, so the comparisons below expect them as
    // well.
    t.Text = "\"" + text + "\"";
    t.JSON = json;
    return std::make_shared<ast::ObjectKey>(t);
  };
  for (bool json : {false, true}) {
    auto item = std::make_shared<ast::ObjectItem>();
    item->Keys = {key("a", json), key("b", json), key("c", json)};
    item->Val = std::make_shared<ast::ObjectType>();
    UnwrapJSONObjectKeys(item, 1);
    if (!json) {
      EXPECT_EQ(item->Keys.size(), 3u);
      continue;
    }
    // a { b { c {} } }
    ASSERT_EQ(item->Keys.size(), 1u);
    auto b = std::static_pointer_cast<ast::ObjectType>(item->Val)->List->Items.at(0);
    EXPECT_EQ(b->Keys.at(0)->Token.Text, "\"b\"");
    auto c = std::static_pointer_cast<ast::ObjectType>(b->Val)->List->Items.at(0);
    EXPECT_EQ(c->Keys.at(0)->Token.Text, "\"c\"");
    // The original body must end up under the innermost key.
    EXPECT_EQ(c->Val->NodeKind(), ast::Kind::kObjectType);
  }
}

}  // namespace
}  // namespace znconfig::internal
