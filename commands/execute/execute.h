// The `execute` command: runs the tool's init, plan and apply in the
// migration configuration directory that `prepare` wrote, then commits and
// pushes the tool's state file on a migration branch and shows what the
// migration created.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/execute/runner.h"
#include "constants/dirs.h"
#include "entities/entities.h"
#include "libs/base/core/error.h"
#include "libs/base/flag/flag.h"
#include "libs/base/json/json.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"
#include "system/file_util.h"
#include "system/git_ops.h"
#include "util/ui/table.h"
#include "util/ui/ui.h"

namespace execute {

using constants::kMigrationBranchPrefix;
using constants::kStateFileName;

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
};

// A command record with `ui` and its flags declared.
base::Result<std::shared_ptr<Command>> New(std::shared_ptr<ui::Ui> ui);

// The value at `key` of the last line whose "type" is `kind`; null when no
// line has that kind (or the key is missing).
base::json::Value GetLastLog(const std::vector<std::string>& lines, std::string_view kind, std::string_view key);

// The summary of the outputs of the migration configuration (the value of
// an "outputs" line's "outputs").
entities::MigrationSummary SummaryFromOutputs(const base::json::Value& outputs);

// Why a state file must not go into the repository: it holds a value the
// configuration marks sensitive (or cannot be read as a state). Empty when
// it may be committed.
std::string StateFileSecretReason(std::string_view state);

}  // namespace execute
