// The `modules` group command: it only shows the beta notice and lets the
// frame print the group's help.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/cli/cli.h"
#include "util/ui/ui.h"

namespace modules {

class Command : public cli::Command {
 public:
  std::string HelpText;
  int RunResult = 0;
  std::string SynopsisText;
  bool RunCalled = false;
  std::vector<std::string> RunArgs;
  std::shared_ptr<ui::Ui> Ui;

  std::string Help() override;
  std::string Synopsis() override;
  int Run(const std::vector<std::string>& args) override;
};

}  // namespace modules
