#include "commands/commands.h"

#include <unistd.h>

#include <iostream>

#include "commands/execute/execute.h"
#include "commands/prepare/prepare.h"
#include "commands/version/version_command.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/cpu.h"
#include "platform/platform.h"

namespace commands {
namespace {

std::string BetaNotice() {
  return std::string("\n\u26A0\uFE0F  This is a beta release. Features and behavior may change.\nReport issues: ") +
         constants::kFeedbackLink + "\n";
}

// A command whose work is not part of this build yet: it has its real help
// and synopsis, and says that it cannot run.
class Pending : public cli::Command {
 public:
  Pending(std::string name, std::string help, std::string synopsis, std::shared_ptr<ui::Ui> ui)
      : name_(std::move(name)), help_(std::move(help)), synopsis_(std::move(synopsis)), ui_(std::move(ui)) {}
  std::string Help() override { return help_; }
  std::string Synopsis() override { return synopsis_; }
  int Run(const std::vector<std::string>&) override {
    ui_->Error(base::Sprintf("The %q command is not available in this build of zn-migrate.", name_));
    return 1;
  }

 private:
  std::string name_, help_, synopsis_;
  std::shared_ptr<ui::Ui> ui_;
};

class StacksGroup : public cli::Command {
 public:
  explicit StacksGroup(std::shared_ptr<ui::Ui> ui) : ui_(std::move(ui)) {}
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

 private:
  std::shared_ptr<ui::Ui> ui_;
};

class ModulesGroup : public cli::Command {
 public:
  explicit ModulesGroup(std::shared_ptr<ui::Ui> ui) : ui_(std::move(ui)) {}
  std::string Help() override {
    return std::string(base::TrimSpace(
        "Usage: zn-migrate [global options] modules <subcommand> [options]\n\n"
        "  This command has subcommands to help with module creation and management for\n"
        "  Zarnith configuration."));
  }
  std::string Synopsis() override { return "Ease module creation and management for Zarnith configurations."; }
  int Run(const std::vector<std::string>&) override {
    ui_->Output(BetaNotice());
    return cli::kRunResultHelp;
  }

 private:
  std::shared_ptr<ui::Ui> ui_;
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

const char* kStacksExecuteHelp =
    "Usage:\n"
    "  zn-migrate [global options] stacks execute\n\n"
    "Creates a new Zarnith Stack in Ulv Zarnith using the configuration files\n"
    "generated by the \"stacks prepare\" command. This command migrates the state from\n"
    "an existing Ulv Zarnith Workspace into the newly created Stack.\n\n"
    "Upon successful execution, a summary of the migration details will be displayed,\n"
    "including the new Stack ID and related resources.";

const char* kStacksDeleteHelp =
    "Usage:\n  zn-migrate [global options] stacks delete [options]\n\nDeletes a Zarnith Stack from Ulv Zarnith. This "
    "command only removes the\nStack itself and takes no action on any associated projects, original "
    "workspaces,\nor managed resources.\n\nOptions:\n  -stackID    Optional. The Stack ID to delete. If not "
    "provided, the tool will\n              prompt you to enter it interactively.";

const char* kStacksInitHelp =
    "\nUsage:\n  zn-migrate [global options] stacks init [options]\n\nCreates a file named %s that contains an "
    "initial configuration for generating the configuration and \ninfrastructure files required to migrate existing "
    "Zarnith Cloud workspaces to Ulv Zarnith Stacks.\n\nThe command scans the current directory for Zarnith "
    "configuration files and attempts to detect a \nconfiguredZarnith Cloud backend. If a backend is found, the "
    "associated organization is extracted.\nTo identify workspaces,the command runs zarnith workspace list and "
    "includes representative sample\nvalues for each workspace in the generated configuration file.\n\nBy default, "
    "the generated configuration assumes that a new project will be created in Ulv Zarnith,\nunder which the stacks "
    "will be provisioned. To migrate stacks into an existing Ulv Zarnith project, \nset the existing_project "
    "attribute to true in the generated configuration file.\n";

const char* kModulesCreateHelp =
    "Usage:\n  zn-migrate [global options] modules create [options]\n\nDescription:\n  Creates a reusable module "
    "from an existing Zarnith configuration.\n\n  This command analyzes the current Zarnith configuration and "
    "generates a\n  'modularized-configs' directory containing:\n\n    main.zn      - Includes the zarnith and "
    "required_providers blocks,\n                   along with the main configuration.\n    variables.zn - Defines "
    "all input variables found in the original configuration.\n    outputs.zn   - Includes all outputs defined in "
    "the original configuration.\n\n  Before running this command:\n    \u2022 Ensure the root module defines all "
    "required providers in a\n      'required_providers' block.\n    \u2022 Providers must be configured using "
    "variable references only.\n      This ensures the generated module includes only the zarnith,\n      provider, "
    "and module blocks.\n    \u2022 Run 'zarnith init' to initialize the working directory.\n\n  If your "
    "configuration does not include a supported backend block, use the\n  -config-file option to specify a "
    "configuration file that contains the\n  organization name and workspace details for "
    "modularization.\n\nOptions:\n  -config-file <path>   Path to a configuration file that provides "
    "organization\n                        and workspace settings for modularization.\n\nGlobal Options:\n  See "
    "'zn-migrate --help' for a list of global options.";

// Helps are trimmed at both ends, except where `keep_help` says the text is
// shown as written (`stacks init` keeps its leading and final line feeds).
cli::CommandFactory PendingFactory(std::string name, std::string help, std::string synopsis, std::shared_ptr<ui::Ui> ui,
                                   bool keep_help = false) {
  if (!keep_help) help = std::string(base::TrimSpace(help));
  return [=] {
    return base::Result<cli::CommandPtr>{
        std::make_shared<Pending>(name, help, std::string(base::TrimSpace(synopsis)), ui), {}};
  };
}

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
  t["stacks"] = [colored] { return base::Result<cli::CommandPtr>{std::make_shared<StacksGroup>(colored), {}}; };
  t["stacks prepare"] = PendingFactory(
      "stacks prepare", kStacksPrepareHelp,
      "Generates Zarnith Stack configuration files based on an existing\n               Ulv Zarnith Workspace. This "
      "step creates the necessary templates\n               for migration.",
      colored);
  t["stacks execute"] = PendingFactory("stacks execute", kStacksExecuteHelp,
                                       "Creates a new Zarnith Stack in Ulv Zarnith using the configuration\n        "
                                       "       files generated by the \"prepare\" command.",
                                       colored);
  t["stacks delete"] =
      PendingFactory("stacks delete", kStacksDeleteHelp,
                     "Deletes a Zarnith Stack using the Stack ID. Useful for removing test stacks.", colored);
  t["stacks init"] = PendingFactory(
      "stacks init", base::Sprintf(kStacksInitHelp, "stack-migrate-config.ozm"),
      base::Sprintf("Generates an initial configuration file named %s to assist in migrating \n               "
                    "existing Zarnith Cloud workspaces to Ulv Zarnith Stacks.",
                    "stack-migrate-config.ozm"),
      colored, /*keep_help=*/true);
  t["modules"] = [colored] { return base::Result<cli::CommandPtr>{std::make_shared<ModulesGroup>(colored), {}}; };
  t["modules create"] = PendingFactory("modules create", kModulesCreateHelp,
                                       "Create a single module from a given Zarnith configuration.", colored);
  return t;
}

}  // namespace commands
