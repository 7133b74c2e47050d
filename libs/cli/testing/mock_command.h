// Test support: a command with fixed answers that records how it was run.
#pragma once

#include <string>
#include <vector>

#include "libs/cli/cli.h"

namespace cli {

class MockCommand : public Command {
 public:
  std::string HelpText;
  int RunResult = 0;
  std::string SynopsisText;
  bool RunCalled = false;
  std::vector<std::string> RunArgs;

  std::string Help() override { return HelpText; }
  int Run(const std::vector<std::string>& args) override {
    RunCalled = true;
    RunArgs = args;
    return RunResult;
  }
  std::string Synopsis() override { return SynopsisText; }
};

}  // namespace cli
