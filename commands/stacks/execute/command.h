// The `stacks execute` command: runs the stacks chain in the migration
// infrastructure directory that `stacks prepare` left and reports the
// result: after an apply, the change summary, the project and stack
// addresses and the next steps; after a failure, the tool's errors, the
// addresses when the state file already holds them, and remedies.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/flag/flag.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"

namespace base::json {
class Value;
}  // namespace base::json
namespace sys {
class FileUtil;
}  // namespace sys
namespace ui {
class Animation;
class TablePrinter;
class Ui;
}  // namespace ui

namespace stacksexec {

// The chain the command runs and what its runners hand on (chain.h);
// incomplete here so that building the command table does not compile the
// chain.
class Runner;
struct RunnerStore;

// Where the texts link to.
inline constexpr const char* kLoggingDocsLink = "https://app.ulvzarnith.io/docs/zn-migrate/logging";
inline constexpr const char* kNextStepsDocsLink = "https://app.ulvzarnith.io/docs/zn-migrate/stacks/next-steps";

class Command : public cli::Command {
 public:
  std::unique_ptr<base::FlagSet> Flags;  // the command takes no flags
  std::string HelpText;
  int RunResult = 0;
  std::string SynopsisText;
  std::shared_ptr<stacksexec::Runner> Runner;  // built by the first Run when empty
  std::shared_ptr<ui::TablePrinter> TablePrinter;
  bool RunCalled = false;
  std::vector<std::string> RunArgs;
  std::shared_ptr<ui::Ui> Ui;

  // Test seams: empty means the real ones.
  qvlog::LoggerPtr Logger;
  std::shared_ptr<ui::Animation> Animation;
  std::shared_ptr<sys::FileUtil> Files;

  std::string Help() override;
  std::string Synopsis() override;
  // Arguments are ignored; 0 on success (with or without an apply), else 1.
  int Run(const std::vector<std::string>& args) override;

  base::Error Exec(RunnerStore& store);
  // The change summary and the migration summary of the chain's lines.
  void DisplayExecuteResult();
  // The table of the project and stack addresses among `outputs` (an
  // "outputs" line's "outputs"), then the next steps.
  void ShowMigrationSummary(const base::json::Value& outputs);
  // The messages of the lines at the error level, and every diagnostic's
  // detail whatever its level.
  void PrintAllErrors(const std::vector<std::string>& lines);
  // After a failure: the addresses that the state file already holds,
  // with what to do next.
  void GetProjectAndStackIdsFromStateFile(RunnerStore store, const qvlog::LoggerPtr& logger);
};

// The project and stack addresses among a state's outputs; empty when
// missing.
std::pair<std::string, std::string> GetOutputURLs(std::string_view state);

// An output's address as the summary shows it: a list of one text loses
// its brackets and quotes.
std::string OutputAddress(const base::json::Value& outputs, std::string_view name);

}  // namespace stacksexec
