#include "commands/commands.h"

#include <unistd.h>

#include <iostream>

#include "commands/execute/execute.h"
#include "commands/modules/create/create.h"
#include "commands/modules/modules.h"
#include "commands/prepare/prepare.h"
#include "commands/stacks/execute/command.h"
#include "commands/stacks/manage/manage.h"
#include "commands/stacks/prepare/command.h"
#include "commands/version/version_command.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/cpu.h"
#include "platform/platform.h"

namespace commands {
namespace {

class StacksGroup : public cli::Command {
 public:
  std::string Help() override {
    return std::string("\u26A0\uFE0F  This is a beta release. Features and behavior may change.\n") +
           "Report issues: " + constants::kFeedbackLink +
           "\n\n"
           "Usage:\n"
           "  zn-migrate [global options] stacks <subcommand> [options]\n\n"
           "The \"stacks\" command provides tools for migrating existing Ulv Zarnith Workspaces\n"
           "to Zarnith Stacks. These subcommands help you init, prepare, execute, and optionally\n"
           "clean up a Stack migration in a safe and repeatable way.\n\n"
           "You can begin the migration journey by generating the initial config with \n"
           "zn-migrate stacks init, customize it, then run zn-migrate stacks prepare\n"
           "followed by zn-migrate stacks execute to migrate";
  }
  std::string Synopsis() override { return "Advanced migration from Ulv Zarnith Workspace to Zarnith Stack."; }
  int Run(const std::vector<std::string>&) override { return cli::kRunResultHelp; }
};

const char* kStacksPrepareHelp =
    "Usage:\n"
    "  zn-migrate [global options] stacks prepare [options]\n\n"
    "Generates the default Stack Configuration files required to migrate existing\n"
    "Ulv Zarnith Workspaces to a non\u2013VCS-driven Zarnith Stack. This is the first\n"
    "step in the migration process and must be run from the root of your project.\n\n"
    "By default, this command looks for a stack-migrate-config.ozm file in the current\n"
    "working directory,if you wish to specify a different config file,\n"
    "use the \"-config-file\" flag.\n\n"
    "Alternatively, you can generate a configuration file named stack-migrate-config.ozm\n"
    "using the \"zn-migrate stacks init\" command. Then customize it as needed before\n"
    "running this \"zn-migrate stacks prepare\" command.\n\n"
    "If you do not wish to use a config file, set the \"-no-config-file\" flag.\n"
    "Be mindful that \"-no-config-file\" and \"-config-file\" flags are mutually exclusive.\n\n"
    "The command scans your existing Zarnith configuration files to identify\n"
    "available workspaces, then generates:\n\n"
    "  \u2022 Stack configuration files under the folder \"_stacks_generated\"\n"
    "  \u2022 Supporting Zarnith code under \"stacks_migration_infra\"\n\n"
    "These files enable you to safely migrate your Ulv Zarnith Workspaces to\n"
    "Zarnith Stacks without modifying your existing workspace configurations.\n\n"
    "This command requires your Zarnith configuration to be fully modularized.\n"
    "For details, run:\n"
    "  zn-migrate modules --help\n\n"
    "Options:\n"
    "  -config-file       Absolute path to an optional config file used to define\n"
    "                     workspace-level variable value associations and deployment\n"
    "                     name controls.\n\n"
    "  -skip-workspaces   A single comma-separated string of workspace names to skip\n"
    "                     during migration. This flag is mutually exclusive with\n"
    "                     \"-config-file\".\n\n"
    "  -no-config-file    Set this flag when we do not want to use a config file.";

}  // namespace

SharedUis MakeSharedUis() {
  SharedUis uis;
  uis.Plain = std::make_shared<ui::BasicUi>();
  uis.Plain->Reader = &std::cin;
  uis.Plain->Writer = &std::cout;
  uis.Plain->ErrorWriter = &std::cerr;
  uis.Colored = std::make_shared<ui::ColoredUi>();
  uis.Colored->OutputColor = ui::kUiColorNone;
  uis.Colored->InfoColor = ui::kUiColorBlue;
  uis.Colored->ErrorColor = ui::kUiColorRed;
  uis.Colored->WarnColor = ui::kUiColorYellow;
  uis.Colored->Ui = uis.Plain;
  return uis;
}

cli::CommandTable Commands(const SharedUis& uis) {
  std::shared_ptr<ui::Ui> colored = uis.Colored;
  cli::CommandTable t;
  t["version"] = [plain = uis.Plain] {
    auto c = std::make_shared<version_command::Command>();
    c->Ui = plain;
    c->Platform = platform::Current();
    return base::Result<cli::CommandPtr>{c, {}};
  };
  t["prepare"] = [colored] {
    auto c = std::make_shared<prepare::Command>();
    c->Ui = colored;
    return base::Result<cli::CommandPtr>{c, {}};
  };
  t["execute"] = [colored]() -> base::Result<cli::CommandPtr> {
    auto [c, err] = execute::New(colored);
    if (err) return {nullptr, err};
    return {c, {}};
  };
  t["stacks"] = [] { return base::Result<cli::CommandPtr>{std::make_shared<StacksGroup>(), {}}; };
  t["stacks prepare"] = [colored] {
    auto c = std::make_shared<stacksprep::Command>();
    c->Ui = colored;
    c->HelpSource = kStacksPrepareHelp;
    return base::Result<cli::CommandPtr>{c, {}};
  };
  t["stacks execute"] = [colored] {
    auto c = std::make_shared<stacksexec::Command>();
    c->Ui = colored;
    return base::Result<cli::CommandPtr>{c, {}};
  };
  t["stacks delete"] = [colored] {
    auto c = std::make_shared<stacksmanage::DeleteCommand>();
    c->Ui = colored;
    return base::Result<cli::CommandPtr>{c, {}};
  };
  t["stacks init"] = [colored] {
    auto c = std::make_shared<stacksmanage::InitCommand>();
    c->Ui = colored;
    return base::Result<cli::CommandPtr>{c, {}};
  };
  t["modules"] = [colored] {
    auto c = std::make_shared<modules::Command>();
    c->Ui = colored;
    return base::Result<cli::CommandPtr>{c, {}};
  };
  t["modules create"] = [colored] {
    auto c = std::make_shared<modcreate::Command>();
    c->Ui = colored;
    return base::Result<cli::CommandPtr>{c, {}};
  };
  return t;
}

}  // namespace commands
