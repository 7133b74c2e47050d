/*
 * Exercises the path of a stack migration configuration file from text to checked record, and the
 * reading of a root file's cloud block. Files go to a scratch directory and the environment is
 * passed in as a function, so the results do not depend on the variables set on the machine. Load
 * runs the two stages in order, parse and then decode, and returns whichever error comes first.
 * The tables of bad input match a part of the message, which ties the tests to the wording of that
 * part alone.
 */
#include "commands/stacks/prepare/config_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "libs/base/core/text.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace stacksprep {
namespace {

using ::testing::HasSubstr;

// Valid values for the three required names; "infra" has 5 characters, inside the 3 to 40 that are
// allowed. A case about one of these names spells out all three instead of appending to this text,
// which would set the attribute twice.
const std::string kHead =
    "organization_name = \"acme\"\nstack_project_name = \"infra\"\nstack_name = \"prod\"\n";

// GoogleTest builds a new fixture object for each test, so files and variables from one test do
// not reach the next.
class ConfigFileTest : public ::testing::Test {
 protected:
  // Parses and decodes one file body; the environment holds `env` only.
  base::Result<StackConfig> Load(const std::string& text) {
    // Repeated calls in one test use the same file name, so the table loops rely on the new text
    // replacing the old.
    const std::string path = dir_.Write("stack-migrate-config.ozm", text);
    auto [val, err] = parseStackConfig(path);
    if (err) return err;
    // Passing the scratch directory as the working directory makes a relative entry such as
    // "prod.znvars.json" resolve to a file the test wrote there.
    return decodeStackConfig(
        val,
        [this](const std::string& n) -> std::optional<std::string> {
          // An absent name gives nullopt and a present one its value, even a blank one. The two
          // lead to different errors: ZN_VAR_zone is "not found", ZN_VAR_blank "cannot have empty
          // value".
          auto it = env_.find(n);
          if (it == env_.end()) return std::nullopt;
          return it->second;
        },
        dir_.path());
  }

