/*
 * Checks the text of the starter file, the choice of backup names, and what `stacks delete`
 * reports when its request fails after taking effect. The starter file is compared character by
 * character for plain names, and read back through the parser of `stacks prepare` for names that
 * need escaping. The delete test runs the whole command against an emulator process, with mocks
 * supplying only the token and the client. Its cases share that emulator, so each one deletes a
 * stack of its own.
 */
#include "commands/stacks/manage/manage.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "commands/stacks/prepare/config_file.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "system/testing/mocks.h"
#include "tests/fakes/testing/emulator_process.h"

namespace stacksmanage {
namespace {

// Spells out the expected entry instead of reusing the template in init.cpp, so a change of
// wording there has to be repeated here. The name is inserted without escaping, which suits only
// plain names such as app-dev.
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

// The fixed lines between the organization and the workspaces, which are the same whether or not
// an organization is known.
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
  // The two cases take the two branches for the organization: a set attribute followed by a blank
  // line, and the placeholder line with no blank line after it. The second also fixes the empty
  // braces for no workspaces.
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
  // Each name tries a different piece of syntax: a quote, a backslash, an interpolation and a
  // template directive. Left unescaped, they would break the file or be read as something other
  // than text.
  const std::vector<std::string> names = {"say \"hi\"", "back\\slash", "${var.x}", "%{ if }"};
  auto [text, err] = StarterFile(org, names);
  ASSERT_FALSE(err) << err.Message();
  base::ScratchDir dir;
  auto [file, perr] = stacksprep::parseStackConfig(dir.Write("stack-migrate-config.ozm", text));
  ASSERT_FALSE(perr) << perr.Message() << "\n" << text;
  EXPECT_EQ(file.GetAttr("organization_name").AsString(), org);
  const auto& entries = file.GetAttr("workspace_config").AsValueMap();
  // The count catches entries that were lost or merged; the loop then looks for each name by its
  // exact text.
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
  const std::filesystem::path old = std::filesystem::current_path();
  // The names are relative, so the lookup happens in the current directory. That setting belongs
  // to the whole process and is put back at the end; the checks in between are EXPECT, which go on
  // after a mismatch, so the last line is still reached.
  std::filesystem::current_path(dir.path());
  sys::fileUtil files;
  const std::string path = "stack-migrate-config.ozm";
  EXPECT_EQ(BackupName(files, path).Path(), path + ".bak");
  dir.Write("stack-migrate-config.ozm.bak", "old");
  // Each file written takes the name just returned, so the next call has to move on by one.
  EXPECT_EQ(BackupName(files, path).Path(), path + ".bak.1");
  dir.Write("stack-migrate-config.ozm.bak.1", "older");
  EXPECT_EQ(BackupName(files, path).Path(), path + ".bak.2");
  std::filesystem::current_path(old);
}

// A delete whose answer is lost may have deleted the stack all the same: the
// command then asks for the stack again instead of trusting the failure. The
// emulator does the work of a request before it drops the connection or
// answers with a server error, as a service behind a failing gateway does.
TEST(DeleteCommand, ADeleteThatFailsAfterTakingEffectIsADeletion) {
  // The project is called "Default Project", for which the command prints no reminder about a
  // leftover project.
  fakes::EmulatorProcess emu(R"({
    "tokens": {"user": "tok-user"},
    "organizations": [{"name": "acme", "email": "ops@acme.test"}],
    "projects": [{"id": "prj-1", "name": "Default Project", "organization": "acme"}],
    "stacks": [{"id": "st-1", "name": "a", "organization": "acme", "project": "prj-1", "deployments": 1},
               {"id": "st-2", "name": "b", "organization": "acme", "project": "prj-1", "deployments": 1},
               {"id": "st-3", "name": "c", "organization": "acme", "project": "prj-1", "deployments": 1}]})");
  struct Case {
    const char* name;
    const char* stack;
    const char* faults;  // "@" stands for the stack's path
    int status;
    const char* shown;
  };
  // Each DELETE fault fires once, after the emulator has done the work, so a repeated request or
  // the second read finds no stack. In the last case "skip": 1 lets the command's first read
  // through, and the 502 then meets the read made after the failed delete.
  const Case cases[] = {
      {"answer lost, sent again by the transport", "st-1",
       R"([{"match": {"method": "DELETE", "path": "@"}, "times": 1, "action": "drop"}])", 0,
       "Successfully deleted stack with ID: st-1"},
      {"server error after the work", "st-2",
       R"([{"match": {"method": "DELETE", "path": "@"}, "times": 1, "action": "status", "status": 500}])", 0,
       "Successfully deleted stack with ID: st-2"},
      // The second read of the stack fails too: nothing shows the deletion.
      {"gone or not cannot be told", "st-3",
       R"([{"match": {"method": "DELETE", "path": "@"}, "times": 1, "action": "status", "status": 500},
           {"match": {"method": "GET", "path": "@"}, "skip": 1, "action": "status", "status": 502}])",
       1, "Error deleting stack: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string faults = c.faults;
    // Replaces one "@" per pass until none is left; the inserted path holds no "@", so the loop
    // ends. The st-3 faults need two passes, each giving /api/v2/stacks/st-3.
    for (size_t at; (at = faults.find('@')) != std::string::npos;)
      faults.replace(at, 1, std::string("/api/v2/stacks/") + c.stack);
    emu.SetFaults(faults);
    std::stringstream in, out, err;
    auto ui = std::make_shared<ui::BasicUi>();
    ui->Reader = &in;
    ui->Writer = &out;
    ui->ErrorWriter = &err;
    auto ops = std::make_shared<::testing::NiceMock<sys::testing::MockZarnithOperations>>();
    ON_CALL(*ops, ReadZncToken).WillByDefault(::testing::Return(base::Result<std::string>{"tok-user", {}}));
    // The requested configuration is ignored, so the client talks to the emulator and not to the
    // default host. Its token is one the emulator lists.
    ON_CALL(*ops, NewZncClient).WillByDefault([&emu](const zne::Config&) { return emu.NewClient("tok-user"); });
    // Logger and Files stay empty, so Run supplies them itself. The ID comes as a flag, so nothing
    // is read from the empty input stream.
    DeleteCommand cmd;
    cmd.Ui = ui;
    cmd.ZnOps = ops;
    cmd.Animation = ui::NewAnimation({{}, 70, [](const std::string&) {}, [] { return false; }});
    EXPECT_EQ(cmd.Run({"-stackID", c.stack}), c.status) << out.str() << err.str();
    // Both streams are joined, so the check holds whichever of them the message went to.
    EXPECT_THAT(out.str() + err.str(), ::testing::HasSubstr(c.shown));
  }
}

}  // namespace
}  // namespace stacksmanage
