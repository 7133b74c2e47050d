// The generated variables.zn: its golden text, its determinism, the
// refused key collisions and the names that reach the hosted service.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "commands/prepare/prepare.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/zne/variables.h"

namespace prepare {
namespace {

using dynval::Value;

// The defaults describe a plain value from a variable file, the source "zarnith"; tests pass "env"
// for one from the environment.
std::shared_ptr<entities::Variable> Var(std::string name, dynval::Type type, Value value, bool sensitive = false,
                                        std::string source = "zarnith") {
  auto v = std::make_shared<entities::Variable>();
  v->Name = std::move(name);
  // Reads v->Name because `name` has already been moved from.
  v->Description = "the " + v->Name;
  v->Type = std::move(type);
  v->Value = std::move(value);
  v->Sensitive = sensitive;
  v->SourceType = std::move(source);
  return v;
}

std::shared_ptr<entities::ZncWorkspaceData> Workspace(std::string local, std::string hosted,
                                                      std::vector<std::shared_ptr<entities::Variable>> vars) {
  auto ws = std::make_shared<entities::ZncWorkspaceData>();
  ws->LocalName = std::move(local);
  ws->ZncName = std::move(hosted);
  ws->Variables = std::make_shared<entities::VariableData>();
  // Keyed by name, so a repeated name in `vars` keeps the last one.
  for (auto& v : vars) ws->Variables->VariablesBlocks[v->Name] = v;
  return ws;
}

// The hosted names are passed in, not derived here, so a test can set up collisions that the
// naming functions would have to produce otherwise.
std::shared_ptr<entities::ZncConfig> Config(std::string dir, std::string project, std::string backend_file,
                                            std::vector<std::shared_ptr<entities::ZncWorkspaceData>> ws) {
  auto c = std::make_shared<entities::ZncConfig>();
  c->DirectoryPath = std::move(dir);
  c->ProjectName = std::move(project);
  c->BackendFileName = std::move(backend_file);
  c->CurrentBackend = "s3";
  c->Workspaces = std::move(ws);
  return c;
}

// A repository with the working directory itself and 'net/vpc' as migration
// directories, VCS-driven, on the migration branch with a pull request.
MigrationData Sample() {
  // Tests change single fields of this sample, so a change here can alter the golden text and the
  // lines that DerivedSettings looks for.
  MigrationData d;
  d.GitData = std::make_shared<entities::GitData>();
  d.GitData->CurrentBranch = "ulv-migrate-main";
  d.GitData->RemoteName = "origin";
  d.GitData->RepoIdentifier = "acme/repo";
  d.GitData->SourceBranch = "main";
  d.GitData->CreatePullRequest = true;
  d.OrgName = "acme";
  d.HostName = "app.ulvzarnith.io";
  d.ZnVersion = "1.9.2";
  d.Cwd = "/home/u/repo";
  d.VcsOAuthTokenID = "ot-123";
  // The values cover the writer's harder cases: a quote and "${x}" inside a sensitive string, a
  // variable without a value, a list, an object with a dash in a key, and a workspace without
  // variables. One backend file lies under Cwd and the other outside it.
  d.ZncConfigs = {
      Config(".", "repo", "/home/u/repo/backend.zn",
             {Workspace("default", "repo_default",
                        {Var("region", dynval::String, dynval::StringVal("eu-west-1")),
                         Var("password", dynval::String, dynval::StringVal("s3cr\"et ${x}"), true, "env"),
                         Var("unset", dynval::String, Value())})}),
      Config(
          "net/vpc", "net_vpc", "/elsewhere/backend.zn",
          {Workspace(
               "prod", "net_vpc_prod",
               {Var("cidrs", dynval::List(dynval::String), dynval::ListVal({dynval::StringVal("10.0.0.0/16")})),
                Var("tags", dynval::DynamicPseudoType,
                    dynval::ObjectVal({{"team-name", dynval::StringVal("net")}, {"cost", dynval::NumberIntVal(42)}}))}),
           Workspace("Prod App", "net_vpc_prod_app", {})}),
  };
  return d;
}

// The path is relative, so the tests must run from the directory that holds testdata. A missing
// file yields an empty string, which makes the golden comparison fail; binary mode keeps the line
// endings as they are.
std::string ReadFixture(const std::string& name) {
  std::ifstream in("testdata/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The two skipped directories passed here put a filled list into the golden text; DerivedSettings
// covers the empty one.
TEST(GenerateMigrationVariables, MatchesGolden) {
  auto d = Sample();
  auto [text, err] = GenerateMigrationVariables(d, {"legacy", "old/app"});
  ASSERT_FALSE(err) << err.Message();
  // ZN_UPDATE_GOLDEN=1 rewrites the fixture after a deliberate change.
  if (const char* u = std::getenv("ZN_UPDATE_GOLDEN"); u && std::string(u) == "1") {
    // The temporary stream is closed at the end of this statement, so the new bytes are on file
    // before ReadFixture reads them back below.
    std::ofstream("testdata/variables.golden.zn", std::ios::binary) << text;
  }
  EXPECT_EQ(text, ReadFixture("variables.golden.zn"));
  // The writer's output reads back without problems.
  auto [file, diags] = ozmsyntax::ParseConfig(text, "variables.zn", {1, 1, 0});
  // Comparing bytes alone would accept a golden file with broken syntax, so the text is also
  // parsed.
  EXPECT_FALSE(diags.HasErrors()) << diags.Error();
}

TEST(GenerateMigrationVariables, SameBytesWhateverTheOrderCollected) {
  auto a = Sample();
  auto b = Sample();
  // This must come before the outer reversal: index 1 is still "net/vpc" with its two workspaces.
  // Afterwards it would be ".", whose single workspace has no order to change.
  std::reverse(b.ZncConfigs[1]->Workspaces.begin(), b.ZncConfigs[1]->Workspaces.end());
  std::reverse(b.ZncConfigs.begin(), b.ZncConfigs.end());
  auto [ta, ea] = GenerateMigrationVariables(a, {});
  auto [tb, eb] = GenerateMigrationVariables(b, {});
  ASSERT_FALSE(ea);
  ASSERT_FALSE(eb);
  EXPECT_EQ(ta, tb);
}

// Checks settings worked out from several inputs: the push and pull request flags, the workspace
// mode, the product name in the text and the working directory.
TEST(GenerateMigrationVariables, DerivedSettings) {
  struct Case {
    const char* name;
    std::string branch, source, token, host;
    bool may_pr;
    std::vector<std::string> want;  // lines the text must hold
  };
  // Without a token the mode is "cli". An empty source branch turns create_pr off although a pull
  // request was wanted, while the branch "ulv-migrate-main" keeps pushing allowed. With a token,
  // pushing is allowed even on "feature". The host "app.ulvzarnith.io" selects one product name
  // and "zne.example.com" the other.
  const Case cases[] = {
      {"cli on an ordinary branch",
       "feature",
       "",
       "",
       "app.ulvzarnith.io",
       true,
       {"default     = false\n", "workspace_mode     = \"cli\"", "from repo to Ulv Zarnith\""}},
      {"pull request wanted but no source branch",
       "ulv-migrate-main",
       "",
       "",
       "zne.example.com",
       true,
       {"allow_commit_push\" {\n  description = \"Allow commit push to the git repo\"\n  default     = true",
        "create_pr\" {\n  description = \"Create a pull request for the changes\"\n  default     = false",
        "from repo to Zarnith Enterprise\""}},
      {"vcs everywhere",
       "feature",
       "",
       "ot-1",
       "app.ulvzarnith.io",
       false,
       {"allow_commit_push\" {\n  description = \"Allow commit push to the git repo\"\n  default     = true",
        "zne_working_directory = \"net/vpc\"", "zne_working_directory = \"\""}},
  };
  for (const auto& c : cases) {
    auto d = Sample();
    d.GitData->CurrentBranch = c.branch;
    d.GitData->SourceBranch = c.source;
    d.GitData->CreatePullRequest = c.may_pr;
    d.VcsOAuthTokenID = c.token;
    d.HostName = c.host;
    auto [text, err] = GenerateMigrationVariables(d, {});
    ASSERT_FALSE(err) << c.name;
    for (const auto& w : c.want) EXPECT_NE(text.find(w), std::string::npos) << c.name << ": " << w << "\n" << text;
    // The working directory is written for workspaces driven by version control, so without a
    // token the attribute must be absent altogether, not empty.
    if (c.token.empty()) {
      EXPECT_EQ(text.find("zne_working_directory"), std::string::npos) << c.name;
    }
    // An empty list of skipped directories must still be written, as [].
    EXPECT_NE(text.find("skipped_zn_dirs\" {\n  description = \"List of directories that are skipped from "
                        "migration\"\n  default     = []"),
              std::string::npos)
        << c.name;
  }
}

// An environment value goes to the workspace as text whatever the variable
// declares; only a value from a variable file follows the declared type.
TEST(GenerateMigrationVariables, EnvironmentValuesAreTextWhateverTheType) {
  struct Case {
    const char* name;
    dynval::Type type;
    const char* source;
    // The expected flag: true when the value is to be read as an expression, false when it is
    // plain text. From a file, an untyped variable and a list give true and a number gives false;
    // from the environment the flag is false for each type tried.
    bool ozm;
  } cases[] = {
      {"untyped, from the environment", dynval::DynamicPseudoType, "env", false},
      {"no type at all, from the environment", dynval::Type(), "env", false},
      {"list, from the environment", dynval::List(dynval::String), "env", false},
      {"string, from the environment", dynval::String, "env", false},
      {"untyped, from a file", dynval::DynamicPseudoType, "zarnith", true},
      {"list, from a file", dynval::List(dynval::String), "zarnith", true},
      {"number, from a file", dynval::Number, "zarnith", false},
  };
  for (const auto& c : cases) {
    auto d = Sample();
    // The value stays a string in each row, so the declared type and the source are what decide
    // the flag.
    d.ZncConfigs = {Config("app", "app", "app/backend.zn",
                           {Workspace("default", "app_default",
                                      {Var("ZN_VAR_project", c.type, dynval::StringVal("acme-staging-123"), false,
                                           c.source)})})};
    auto [text, err] = GenerateMigrationVariables(d, {});
    ASSERT_FALSE(err) << c.name;
    // The match spans four adjacent attributes with their alignment, which ties the flag to this
    // variable; a change in attribute order or spacing must be repeated here.
    const std::string want = std::string("ozm         = ") + (c.ozm ? "true" : "false") +
                             "\n              sensitive   = false\n              source_type = \"" + c.source +
                             "\"\n              value       = \"acme-staging-123\"";
    EXPECT_NE(text.find(want), std::string::npos) << c.name << "\n" << text;
  }
}

// Distinct inputs that end in the same key must be refused with an error naming both, since one
// entry would otherwise replace the other.
TEST(GenerateMigrationVariables, RefusesKeyCollisions) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<entities::ZncConfig>> configs;
    std::vector<std::string> named;  // what the error must name
  };
  auto ws = [](std::string local, std::string hosted) { return Workspace(local, hosted, {}); };
  // The first row relies on Sample's Cwd, /home/u/repo: "." and the sub-directory "repo" clash
  // although their project names differ. In the last row a_b + c and a + b_c both make a_b_c, so
  // workspace names must be compared across directories, not just within one.
  const Case cases[] = {
      {"the working directory and a sub-directory of its name",
       {Config(".", "repo", "", {ws("default", "repo_default")}),
        Config("repo", "repo2", "", {ws("default", "repo2_default")})},
       {"\".\"", "\"repo\""}},
      {"two directories with one project name",
       {Config("net-vpc", "net_vpc", "", {ws("a", "net_vpc_a")}),
        Config("net_vpc", "net_vpc", "", {ws("b", "net_vpc_b")})},
       {"\"net-vpc\"", "\"net_vpc\"", "project"}},
      {"two workspaces with one hosted name",
       {Config("app", "app", "", {ws("Prod App", "app_prod_app"), ws("prod_app", "app_prod_app")})},
       {"\"Prod App\"", "\"prod_app\"", "app_prod_app"}},
      {"workspaces of two directories meeting in one name",
       {Config("a/b", "a_b", "", {ws("c", "a_b_c")}), Config("a", "a", "", {ws("b_c", "a_b_c")})},
       {"\"a/b\"", "\"a\"", "a_b_c"}},
  };
  for (const auto& c : cases) {
    MigrationData d = Sample();
    d.ZncConfigs = c.configs;
    auto [text, err] = GenerateMigrationVariables(d, {});
    ASSERT_TRUE(err) << c.name;
    // A refusal returns no partial text that a caller could write out.
    EXPECT_TRUE(text.empty()) << c.name;
    for (const auto& n : c.named)
      EXPECT_NE(err.Message().find(n), std::string::npos) << c.name << ": " << err.Message();
  }
}

TEST(ConvertName, NamesForTheHostedService) {
  struct Case {
    std::string cwd, dir, workspace, want;
  };
  const Case cases[] = {
      {"/src/repo", "envs/dev", "Prod App", "envs_dev_prod_app"},
      {"/src/Infra-Live", ".", "myWorkspace", "infra_live_my_workspace"},
      {"/src/repo", "net", "default", "net_default"},
      {"/src/repo", "what?", "ok?", "what_ok"},
      {"/src/repo", "a.b", "x--y", "a_b_x_y"},
      {"/src/repo", "app", "???", "app_???"},
  };
  for (const auto& c : cases) {
    // Joins the parts with an underscore, the form of the hosted names in Sample.
    EXPECT_EQ(ProjectName(c.cwd, c.dir) + "_" + ConvertName(c.workspace), c.want) << c.dir << " " << c.workspace;
  }
}

}  // namespace
}  // namespace prepare