  base::ScratchDir dir_;
  // The blank value is three spaces rather than an empty string, which shows that whitespace alone
  // counts as empty.
  std::map<std::string, std::string> env_ = {{"ZN_VAR_region", "eu-west-1"}, {"ZN_VAR_blank", "   "}};
};

TEST_F(ConfigFileTest, DecodesTheSettings) {
  // The file has to exist before Load runs, because decoding refuses a zn_vars_file entry that it
  // cannot find.
  dir_.Write("prod.znvars.json", "{}");
  // The quoted "true" is accepted where a bool is expected; the next test shows that "yes" is not.
  auto [cfg, err] = Load(kHead + "existing_project = \"true\"\nworkspace_config = {\n  a = {}\n  b = { "
                                 "deployment_name = \"blue\", env_vars = [\"ZN_VAR_region\"], zn_vars_file = "
                                 "[\"prod.znvars.json\"] }\n}\n");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(cfg.IsExistingProject);
  EXPECT_EQ(cfg.OrganizationName, "acme");
  // The size is asserted before the lookups below, since operator[] would quietly add a workspace
  // that is missing.
  ASSERT_EQ(cfg.WorkspaceConfig.size(), 2u);
  // Workspace a sets no deployment_name and so takes its own name, while b overrides it.
  EXPECT_EQ(cfg.WorkspaceConfig["a"].DeploymentName, "a");
  EXPECT_EQ(cfg.WorkspaceConfig["b"].DeploymentName, "blue");
  // The key loses its prefix: ZN_VAR_region is stored as region, with the value read from the
  // environment during decoding.
  EXPECT_EQ(cfg.WorkspaceConfig["b"].EnvVars, (std::map<std::string, std::string>{{"region", "eu-west-1"}}));
  EXPECT_EQ(cfg.WorkspaceConfig["b"].ZnVarsFile, std::vector<std::string>{"prod.znvars.json"});

  auto [plain, perr] = Load(kHead + "workspace_config = { a = {} }\n");
  ASSERT_FALSE(perr);
  EXPECT_FALSE(plain.IsExistingProject);
}

TEST_F(ConfigFileTest, RefusesBadSettings) {
  const std::string ws = "workspace_config = { a = {} }\n";
  // One byte over the limit of 90.
  const std::string name91(91, 'x');
  struct Case {
    const char* name;
    std::string text;
    std::string want;  // the error's text contains it
  };
  // A name left out and a name set to null are separate cases, as are a null map, entry and list
  // element. In the duplicate case c asks for "a", which workspace a already holds by default, so
  // names are compared after defaults are filled in.
  const std::vector<Case> cases = {
      {"existing_project yes", kHead + "existing_project = \"yes\"\n" + ws, "bool"},
      {"extra attribute", kHead + "stack_description = \"x\"\n" + ws, "stack_description"},
      {"missing attribute", "organization_name = \"acme\"\nstack_name = \"prod\"\n" + ws, "stack_project_name"},
      {"short project", "organization_name = \"acme\"\nstack_project_name = \"ab\"\nstack_name = \"prod\"\n" + ws,
       "stack_project_name must be between 3 and 40 characters"},
      {"null project", "organization_name = \"acme\"\nstack_project_name = null\nstack_name = \"prod\"\n" + ws,
       "stack_project_name is required"},
      {"stack name with a space",
       "organization_name = \"acme\"\nstack_project_name = \"infra\"\nstack_name = \"my stack\"\n" + ws,
       "stack_name 'my stack' contains invalid characters. Only letters, numbers, dashes (-), and underscores (_) "
       "are allowed"},
      {"stack name of 91 bytes",
       "organization_name = \"acme\"\nstack_project_name = \"infra\"\nstack_name = \"" + name91 + "\"\n" + ws,
       "stack_name '" + name91 + "' is 91 characters long. We recommend using 90 characters or less"},
      {"blank organization", "organization_name = \"  \"\nstack_project_name = \"infra\"\nstack_name = \"prod\"\n" + ws,
       "organization_name cannot be empty"},
      {"duplicate deployment",
       kHead + "workspace_config = {\n  a = {}\n  b = {}\n  c = { deployment_name = \"a\" }\n}\n",
       "deployment_name 'a' is used by multiple workspaces"},
      {"deployment name that is no identifier",
       kHead + "workspace_config = { a = { deployment_name = \"prod env\" } }\n",
       "deployment_name 'prod env' of workspace 'a' is not a valid identifier"},
      {"workspace name that is no identifier", kHead + "workspace_config = { \"app.eu\" = {} }\n",
       "deployment_name 'app.eu' of workspace 'app.eu' is not a valid identifier"},
      {"empty deployment name", kHead + "workspace_config = { a = { deployment_name = \"\" } }\n",
       "deployment_name '' of workspace 'a' is not a valid identifier"},
      {"variable without prefix", kHead + "workspace_config = { a = { env_vars = [\"REGION\"] } }\n",
       "unsupported environment variable, must have ZN_VAR_ prefix: REGION"},
      {"unset variable", kHead + "workspace_config = { a = { env_vars = [\"ZN_VAR_zone\"] } }\n",
       "environment variable ZN_VAR_zone not found on the local machine"},
      {"blank variable", kHead + "workspace_config = { a = { env_vars = [\"ZN_VAR_blank\"] } }\n",
       "environment variable ZN_VAR_blank cannot have empty value"},
      {"variable file extension", kHead + "workspace_config = { a = { zn_vars_file = [\"prod.vars\"] } }\n",
       "unsupported extension for zn_vars_file: prod.vars"},
      {"missing variable file", kHead + "workspace_config = { a = { zn_vars_file = [\"gone.znvars\"] } }\n",
       "zn_vars_file gone.znvars does not exist"},
      {"null workspace_config", kHead + "workspace_config = null\n", "workspace_config is required"},
      {"null entry", kHead + "workspace_config = { a = null }\n", "workspace_config entry 'a' is null"},
      {"null list element", kHead + "workspace_config = { a = { env_vars = [null] } }\n",
       "env_vars of workspace 'a' holds a null entry"},
      {"reference", kHead + "workspace_config = var.ws\n", "Variables not allowed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [cfg, err] = Load(c.text);
    // A fatal assertion, so the first case that gives no error ends the test; the message check
    // below lets the loop go on.
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Message(), HasSubstr(c.want));
  }
}

// A value of any size is quoted by a bounded prefix, marked as cut.
TEST_F(ConfigFileTest, LongValuesAreQuotedCut) {
  // 1 << 20 is 1048576 bytes of a permitted letter, so the length alone is at fault until a case
  // adds something. The mark after the cut gives the full size, not the size of the quoted part.
  const std::string big(1 << 20, 'n');
  const std::string cut = std::string(base::kEchoLimit, 'n') + "...[cut, 1048576 bytes in all]";
  struct Case {
    const char* name;
    std::string text;
    std::string want;
  };
  // The added " x" or ".x" brings the size to 1048578 and puts the bad character in the part that
  // is cut off, so the check must read the whole value. The stack name with a space is also too
  // long; expecting the character message fixes the order of those two checks.
  const std::vector<Case> cases = {
      {"stack name too long",
       "organization_name = \"acme\"\nstack_project_name = \"infra\"\nstack_name = \"" + big +
           "\"\nworkspace_config = { a = {} }\n",
       "stack_name '" + cut + "' is 1048576 characters long"},
      {"stack name with a space",
       "organization_name = \"acme\"\nstack_project_name = \"infra\"\nstack_name = \"" + big +
           " x\"\nworkspace_config = { a = {} }\n",
       "stack_name '" + std::string(base::kEchoLimit, 'n') + "...[cut, 1048578 bytes in all]' contains invalid"},
      {"deployment name", kHead + "workspace_config = { a = { deployment_name = \"" + big + ".x\" } }\n",
       "deployment_name '" + std::string(base::kEchoLimit, 'n') +
           "...[cut, 1048578 bytes in all]' of workspace 'a' is not a valid identifier"},
      {"duplicate deployment",
       kHead + "workspace_config = {\n  " + big + " = {}\n  b = { deployment_name = \"" + big + "\" }\n}\n",
       "deployment_name '" + cut + "' is used by multiple workspaces"},
      {"workspace name", kHead + "workspace_config = { \"" + big + ".x\" = null }\n",
       "workspace_config entry '" + std::string(base::kEchoLimit, 'n') + "...[cut, 1048578 bytes in all]' is null"},
      {"variable name", kHead + "workspace_config = { a = { env_vars = [\"" + big + "\"] } }\n",
       "must have ZN_VAR_ prefix: " + cut},
      {"variable file", kHead + "workspace_config = { a = { zn_vars_file = [\"" + big + "\"] } }\n",
       "unsupported extension for zn_vars_file: " + cut},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [cfg, err] = Load(c.text);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Message(), HasSubstr(c.want));
    // Bounds the whole message, which catches a second, uncut copy of the value that the substring
    // match would miss.
    EXPECT_LT(err.Message().size(), 1024u);
  }
}

