// The chain that `execute` runs in the migration configuration directory:
// the tool's init, then its plan, then its apply (the chain stops after the
// plan in a dry run, or when the plan has nothing to do). Each runner shows
// a spinner while the tool works, then one result line, logs the tool's
// output, and on success runs the next one; the first failure ends the
// chain and is its result.
//
//   auto [first, err] = execute::NewRunner(dir, dry_run, ui, logger);
//   base::Error run_err = first->Run();
//   std::vector<std::string> lines = first->GetOutput();  // the tool's JSON lines
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "helper/zarnith_exec.h"
#include "libs/base/core/error.h"
#include "libs/base/core/io.h"
#include "libs/base/sync/context.h"
#include "libs/base/time/time.h"
#include "libs/qvlog/qvlog.h"
#include "util/ui/spinner.h"
#include "util/ui/ui.h"

namespace execute {

// What the plan runner hands the apply runner: how many projects and
// workspaces the plan creates. Keys of their own, so no other value of the
// context can meet them.
inline const base::ContextKey<int64_t> kNewProjectsCount{"new-projects-count"};
inline const base::ContextKey<int64_t> kNewWorkspacesCount{"new-workspaces-count"};

class Runner {
 public:
  virtual ~Runner() = default;
  virtual std::string GetName() const = 0;
  virtual std::shared_ptr<Runner> GetNext() const = 0;
  // The tool's machine-readable lines kept so far: the plan's, then the
  // apply's. Empty for a chain without the apply runner.
  virtual std::vector<std::string> GetOutput() const = 0;
  // The runner's step, then (on success) the rest of the chain.
  virtual base::Error Run() = 0;
  virtual void SetNext(std::shared_ptr<Runner> next) = 0;
  virtual void UpdateContext(const base::ContextKey<int64_t>& key, int64_t value) = 0;
};

// Receives the tool's machine-readable output, one line per write, for the
// plan and apply runners together. The interrupt listener may read it while
// the driver's copying appends, hence the lock.
class ZnWriter : public base::Writer {
 public:
  base::Result<size_t> Write(std::string_view data) override;
  std::vector<std::string> Lines() const;

 private:
  mutable std::mutex mu_;
  std::vector<std::string> output_;
};

// What the runners log and show about their runs, and the setting and
// restoring of the tool's log level variable around each run.
class RunnerLogHandler {
 public:
  virtual ~RunnerLogHandler() = default;
  virtual void HandleCommandFailure(const std::string& first, const std::string& second, const std::string& third) = 0;
  virtual void HandleCommandInterrupt(const std::string& name, const std::string& output) = 0;
  virtual void HandleCommandSuccess(const std::string& log_message, const std::string& success_log,
                                    const std::string& terminal_format) = 0;
  virtual base::Error HandleResettingZnLog(const std::string& previous, const std::string& name, bool interrupted) = 0;
  virtual void SetLoggerName(const std::string& name) = 0;
  // Sets ZN_LOG for a run (with file logging on); gives the earlier value.
  virtual base::Result<std::string> SetZnLog() = 0;
};
std::shared_ptr<RunnerLogHandler> NewRunnerLogHandler(qvlog::LoggerPtr logger, std::shared_ptr<ui::Ui> ui);

// Makes the init runner's driver, its standard output and error going to
// the two writers.
using InitDriverFactory = std::function<base::Result<std::shared_ptr<helper::ZarnithExec>>(
    const std::string& dir, std::shared_ptr<base::Writer> out, std::shared_ptr<base::Writer> err)>;

// Everything the chain reaches outside itself; NewRunner fills it with the
// real things, tests with their own.
struct ChainParts {
  std::string working_dir;
  bool dry_run = false;
  std::shared_ptr<ui::Ui> ui;
  std::shared_ptr<RunnerLogHandler> log_handler;
  // The driver of the plan and apply runs.
  std::shared_ptr<helper::ZarnithExec> zn;
  InitDriverFactory init_driver;
  std::function<std::shared_ptr<ui::Animation>()> new_spinner;
  // For the apply's expected completion time (the local time).
  base::Clock* clock = nullptr;
  // Whether each run listens for interrupts (needs a started signal hub).
  bool listen_for_interrupts = true;

  // Where the stacks chain differs; left empty, the runners are execute's.
  // Each runner gets a handler of its own from this (its logger named after
  // it alone) instead of sharing `log_handler`.
  std::function<std::shared_ptr<RunnerLogHandler>()> new_log_handler;
  // The apply's spinner text in place of the estimate.
  std::string apply_spinner_message;
  // The apply's messages tell how long it ran (measured with `clock`).
  bool apply_elapsed = false;
  // Called when the apply has succeeded, before the rest of the chain.
  std::function<void()> on_apply_success;
};

// The first runner of the chain built from `parts`.
std::shared_ptr<Runner> BuildChain(ChainParts parts);

// The parts over the real tool in `working_dir`: the driver of the plan and
// apply, the init runner's own driver, a fresh spinner per runner and one
// shared log handler. Fails when no driver can be made for the directory.
base::Result<ChainParts> RealChainParts(const std::string& working_dir, std::shared_ptr<ui::Ui> ui,
                                        qvlog::LoggerPtr logger);

// The chain over the real tool in `working_dir`. A driver that cannot be
// made for the directory ends the process with status 1, after a line on
// standard error.
base::Result<std::shared_ptr<Runner>> NewRunner(const std::string& working_dir, bool dry_run,
                                                std::shared_ptr<ui::Ui> ui, qvlog::LoggerPtr logger);

// The counts of what one plan line creates, added to `projects` and
// `workspaces`: a "planned_change" line whose action is "create", for a
// project or workspace with a resource key.
void CountPlannedCreate(std::string_view line, int64_t& projects, int64_t& workspaces);

// The apply's spinner text: five minutes, half a minute per project
// (rounded to whole minutes, halves up) and two per workspace, with the
// local time it should be done by.
std::string ApplyEstimate(int64_t projects, int64_t workspaces, base::Time now);

}  // namespace execute
