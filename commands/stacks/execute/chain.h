// The chain that `stacks execute` runs: find where the stack configuration
// lies (from the migration resource of the migration infrastructure), check
// that configuration, then the tool's init, plan and apply in the migration
// infrastructure directory. Each runner runs the next only on success; the
// first failure is the chain's result. The tool runners are the execute
// command's, set up for stacks.
//
//   RunnerStore store;
//   auto [first, err] = stacksexec::NewRunner(deps, store.znFilePath);
//   base::Error run_err = first->Run(store);
//   bool applied = store.applySuccess;
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/common/chain.h"
#include "commands/common/report.h"
#include "commands/execute/runner.h"
#include "constants/dirs.h"
#include "helper/config_file_ops.h"
#include "helper/stack_files_validator.h"
#include "libs/base/core/error.h"
#include "libs/qvlog/qvlog.h"
#include "system/file_util.h"
#include "util/ui/spinner.h"
#include "util/ui/ui.h"

namespace stacksexec {

using constants::kStacksGeneratedDir;
using constants::kStacksMigrationInfraDir;
using constants::kStateFileName;
// The resource that carries the migration out, and its attribute naming
// the stack configuration.
inline constexpr const char* kMigrationResourceType = "znmigrate_stack_migration";
inline constexpr const char* kConfigDirAttribute = "config_file_dir";

// What the runners hand on; made afresh by every run of the command.
struct RunnerStore {
  // True only after a successful apply.
  bool applySuccess = false;
  // Absolute; empty when no path was found that can be checked.
  std::string stackSourceBundleAbsPath;
  // Relative at first; the path finder makes it absolute.
  std::string znFilePath = kStacksMigrationInfraDir;
};

// A runner of the chain. GetOutput gives the tool's machine-readable lines
// kept so far (the plan's, then the apply's); a runner that keeps none
// gives those of the runners after it.
class Runner : public cmdcommon::Chained<RunnerStore, Runner> {
 public:
  using Chained::Chained;
  virtual std::vector<std::string> GetOutput() const {
    Ptr next = GetNext();
    return next ? next->GetOutput() : std::vector<std::string>{};
  }
};

// What the chain is built from.
struct Deps {
  std::shared_ptr<ui::Animation> animation;  // the one spinner of the chain
  std::shared_ptr<sys::FileUtil> fileUtil;
  std::shared_ptr<ui::Ui> ui;
  qvlog::LoggerPtr logger;
  std::shared_ptr<helper::ZarnithFileOps> znFileOps;
  std::shared_ptr<helper::ZNStackFilesValidator> validator;

  // The commands' reporter over this chain's logger and screen.
  cmdcommon::Reporter Report() const { return {animation, logger, ui}; }
};

// The path finder and the validator runner, ahead of `next`.
std::shared_ptr<Runner> NewCfgPathFinder(const Deps& deps, std::shared_ptr<Runner> next);
std::shared_ptr<Runner> NewStacksFilesValidator(const Deps& deps, std::shared_ptr<Runner> next);

// The tool runners built from `parts` (the spinner, the apply's texts and
// its success report are set here); the apply marks the store.
std::shared_ptr<Runner> NewToolRunners(execute::ChainParts parts, const Deps& deps);

// The whole chain over the real tool in `working_dir`; fails only when no
// driver can be made for the directory (it does not exist, for one).
base::Result<std::shared_ptr<Runner>> NewRunner(const Deps& deps, const std::string& working_dir);

}  // namespace stacksexec
