// The `execute` command: runs the tool's init, plan and apply in the
// migration configuration directory that `prepare` wrote, then commits and
// pushes the tool's state file on a migration branch and shows what the
// migration created.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "commands/execute/command.h"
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
