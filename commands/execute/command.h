// The `execute` command record as the command table sees it. Its runners,
// the result summaries and the state-file checks are declared in execute.h;
// here the services stay incomplete so that building the command table does
// not compile them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/common/report.h"
#include "libs/base/core/error.h"
#include "libs/base/flag/flag.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"

namespace base::json {
class Value;
}  // namespace base::json
namespace sys {
class FileUtil;
class GitOperations;
}  // namespace sys
namespace ui {
class TablePrinter;
class Ui;
}  // namespace ui

namespace execute {

class Runner;

class Command : public cli::Command {
 public:
  std::shared_ptr<ui::Ui> Ui;
  std::unique_ptr<base::FlagSet> Flags;
  std::string WorkingDir;
  bool IsDryRun = false;
  std::shared_ptr<ui::TablePrinter> TablePrinter;
  std::shared_ptr<execute::Runner> Runner;
  qvlog::LoggerPtr Logger;
  std::shared_ptr<sys::GitOperations> GitOps;
  // Replaced by tests; the real file system when empty.
  std::shared_ptr<sys::FileUtil> Files;

  // Declares the flags; fails only when the working directory cannot be read.
  base::Error Init();

  std::string Help() override;
  std::string Synopsis() override;
  int Run(const std::vector<std::string>& args) override;

  // Runs the chain's first runner.
  base::Error Exec();
  // The change summary and the migration summary of the chain's lines.
  void DisplayExecuteResult();
  void ShowMigrationSummary(const base::json::Value* outputs);
  // The "@level" "error" messages among the lines.
  void PrintAllErrors(const std::vector<std::string>& lines);

 private:
  void AddAndCommitStateFile();
  // After the state's commit, a failed push: git's reason and the push to
  // make, and what to do when git could not get a credential.
  void WarnPushFailed(const base::Error& err, const std::string& remote, const std::string& branch);
  // The run's one reporter, made at its start: texts as given.
  cmdcommon::Reporter report_;
};

// A command record with `ui` and its flags declared.
base::Result<std::shared_ptr<Command>> New(std::shared_ptr<ui::Ui> ui);

}  // namespace execute
