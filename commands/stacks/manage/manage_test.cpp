#include "commands/stacks/manage/manage.h"

#include <gtest/gtest.h>

#include "commands/stacks/prepare/config_file.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace stacksmanage {
namespace {

std::string Entry(const std::string& name) {
  return "\n\"" + name + "\" = {\n    deployment_name = \"" + name +
         "-deployment\" # You can customize the deployment name as needed for this workspace here.\n"
         "    # zn_vars_file    = [\"\"] # You can specify a list of comma-separated Zarnith variables files to use "
         "for configuring the workspace. \n"
         "                           # Each file must end with either .znvars or znvars.json. You must specify "
         "zarnith-vars, env-vars\n"
         "\t# env_vars        = { } # You can specify a map of environment variables to set during the migration. "
         "Each key must start with ZN_VAR.\n}\n";
}

const std::string kMiddle =
    "stack_project_name = \"\" # Populate with your desired project name in Ulv Zarnith where the stacks will be "
    "created.\n"
    "stack_name = \"\" # Populate with your desired stack name this needs to be unique across your Quorvane Zarnith "
    "Cloud organization.\n"
    "existing_project = false # Set to true if you want to migrate stacks into an existing Ulv Zarnith project.\n";

TEST(StarterFile, IsWrittenExactly) {
  struct Case {
    std::string name, organization;
    std::vector<std::string> workspaces;
    std::string want;
  };
  const std::vector<Case> cases = {
      {"organization and two workspaces, an empty name skipped", "acme", {"app-dev", "", "app-prod"},
       "organization_name = \"acme\"\n\n" + kMiddle + "workspace_config = {" + Entry("app-dev") + Entry("app-prod") +
           "}\n"},
      {"no organization, no workspaces", "", {},
       "organization_name = \"\" # Populate with your Quorvane Zarnith Cloud organization name.\n" + kMiddle +
           "workspace_config = {}\n"},
  };
  for (const auto& c : cases) {
    auto [got, err] = StarterFile(c.organization, c.workspaces);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

// Names and organizations that are not plain words still give a file that
// reads back with the same names.
TEST(StarterFile, EscapesNamesSoTheFileReadsBack) {
  const std::string org = "ac\"me";
  const std::vector<std::string> names = {"say \"hi\"", "back\\slash", "${var.x}", "%{ if }"};
  auto [text, err] = StarterFile(org, names);
  ASSERT_FALSE(err) << err.Message();
  base::ScratchDir dir;
  auto [file, perr] = stacksprep::parseStackConfig(dir.Write("stack-migrate-config.ozm", text));
  ASSERT_FALSE(perr) << perr.Message() << "\n" << text;
  EXPECT_EQ(file.GetAttr("organization_name").AsString(), org);
  const auto& entries = file.GetAttr("workspace_config").AsValueMap();
  ASSERT_EQ(entries.size(), names.size()) << text;
  for (const auto& name : names) {
    bool found = false;
    for (const auto& [key, entry] : entries) {
      if (key != name) continue;
      found = true;
      EXPECT_EQ(entry.GetAttr("deployment_name").AsString(), name + "-deployment");
    }
    EXPECT_TRUE(found) << name << "\n" << text;
  }
}

TEST(BackupName, TakesTheFirstFreeName) {
  base::ScratchDir dir;
  sys::fileUtil files;
  const std::string path = dir / "stack-migrate-config.ozm";
  EXPECT_EQ(BackupName(files, path), path + ".bak");
  dir.Write("stack-migrate-config.ozm.bak", "old");
  EXPECT_EQ(BackupName(files, path), path + ".bak.1");
  dir.Write("stack-migrate-config.ozm.bak.1", "older");
  EXPECT_EQ(BackupName(files, path), path + ".bak.2");
}

}  // namespace
}  // namespace stacksmanage
