// The start every command's run shares: the context that names the command
// in the log, and the command's logger.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/common/outputs.h"
#include "commands/common/report.h"
#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/qvlog/qvlog.h"

namespace ui {
class Ui;
}  // namespace ui

namespace cmdcommon {

// Where a logger that cannot be made is reported.
enum class LoggerFailure {
  // On standard error; the process ends with status 1 at once.
  kExit,
  // As an error on the terminal; the run fails and the command returns.
  kShow,
};

struct RunStart {
  base::Context ctx;
  qvlog::LoggerPtr logger;
};

// The context logged under `name` and the logger: `given` when the caller
// set one, else the command's log. A failure has been reported when it is
// returned (with kShow on `ui`).
base::Result<RunStart> StartRun(const std::string& name, qvlog::LoggerPtr given, ui::Ui* ui, LoggerFailure onFailure);

// Removes from the working directory what a killed run of the command left
// under staging names (SIGKILL gives it no time to remove them): the staging
// folders of the output folders that `outputs` lists, when they are the
// user's own directories (a link of such a name is left alone), and the
// staging files of the files it lists, regular files of the user's own
// only. One line on the screen names the folders removed, one the files,
// another what could not be removed; all are logged. What of them the user
// staged meanwhile is taken out of git's index, and a warning says when the
// last commit holds some of them.
void RemoveLeftoverStaging(const Reporter& report, const Outputs& outputs);

}  // namespace cmdcommon
