// `stacks init` (the starter stack migration configuration file) and
// `stacks delete` (force-deleting one stack on the hosted service).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/common/outputs.h"
#include "commands/stacks/manage/command.h"
#include "helper/config_file_ops.h"
#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"
#include "libs/zne/client.h"
#include "system/file_util.h"
#include "system/zarnith_operations.h"
#include "util/ui/spinner.h"
#include "util/ui/ui.h"

namespace stacksmanage {

inline constexpr const char* kStackConfigFile = "stack-migrate-config.ozm";

// What `stacks init` writes: the configuration file and its backups
// (".bak", ".bak.N"), each written whole.
const cmdcommon::Outputs& Outputs();

// The starter file for `organization` (may be empty) and the workspaces, in
// order; empty names are left out. Names are written as escaped strings so
// that any name gives a file that reads back.
base::Result<std::string> StarterFile(const std::string& organization, const std::vector<std::string>& workspaces);

// The name an existing output file `name` is kept under before it is
// replaced: `name`.bak, or the first free `name`.bak.N.
sys::OutputPath BackupName(sys::FileUtil& files, const std::string& name);

// After the work a signal is only noted; the program's own watcher ends the
// process on it.
void NoteSignals();

}  // namespace stacksmanage
