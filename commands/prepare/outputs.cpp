// The table of what `prepare` writes, which its writers and the leftover
// sweep read.
#include "commands/prepare/prepare.h"
#include "constants/dirs.h"
#include "libs/base/os/embed.h"
#include "libs/base/os/files.h"

namespace prepare {

const cmdcommon::Outputs& Outputs() {
  static const cmdcommon::Outputs* table = [] {
    auto* t = new cmdcommon::Outputs;
    t->AddFolder(constants::kMigrationConfigsDir, cmdcommon::Backups::kNumbered);
    t->AddFile(kGitIgnoreFile);
    t->AddFile(base::files::Join(constants::kMigrationConfigsDir, kVariablesFile));
    for (const auto& path : MigrationTemplates().Paths())
      t->AddFile(base::files::Join(constants::kMigrationConfigsDir, path));
    return t;
  }();
  return *table;
}

}  // namespace prepare
