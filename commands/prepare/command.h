// The `prepare` command record as the command table sees it. The steps and
// the services they share are declared in prepare.h; this header keeps them
// incomplete so that building the command table does not compile them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"

namespace ui {
class Ui;
}  // namespace ui

namespace prepare {

struct PrepCmdHelper;

// The command record the command table makes for each run.
class Command : public cli::Command {
 public:
  std::string HelpText;
  int RunResult = 0;
  std::string SynopsisText;
  bool RunCalled = false;
  std::vector<std::string> RunArgs;
  std::shared_ptr<ui::Ui> Ui;
  std::shared_ptr<PrepCmdHelper> Helper;  // made by Run when absent

  std::string Help() override;
  int Run(const std::vector<std::string>& args) override;
  std::string Synopsis() override;

 private:
  qvlog::LoggerPtr logger_;
};

}  // namespace prepare
