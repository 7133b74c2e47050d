/*
 * Tests the load as callers see it: the current-language reading, the fallback to the legacy one,
 * and the choice between their results. Load and LoadOne run it on files in memory, while the
 * tests that need a real file system call LoadModule on testdata or a scratch directory. The
 * legacy result replaces a failed current one only when it is free of problems. A test that
 * expects a diagnostic must therefore use input that both readings refuse, or call LoadCurrent
 * directly.
 */
#include "libs/zarnith-config-inspect/znconfig/load.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "libs/base/os/files.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "libs/zarnith-config-inspect/znconfig/loaders.h"
#include "libs/zarnith-config-inspect/znconfig/testing/memfs.h"

namespace znconfig {
namespace {

using testing::MemFS;

// One directory "m" holding the files given by name.
std::pair<Module, Diagnostics> Load(const std::map<std::string, std::string>& files) {
  std::map<std::string, std::string> paths;
  for (const auto& [name, src] : files) paths["m/" + name] = src;
  MemFS fs(std::move(paths));
  return LoadModuleFromFilesystem(fs, "m");
}

std::pair<Module, Diagnostics> LoadOne(const std::string& src) { return Load({{"main.zn", src}}); }

// Lets a test compare the whole list at once, so an unexpected extra diagnostic fails it too.
std::vector<std::string> Summaries(const Diagnostics& diags) {
  std::vector<std::string> out;
  for (const auto& d : diags) out.push_back(d.Summary);
  return out;
}

// An empty list still has a text of its own, "no problems", so Error() can be printed without
// checking first.
TEST(LoadModule, EmptyDirectoryHasNoProblems) {
  base::ScratchDir dir;
  auto [mod, diags] = LoadModule(dir.path());
  EXPECT_EQ(mod.Path, dir.path());
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(diags.Error(), "no problems");
  EXPECT_TRUE(mod.Variables.empty() && mod.Outputs.empty() && mod.RequiredProviders.empty() &&
              mod.ProviderConfigs.empty() && mod.ManagedResources.empty() && mod.DataResources.empty() &&
              mod.ModuleCalls.empty() && mod.RequiredCore.empty());
}

// Both readings fail on a missing directory, yet only the current one's error is returned. The
// same diagnostic is also kept in the module itself.
TEST(LoadModule, MissingDirectoryIsOneError) {
  auto [mod, diags] = LoadModule("testdata/missing");
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_TRUE(diags.HasErrors());
  EXPECT_EQ(diags[0].Severity, kDiagError);
  EXPECT_EQ(diags[0].Summary, "Failed to read directory");
  EXPECT_EQ(diags[0].Detail, "Directory testdata/missing does not exist or cannot be read.");
  EXPECT_FALSE(diags[0].Pos.has_value());
  EXPECT_EQ(mod.Diags.size(), 1u);
  EXPECT_TRUE(mod.Variables.empty());
}

// The default holds an interpolation, which the current language rejects and the legacy one keeps
// as plain text. An empty diagnostics list shows that nothing of the failed first reading is left
// over.
TEST(LoadModule, LegacyDirectoryLoadsThroughTheFallback) {
  auto [mod, diags] = LoadModule("testdata/legacy");
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_FALSE(diags.HasErrors());
  ASSERT_EQ(mod.Variables.count("name"), 1u);
  const Variable& name = mod.Variables["name"];
  EXPECT_EQ(name.Default, Value(std::string("${var.region}-x")));
  EXPECT_EQ(name.Type, "string");
  EXPECT_FALSE(name.Required);
  // The line number ties this test to the layout of the fixture: lines added above the variable
  // would break it.
  EXPECT_EQ(name.Pos, (SourcePos{"testdata/legacy/main.zn", 6}));
  // A nested object arrives as a list of maps, merged into one map.
  EXPECT_EQ(mod.Variables["tags"].Default, Value(Value::Map{{"team", Value(std::string("core"))}}));
  EXPECT_EQ(mod.Outputs["id"].Description, "The id");
  EXPECT_TRUE(mod.Outputs["id"].Sensitive);
  ASSERT_EQ(mod.ManagedResources.count("aws_instance.web"), 1u);
  EXPECT_EQ(mod.ManagedResources["aws_instance.web"].Provider, (ProviderRef{"aws", "west"}));
  ASSERT_EQ(mod.DataResources.count("data.aws_ami.img"), 1u);
  EXPECT_EQ(mod.ModuleCalls["net"].Source, "./net");
  EXPECT_EQ(mod.ModuleCalls["net"].Version, "1.2");
  EXPECT_EQ(mod.RequiredProviders["google"].VersionConstraints, std::vector<std::string>{"~> 3.0"});
  EXPECT_EQ(mod.RequiredCore, std::vector<std::string>{">= 0.12"});
  // The resources' provider gets an entry; the legacy reading records no
  // provider configurations.
  EXPECT_EQ(mod.RequiredProviders.count("aws"), 1u);
  EXPECT_TRUE(mod.ProviderConfigs.empty());
}

TEST(LoadModule, BothLoadsFailingKeepsTheCurrentResult) {
  // The legacy reading refuses the variable declared twice.
  auto [mod, diags] = LoadModule("testdata/both-fail");
  ASSERT_TRUE(diags.HasErrors());
  ASSERT_FALSE(diags.empty());
  // Current-language diagnostics point into the file.
  ASSERT_TRUE(diags[0].Pos.has_value());
  // A position tells the two readings apart, since legacy failures leave Pos unset.
  EXPECT_EQ(diags[0].Pos->Filename, "testdata/both-fail/main.zn");
  EXPECT_EQ(mod.Variables.count("a"), 1u);
  EXPECT_TRUE(mod.Variables["a"].Required);  // the override has no default
}

// "0_override.zn" sorts before the other two names, so plain name order would leave "json" as the
// description. Getting "over" shows that override files are applied last. The repeated
// declarations are merged without a problem in this reading.
TEST(LoadModule, FileSelectionOrderDecides) {
  auto [mod, diags] = Load({{"0_override.zn", "variable \"v\" { description = \"over\" }\n"},
                            {"a.zn", "variable \"v\" { description = \"first\" }\n"},
                            {"b.zn.json", R"({"variable": {"v": {"description": "json"}}})"}});
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(mod.Variables["v"].Description, "over");
  EXPECT_EQ(mod.Variables["v"].Pos.Filename, "m/0_override.zn");
}

TEST(LoadModule, Variables) {
  struct Case {
    std::string name;
    std::string src;
    std::string type;
    // Value() stands both for no default and for a null one; `required` tells them apart. A
    // variable with `default = null` is not required, one with an empty body is.
    Value def;
    bool required;
    bool sensitive = false;
  };
  // The integer case lies above 2^53, where neighbouring doubles are 2 apart. 12345678901234567
  // falls halfway between two of them and rounds to the even one, 12345678901234568.
  const Case cases[] = {
      {"empty body", "variable \"v\" {}", "", Value(), true},
      {"type kept as written", "variable \"v\" {\n  type = list( string )\n  default = [\"a\", \"b\"]\n}",
       "list( string )", Value(Value::List{Value(std::string("a")), Value(std::string("b"))}), false},
      {"keyword type", "variable \"v\" {\n  type = string\n}", "string", Value(), true},
      {"quoted type", "variable \"v\" {\n  type = \"map\"\n}", "map", Value(), true},
      {"object default is a map", "variable \"v\" {\n  default = { a = 1, b = true, c = null }\n}", "",
       Value(Value::Map{{"a", Value(1.0)}, {"b", Value(true)}, {"c", Value()}}), false},
      {"integer default becomes a double", "variable \"v\" {\n  default = 12345678901234567\n}", "",
       Value(12345678901234568.0), false},
      {"null default", "variable \"v\" {\n  default = null\n}", "", Value(), false},
      {"sensitive", "variable \"v\" {\n  sensitive = true\n}", "", Value(), true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [mod, diags] = LoadOne(c.src);
    EXPECT_TRUE(diags.empty()) << diags.Error();
    ASSERT_EQ(mod.Variables.count("v"), 1u);
    const Variable& v = mod.Variables["v"];
    EXPECT_EQ(v.Name, "v");
    EXPECT_EQ(v.Type, c.type);
    EXPECT_EQ(v.Default, c.def) << v.Default.String();
    EXPECT_EQ(v.Required, c.required);
    EXPECT_EQ(v.Sensitive, c.sensitive);
    EXPECT_EQ(v.Pos, (SourcePos{"m/main.zn", 1}));
  }
}

TEST(LoadModule, DefaultThatRefersToAVariableIsAnError) {
  // The legacy reading refuses the unquoted reference too, so the current
  // result stands.
  auto [mod, diags] = LoadOne("variable \"v\" {\n  default = var.x\n}\n");
  ASSERT_TRUE(diags.HasErrors());
  EXPECT_EQ(diags[0].Severity, kDiagError);
  // The diagnostic points at the default's own line, not at the start of the block.
  EXPECT_EQ(diags[0].Pos, (SourcePos{"m/main.zn", 2}));
  EXPECT_TRUE(mod.Variables["v"].Default.empty());
  // Writing the argument is enough to make the variable optional, even though its value could not
  // be worked out and stays empty.
  EXPECT_FALSE(mod.Variables["v"].Required);
}

// The largest double is about 1.8e308, so 1e400 does not fit. Variable "w" repeats the reference
// that both readings refuse, so the current result is returned whatever the legacy reading makes
// of the number.
TEST(LoadModule, DefaultOutOfDoubleRangeIsAnError) {
  auto [mod, diags] = LoadOne("variable \"v\" {\n  default = 1e400\n}\nvariable \"w\" {\n  default = var.x\n}\n");
  ASSERT_TRUE(diags.HasErrors());
  bool found = false;
  // "w" adds a diagnostic of its own, so the one for "v" is searched for rather than expected at a
  // fixed index.
  for (const auto& d : diags) {
    if (d.Summary.starts_with("failed to re-parse default value from JSON: ")) {
      found = true;
      EXPECT_FALSE(d.Pos.has_value());
    }
  }
  EXPECT_TRUE(found) << diags.Error();
  // The failed conversion must leave the default empty, not infinite or cut to the largest double.
  EXPECT_TRUE(mod.Variables["v"].Default.empty());
}

TEST(LoadModule, ProvidersAndResources) {
  auto [mod, diags] = LoadOne(R"(
provider "aws" {
  alias   = "west"
  version = "~> 2.0"
}
provider "aws" {}
resource "aws_instance" "plain" {}
resource "aws_instance" "ref" {
  provider = aws.west
}
resource "aws_instance" "text" {
  provider = "aws.west"
}
resource "aws_instance" "extra" {
  provider = aws.west.extra
}
data "google_thing" "d" {
  provider = google
}
)");
  EXPECT_TRUE(diags.empty()) << diags.Error();
  // Configurations are keyed by name and alias, "aws.west", or by the name alone when there is no
  // alias. The two `aws` blocks thus stay apart here but share one entry in RequiredProviders.
  EXPECT_EQ(mod.ProviderConfigs["aws.west"], (ProviderConfig{"aws", "west"}));
  EXPECT_EQ(mod.ProviderConfigs["aws"], (ProviderConfig{"aws", ""}));
  EXPECT_EQ(mod.ProviderConfigs.size(), 2u);
  EXPECT_EQ(mod.RequiredProviders["aws"].VersionConstraints, std::vector<std::string>{"~> 2.0"});
  // Without a provider argument the name comes from the resource type, `aws_instance`.
  EXPECT_EQ(mod.ManagedResources["aws_instance.plain"].Provider, (ProviderRef{"aws", ""}));
  // A bare reference and a quoted one mean the same, and parts after the alias, as in
  // `aws.west.extra`, are ignored without a problem.
  for (const char* key : {"aws_instance.ref", "aws_instance.text", "aws_instance.extra"}) {
    EXPECT_EQ(mod.ManagedResources[key].Provider, (ProviderRef{"aws", "west"})) << key;
  }
  EXPECT_EQ(mod.DataResources["data.google_thing.d"].Provider, (ProviderRef{"google", ""}));
  EXPECT_EQ(mod.DataResources["data.google_thing.d"].Mode, kDataResource);
  // The final pass adds the requirement nobody declared.
  EXPECT_EQ(mod.RequiredProviders.count("google"), 1u);
}

TEST(LoadModule, InterpolatedProviderIsAnInvalidReference) {
  // The current-language reading alone: the legacy one takes the text as it is.
  MemFS fs(std::map<std::string, std::string>{
      {"m/main.zn", "resource \"aws_instance\" \"x\" {\n  provider = \"${var.p}\"\n}\n"}});
  // Through LoadModule the legacy result would win and this diagnostic would be gone.
  auto [mod, diags] = internal::LoadCurrent(fs, "m");
  ASSERT_TRUE(diags.HasErrors());
  EXPECT_EQ(Summaries(diags), std::vector<std::string>{"Invalid provider reference"});
  EXPECT_EQ(diags[0].Detail,
            "Provider argument requires a provider name followed by an optional alias, like \"aws.foo\".");
  EXPECT_EQ(diags[0].Pos, (SourcePos{"m/main.zn", 2}));
  // An invalid reference stays empty. It does not fall back to the `aws` that the resource type
  // would give.
  EXPECT_EQ(mod.ManagedResources["aws_instance.x"].Provider, (ProviderRef{"", ""}));
}

TEST(LoadModule, ModuleCallOverrideKeepsTheEarlierSource) {
  auto [mod, diags] = Load({{"main.zn", "module \"net\" {\n  source = \"./net\"\n  version = \"1.0\"\n}\n"},
                            {"override.zn", "module \"net\" {}\n"}});
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(mod.ModuleCalls["net"].Source, "./net");
  // Only the source survives an override that leaves it out. The version "1.0" is not carried
  // over, and the position moves to the override file.
  EXPECT_EQ(mod.ModuleCalls["net"].Version, "");
  EXPECT_EQ(mod.ModuleCalls["net"].Pos.Filename, "m/override.zn");
}

// Several `required_providers` blocks add up per provider. For google, the alias comes from the
// first block and the version from the second. The legacy reading refuses `required_providers`
// inside `zarnith`, so it cannot replace this result and hide the conflict.
TEST(LoadModule, RequiredProvidersMerge) {
  auto [mod, diags] = LoadOne(R"(
zarnith {
  required_version = ">= 1.0"
  required_providers {
    aws = "~> 2.0"
    google = { source = "acme/google", configuration_aliases = [google.east] }
  }
  required_providers {
    google = { source = "other/google", version = "3.1" }
  }
}
zarnith {
  required_version = "< 2.0"
}
)");
  EXPECT_EQ(Summaries(diags), std::vector<std::string>{"Multiple provider source attributes"});
  EXPECT_EQ(diags[0].Detail, "Found multiple source attributes for provider google: \"acme/google\", \"other/google\"");
  EXPECT_EQ(mod.RequiredCore, (std::vector<std::string>{">= 1.0", "< 2.0"}));
  EXPECT_EQ(mod.RequiredProviders["aws"], (ProviderRequirement{"", {"~> 2.0"}, {}}));
  // After the conflict the source seen first stays in place, and the version beside the second
  // source is still added.
  EXPECT_EQ(mod.RequiredProviders["google"],
            (ProviderRequirement{"acme/google", {"3.1"}, {ProviderRef{"google", "east"}}}));
}

// `required_providers` counts only inside a `zarnith` block. At the top level it is accepted but
// leaves no requirement, even for the `aws` it names.
TEST(LoadModule, ComponentAndTopLevelRequiredProvidersAreIgnored) {
  auto [mod, diags] = LoadOne("component \"c\" {\n  anything = 1\n}\nrequired_providers {\n  aws = 1\n}\n");
  EXPECT_TRUE(diags.empty()) << diags.Error();
  EXPECT_TRUE(mod.RequiredProviders.empty());
}

// The second variable in a.zn is never closed. What came before the error is kept and b.zn is
// still read, whereas the legacy reading stops at its first problem.
TEST(LoadModule, SyntaxErrorKeepsWhatWasParsed) {
  auto [mod, diags] = Load({{"a.zn", "variable \"ok\" {}\nvariable \"bad\" {\n"}, {"b.zn", "output \"o\" {}\n"}});
  EXPECT_TRUE(diags.HasErrors());
  EXPECT_EQ(mod.Variables.count("ok"), 1u);
  EXPECT_EQ(mod.Outputs.count("o"), 1u);
}

TEST(LoadModule, UnreadableFile) {
  // The second argument names the files whose reading fails: a.zn is listed in the directory but
  // cannot be read.
  MemFS fs({{"m/a.zn", ""}}, {"m/a.zn"});
  auto [mod, diags] = LoadModuleFromFilesystem(fs, "m");
  ASSERT_EQ(diags.size(), 1u);  // the legacy reading fails on it too
  EXPECT_EQ(diags[0].Summary, "Failed to read file");
  EXPECT_EQ(diags[0].Detail, "The configuration file \"m/a.zn\" could not be read.");
}

// A repository may hold a link to a device or a FIFO under a configuration
// file's name: the load names it and goes on, never waiting or reading
// without end.
TEST(LoadModule, FileThatNeverEndsIsNamed) {
  base::ScratchDir dir;
  const std::string d = dir.path();
  // WriteFile returns an error that tests true on failure, hence ASSERT_FALSE.
  ASSERT_FALSE(base::files::WriteFile(d + "/main.zn", base::files::Write::kInPlace, base::files::Links::kFollow,
                                      "variable \"ok\" {}\n"));
  // Reading /dev/zero never reaches an end, and opening a FIFO for reading normally waits for a
  // writer. Without a check of the file type, either could hang the test instead of failing it.
  ASSERT_EQ(symlink("/dev/zero", (d + "/zero.zn").c_str()), 0);
  ASSERT_EQ(mkfifo((d + "/fifo.zn.json").c_str(), 0644), 0);
  auto [mod, diags] = LoadModule(d);
  ASSERT_EQ(diags.size(), 2u) << diags.Error();
  for (size_t i = 0; i < diags.size(); ++i) {
    // The diagnostics follow the order of the file names, so the FIFO comes before the link.
    const std::string name = d + (i == 0 ? "/fifo.zn.json" : "/zero.zn");
    EXPECT_EQ(diags[i].Summary, "Failed to read file");
    EXPECT_EQ(diags[i].Detail, "The configuration file \"" + name + "\" could not be read: not a regular file.");
  }
  EXPECT_EQ(mod.Variables.count("ok"), 1u);
}

// The resource with one label makes the legacy reading fail as well, which keeps the current
// result. `variable {}` alone would not do, since the legacy reading skips it without a word. Each
// bad block is left out, and "v" after them is still loaded.
TEST(LoadModule, WrongLabelCountIsReportedAndSkipped) {
  auto [mod, diags] = LoadOne("variable {}\nresource \"only_type\" {}\nvariable \"v\" {}\n");
  EXPECT_TRUE(diags.HasErrors());
  EXPECT_EQ(mod.Variables.size(), 1u);
  EXPECT_TRUE(mod.ManagedResources.empty());
}

}  // namespace
}  // namespace znconfig
