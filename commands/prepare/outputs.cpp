// The table of what `prepare` writes, which its writers and the leftover
// sweep read.
#include <vector>

#include "commands/prepare/prepare.h"
#include "constants/dirs.h"
#include "libs/base/os/embed.h"
#include "libs/base/os/files.h"

namespace prepare {

const cmdcommon::Outputs& Outputs() {
  static const cmdcommon::Outputs* table = [] {
    std::vector<cmdcommon::Output> list = {
        cmdcommon::OutputFolder(constants::kMigrationConfigsDir, cmdcommon::Backups::kNumbered),
        cmdcommon::OutputFile(kGitIgnoreFile),
        cmdcommon::OutputFile(base::files::Join(constants::kMigrationConfigsDir, kVariablesFile)),
    };
    for (const auto& path : MigrationTemplates().Paths())
      list.push_back(cmdcommon::OutputFile(base::files::Join(constants::kMigrationConfigsDir, path)));
    return new cmdcommon::Outputs(list);
  }();
  return *table;
}

}  // namespace prepare