TEST_F(ConfigFileTest, PathsThatNameNoFile) {
  // A blank path has its own message and is not reported as a file that does not exist.
  for (const std::string path : {"", "   "}) {
    auto [val, err] = parseStackConfig(path);
    ASSERT_TRUE(err);
    EXPECT_THAT(err.Message(), HasSubstr("the configuration file path is blank"));
  }
  auto [val, err] = parseStackConfig(dir_ / "none.ozm");
  // The "/" binds tighter than the "+", so the path is joined first and then appended to the text.
  EXPECT_EQ(err.Message(), "config file does not exist: " + dir_ / "none.ozm");
}

TEST_F(ConfigFileTest, CloudSettings) {
  // The variable is set for all three calls, so the first one also shows that an organization
  // written in the block wins over the environment.
  auto env = [](const std::string& n) -> std::optional<std::string> {
    if (n == "ZN_CLOUD_ORGANIZATION") return "from-env";
    return std::nullopt;
  };
  auto [cs, err] = parseCloudSettings(
      dir_.Write("a.zn", "zarnith {\n  cloud {\n    organization = \"acme\"\n    workspaces { name = \"w\" }\n  }\n}\n"),
      env);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(cs.organization, "acme");
  EXPECT_TRUE(cs.hasWorkspaces);

  // An empty cloud block is still valid: the organization falls back to the environment and no
  // workspaces are selected.
  auto [fromEnv, eerr] = parseCloudSettings(dir_.Write("b.zn", "zarnith {\n  cloud {}\n}\n"), env);
  ASSERT_FALSE(eerr);
  EXPECT_EQ(fromEnv.organization, "from-env");
  EXPECT_FALSE(fromEnv.hasWorkspaces);

  // Two zarnith blocks in one file are refused, although just one of them holds a cloud block.
  auto [twice, terr] =
      parseCloudSettings(dir_.Write("c.zn", "zarnith {\n  cloud {}\n}\nzarnith {\n  required_version = \"1\"\n}\n"), env);
  ASSERT_TRUE(terr);
  EXPECT_THAT(terr.Message(), testing::StartsWith("decode error: "));
}

}  // namespace
}  // namespace stacksprep
