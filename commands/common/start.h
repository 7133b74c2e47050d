// The start every command's run shares: the context that names the command
// in the log, and the command's logger.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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

// Files that a command writes whole (base::files::WriteFileWhole) in one
// directory: those whose names `isOutput` accepts.
struct OutputFiles {
  std::string dir;
  std::function<bool(std::string_view)> isOutput;
};

// Removes from the working directory the staging folders that a killed
// run of the command left (SIGKILL gives it no time to remove them): those
// of the output folders whose names `isOutput` accepts, when they are the
// user's own directories (a link of such a name is left alone). One line on
// the screen names what was removed, another what could not be; both are
// logged. The staging files of the output files `files` go the same way,
// regular files of the user's own only, named in a line of their own.
void RemoveLeftoverStaging(const Reporter& report, const std::function<bool(std::string_view)>& isOutput,
                           const std::vector<OutputFiles>& files = {});

}  // namespace cmdcommon
