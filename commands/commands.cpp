/*
 * Builds the command table of the command-line tool. MakeSharedUis creates one plain and one
 * colored interface over the standard streams, and Commands captures them in one factory per
 * command name, so a command object is made when its factory is called and not when the table is
 * built. Keys with a blank, such as "stacks prepare", are subcommands of the first word.
 */
#include "commands/commands.h"

#include <unistd.h>

#include <iostream>

#include "commands/common/report.h"
#include "commands/execute/command.h"
#include "commands/modules/create/command.h"
#include "commands/modules/modules.h"
#include "commands/prepare/command.h"
#include "commands/stacks/execute/command.h"
#include "commands/stacks/manage/command.h"
#include "commands/stacks/prepare/command.h"
#include "commands/version/version_command.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/cpu.h"
#include "platform/platform.h"

namespace commands {
namespace {

// Stands for "stacks" without a subcommand. It does no work itself: Run returns the result code
// that asks for the help text, so it needs no interface.
class StacksGroup : public cli::Command {
 public:
  std::string Help() override {
    return cmdcommon::BetaNotice() +
           "\n"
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

}  // namespace

SharedUis MakeSharedUis() {
  SharedUis uis;
  uis.Plain = std::make_shared<ui::BasicUi>();
  // The standard streams are global objects that outlive the interfaces, so pointers without
  // ownership are enough.
  uis.Plain->Reader = &std::cin;
  uis.Plain->Writer = &std::cout;
  uis.Plain->ErrorWriter = &std::cerr;
  uis.Colored = std::make_shared<ui::ColoredUi>();
  uis.Colored->OutputColor = ui::kUiColorNone;
  uis.Colored->InfoColor = ui::kUiColorBlue;
  uis.Colored->ErrorColor = ui::kUiColorRed;
  uis.Colored->WarnColor = ui::kUiColorYellow;
  // The colored interface writes through the plain one, so both share the same streams.
  uis.Colored->Ui = uis.Plain;
  return uis;
}

cli::CommandTable Commands(const SharedUis& uis) {
  // Converted to the base type once. The factories copy this pointer, which keeps the interface
  // alive after uis is gone.
  std::shared_ptr<ui::Ui> colored = uis.Colored;
  cli::CommandTable t;
  // The one command that gets the plain interface, so its output is not colored.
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
  // Creating this command can fail, and the error is then handed to the caller in place of a
  // command. The return type is spelled out because the two return statements would not deduce to
  // one type.
  t["execute"] = [colored]() -> base::Result<cli::CommandPtr> {
    auto [c, err] = execute::New(colored);
    if (err) return err;
    return {c, {}};
  };
  t["stacks"] = [] { return base::Result<cli::CommandPtr>{std::make_shared<StacksGroup>(), {}}; };
  t["stacks prepare"] = [colored] {
    auto c = std::make_shared<stacksprep::Command>();
    c->Ui = colored;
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
