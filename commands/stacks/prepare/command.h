// The `stacks prepare` command: flags, services, and one run of the chain.
// The chain's steps are declared in runners.h and builders.h; here they stay
// incomplete so that building the command table does not compile them.
#pragma once

#include <memory>
#include <string>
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

namespace stacksprep {

// The chain's runner and what its steps share (store.h), incomplete here;
// store.h names the same pointer type.
class Runner;
struct runnerStore;
using RunnerPtr = std::shared_ptr<Runner>;

inline constexpr const char* kConfigFileName = "stack-migrate-config.ozm";

class Command : public cli::Command {
 public:
  std::unique_ptr<base::FlagSet> Flags;
  std::string HelpText;
  int RunResult = 0;
  std::string SynopsisText;
  RunnerPtr Runner;  // built by the first Run when empty
  bool RunCalled = false;
  std::vector<std::string> RunArgs;
  std::shared_ptr<ui::Ui> Ui;

  // Test seams: empty means the real ones.
  std::shared_ptr<ui::Animation> Animation;
  std::shared_ptr<ui::YesNoUiInterface> YesNo;
  qvlog::LoggerPtr Logger;
  base::FlagSet::Writer FlagOutput;

  std::string Help() override;
  std::string Synopsis() override;
  int Run(const std::vector<std::string>& args) override;
  base::Error Exec(runnerStore& store);

  struct Parsed {
    std::string configFile;
    std::vector<std::string> skip;
  };
  base::Result<Parsed> parseFlags(const std::vector<std::string>& args);
};

}  // namespace stacksprep
