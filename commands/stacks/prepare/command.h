// The `stacks prepare` command: flags, services, and one run of the chain.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/stacks/prepare/runners.h"
#include "libs/base/flag/flag.h"
#include "libs/cli/cli.h"

namespace stacksprep {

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
