/*
 * Exercises both stages of configuration handling against real files and directories in scratch
 * folders. The parsing tests write small sources, run ParseConfig and compare either the error
 * text or the decoded fields. The validation tests build ConfigFile values directly, so
 * TransformAndValidateConfig is tested without the parser. Error cases sit in tables whose
 * expected messages are spelled out, so a change of wording in the implementation has to be
 * repeated here.
 */
#include "helper/prepare_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "libs/base/os/testing/scratch_dir.h"

namespace prepare::config {
namespace {

namespace fs = std::filesystem;
using TempDir = base::ScratchDir;

// The cases cover failures from the decoder as well as from CheckShape. The latter have fixed
// messages and are compared in full, while decoder diagnostics are pinned only by their prefix.
TEST(ParseConfigTest, Errors) {
  struct Case {
    const char* name;
    const char* src;
    std::string want;  // exact text, or a prefix ending in ": "
  };
  const Case cases[] = {
      {"neither attribute", "# nothing\n", "both skip-dir and projects cannot be empty"},
      {"workspace without values", R"(projects = [{ dir = "a", workspaces = [{ name = "w" }] }])",
       "both env-vars and zarnith-vars cannot be empty"},
      {"workspace without name", R"(projects = [{ dir = "a", workspaces = [{ name = "", env-vars = {} }] }])",
       "workspace name is required"},
      {"null workspaces", R"(projects = [{ dir = "a", workspaces = null }])", "workspaces are required"},
      // The directory is checked only after the workspaces passed.
      {"empty dir after good workspaces", R"(projects = [{ dir = "", workspaces = [{ name = "w", env-vars = {} }] }])",
       "dir is required"},
      {"empty dir and bad workspace", R"(projects = [{ dir = "", workspaces = [{ name = "w" }] }])",
       "both env-vars and zarnith-vars cannot be empty"},
      {"project without dir", R"(projects = [{ workspaces = [] }])", "unable to decode config file: "},
      {"unknown attribute", "skip-dir = []\nother = 1\n", "unable to decode config file: "},
      {"a block", "skip-dir = []\nproject \"a\" {}\n", "unable to decode config file: "},
      {"wrong type", R"(skip-dir = "a")", "unable to decode config file: "},
      {"a variable", "skip-dir = [var.x]\n", "unable to decode config file: "},
      {"syntax", "skip-dir = [\n", "unable to parse config file: "},
  };
  TempDir tmp;
  int i = 0;
  for (const auto& c : cases) {
    // The counter gives each case its own file, so no source overwrites another.
    std::string path = tmp.Write("c" + std::to_string(i++) + ".json", c.src);  // native whatever the name
    auto [cfg, err] = ParseConfig(path);
    // An assertion rather than an expectation, because the lines below read the message of an
    // error that must exist.
    ASSERT_TRUE(err) << c.name;
    EXPECT_FALSE(cfg.has_value()) << c.name;
    if (c.want.ends_with(": ")) {
      EXPECT_TRUE(err.Message().starts_with(c.want)) << c.name << ": " << err.Message();
      // A message equal to the bare prefix would pass the check above, so the length shows that
      // some detail was appended.
      EXPECT_GT(err.Message().size(), c.want.size()) << c.name << ": the diagnostics follow";
    } else {
      EXPECT_EQ(err.Message(), c.want) << c.name;
    }
  }
}

// Follows values from source text to struct fields, including the difference between absent and
// empty attributes.
TEST(ParseConfigTest, ReadsTheFile) {
  TempDir tmp;
  std::string path = tmp.Write("prep.ozm", R"(
skip-dir = ["modules", "legacy/old"]
projects = [
  {
    dir = "infra/network"
    workspaces = [
      { name = "dev", env-vars = { ZN_VAR_region = "eu-west-1", ZN_VAR_n = 3 } },
      { name = "prod", zarnith-vars = ["prod.znvars"] },
    ]
  },
  { dir = ".", workspaces = [{ name = "root", env-vars = {} }] },
]
)");
  auto [cfg, err] = ParseConfig(path);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(cfg.has_value());
  EXPECT_EQ(cfg->SkipDirs, (std::vector<std::string>{"modules", "legacy/old"}));
  ASSERT_EQ(cfg->Projects.size(), 2u);
  const Project& net = cfg->Projects[0];
  EXPECT_EQ(net.Dir, "infra/network");
  ASSERT_EQ(net.Workspaces.size(), 2u);
  // ZN_VAR_n is written as the number 3 and arrives as "3", because the spec declares env-vars as
  // a map of strings. Comparing the optional directly with a map also fails if it is absent.
  EXPECT_EQ(net.Workspaces[0].EnvVars,
            (std::map<std::string, std::string>{{"ZN_VAR_n", "3"}, {"ZN_VAR_region", "eu-west-1"}}));
  // The first workspace has no zarnith-vars, which becomes an empty vector; the missing env-vars
  // of the second stays visible as an optional without a value.
  EXPECT_TRUE(net.Workspaces[0].ZarnithVars.empty());
  EXPECT_FALSE(net.Workspaces[1].EnvVars.has_value());
  EXPECT_EQ(net.Workspaces[1].ZarnithVars, (std::vector<std::string>{"prod.znvars"}));
  // An empty map is not an absent one.
  ASSERT_TRUE(cfg->Projects[1].Workspaces[0].EnvVars.has_value());
  EXPECT_TRUE(cfg->Projects[1].Workspaces[0].EnvVars->empty());

  // One of the two top-level attributes is enough, and the null projects list is stored as an
  // empty vector.
  auto [only, err2] = ParseConfig(tmp.Write("skip.ozm", "skip-dir = [\"a\"]\n"));
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_TRUE(only->Projects.empty());
}

// A blank path means no configuration and is no error, whereas a path that names no file is one.
TEST(ParseConfigTest, BlankAndMissingPaths) {
  auto [none, err] = ParseConfig("  \t");
  EXPECT_FALSE(err);
  EXPECT_FALSE(none.has_value());
  auto [missing, err2] = ParseConfig("no/such/prep.ozm");
  EXPECT_EQ(err2.Message(), "config file does not exist: no/such/prep.ozm");
}

// The default env is an empty map, not an absent one. The parameters put files before env, the
// reverse of the struct, so that cases can list files without spelling out an environment.
Workspace Ws(const std::string& name, std::vector<std::string> files = {},
             std::optional<std::map<std::string, std::string>> env = std::map<std::string, std::string>{}) {
  // Aggregate initialization goes by position, so this depends on the field order Name, EnvVars,
  // ZarnithVars.
  return Workspace{name, std::move(env), std::move(files)};
}

TEST(TransformAndValidateConfigTest, Errors) {
  TempDir wd;
  // This directory exists, so cases that use it pass the existence check and fail on lying outside
  // wd. The relative case also needs both scratch directories to share a parent, as it reaches
  // this one through "../" and its last path component.
  TempDir outside;
  for (const char* d : {"a", "net"}) fs::create_directories(wd / d);
  struct Case {
    const char* name;
    std::string dir;
    std::vector<Workspace> workspaces;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"missing", "nope", {Ws("w")}, "could not find project directory: " + wd / "nope" + " "},
      {"absolute outside",
       outside.path(),
       {Ws("w")},
       "could not find project : " + outside.path() + " in the current working directory"},
      {"relative outside",
       "../" + fs::path(outside.path()).filename().string(),
       {Ws("w")},
       "could not find project : " + outside.path() + " in the current working directory"},
      {"skipped", "a/", {Ws("w")}, "directory is a part of skip-dir and projects: " + wd / "a" + " "},
      {"skipped absolute", wd / "a", {Ws("w")}, "directory is a part of skip-dir and projects: " + wd / "a" + " "},
      {"variable file",
       "net",
       {Ws("w", {"ok.znvars", "vars.tfvars"})},
       "unsupported extension for zarnith variables file, must be of type .znvars or .znvars.json: vars.tfvars"},
      {"environment key",
       "net",
       {Ws("w", {}, std::map<std::string, std::string>{{"ZN_VAR_a", "1"}, {"region", "x"}})},
       "unsupported environment variable, must have ZN_VAR_ prefix: region"},
  };
  for (const auto& c : cases) {
    // Every case skips "a", which matters only to those whose directory resolves to it; the others
    // use different directories and reach their own check.
    ConfigFile cfg{{"a"}, {Project{c.dir, c.workspaces}}};
    auto [got, err] = TransformAndValidateConfig(wd.path(), cfg);
    EXPECT_EQ(err.Message(), c.want) << c.name;
    EXPECT_FALSE(got.has_value()) << c.name;
  }
}

TEST(TransformAndValidateConfigTest, KeysByRelativeDirectoryAndName) {
  TempDir wd;
  fs::create_directories(wd / "net/vpc");
  // A folder whose name begins with two dots lies inside, like any other.
  fs::create_directories(wd / "..hidden");
  // Four projects give three keys, since the absolute net/vpc and "./net/vpc/" are the same
  // directory.
  ConfigFile cfg{
      {"skipped"},
      {Project{".", {Ws("root")}}, Project{wd / "net/vpc", {Ws("dev", {"a.znvars"}), Ws("dev", {"b.znvars.json"})}},
       Project{"./net/vpc/", {Ws("prod")}}, Project{"..hidden", {Ws("notes")}}}};
  auto [got, err] = TransformAndValidateConfig(wd.path(), cfg);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->SkipDirs, (std::vector<std::string>{"skipped"}));
  // The size is checked before the lookups below, because operator[] on the map would add a
  // missing key.
  ASSERT_EQ(got->Projects.size(), 3u);
  EXPECT_EQ(got->Projects["."].count("root"), 1u);
  EXPECT_EQ(got->Projects["..hidden"].count("notes"), 1u);
  // The later project of the same directory replaces the earlier one.
  ASSERT_EQ(got->Projects["net/vpc"].size(), 1u);
  EXPECT_EQ(got->Projects["net/vpc"].count("prod"), 1u);
  EXPECT_FALSE(got->Empty());

  // The duplicate dev workspaces are tried again on their own, since above their project was
  // replaced by the one holding prod.
  auto [first, err2] = TransformAndValidateConfig(
      wd.path(), ConfigFile{{}, {Project{"net/vpc", {Ws("dev", {"a.znvars"}), Ws("dev", {"b.znvars.json"})}}}});
  ASSERT_FALSE(err2) << err2.Message();
  // A later workspace of the same name replaces an earlier one.
  EXPECT_EQ(first->Projects["net/vpc"]["dev"].ZarnithVars, (std::vector<std::string>{"b.znvars.json"}));

  // A config with neither list passes this stage, although ParseConfig refuses a file with neither
  // attribute, and the result reports itself as Empty.
  auto [empty, err3] = TransformAndValidateConfig(wd.path(), ConfigFile{});
  ASSERT_FALSE(err3);
  EXPECT_TRUE(empty->Empty());
}

}  // namespace
}  // namespace prepare::config
