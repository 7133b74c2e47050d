// The `modules create` command record as the command table sees it. The
// steps of its chain and what they share are declared in create.h; here
// they stay incomplete so that building the command table does not compile
// the configuration reader and the writer behind them.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/flag/flag.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"

namespace ui {
class Animation;
class Ui;
class YesNoUiInterface;
}  // namespace ui

namespace modcreate {

struct createModContext;
class createModRunner;
// The first step of a chain; each step holds the next.
using RunnerPtr = std::shared_ptr<createModRunner>;

// The command record the command table makes for each run.
class Command : public cli::Command {
 public:
  std::unique_ptr<base::FlagSet> Flags;
  std::string HelpText;
  int RunResult = 0;
  std::string SynopsisText;
  bool RunCalled = false;
  std::vector<std::string> RunArgs;
  std::shared_ptr<ui::Ui> Ui;
  RunnerPtr Runner;  // built by the first Run when empty

  std::string Help() override;
  std::string Synopsis() override;
  int Run(const std::vector<std::string>& args) override;

  // Where the flag facility writes its complaints; standard error when empty.
  base::FlagSet::Writer FlagOutput;
  // The spinner and the yes/no prompt of a run; the real ones when empty.
  std::shared_ptr<ui::Animation> Animation;
  std::shared_ptr<ui::YesNoUiInterface> YesNo;
  // The logger of a run; the command's file logger when empty.
  qvlog::LoggerPtr Logger;

 private:
  std::pair<std::string, base::Error> parseFlags(createModContext& c);
  void errorHandler(const base::Error& err, createModContext& c);
  // An unexpected failure escaped a step: shown with the call stack.
  int recover(createModContext& c, const std::string& what);
};

}  // namespace modcreate
