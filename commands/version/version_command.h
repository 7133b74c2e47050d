// The `version` command: prints the program's version and build platform.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/cli/cli.h"
#include "platform/platform.h"
#include "util/ui/ui.h"

namespace version_command {

class Command : public cli::Command {
 public:
  std::string HelpText;
  int RunResult = 0;
  std::string SynopsisText;
  std::shared_ptr<ui::Ui> Ui;
  bool RunCalled = false;
  std::vector<std::string> RunArgs;
  platform::Platform Platform;

  std::string Help() override;
  int Run(const std::vector<std::string>& args) override;
  std::string Synopsis() override;
};

}  // namespace version_command
