// The directories and branches the migration commands write into the user's
// repository.
#pragma once

namespace constants {

// The migration configuration `prepare` writes and `execute` applies; a
// second run copies an earlier one to this name with "-1", "-2" ... appended.
inline constexpr const char* kMigrationConfigsDir = "_ulv-migrate-configs";
// The stack configuration `stacks prepare` writes and `stacks execute` uploads.
inline constexpr const char* kStacksGeneratedDir = "_stacks_generated";
// The supporting Zarnith code `stacks prepare` writes beside it.
inline constexpr const char* kStacksMigrationInfraDir = "stacks_migration_infra";
// The modularized configuration `modules create` writes.
inline constexpr const char* kModularizedConfigDir = "modularized_config";
// The tool's state file, in the migration configuration and in the migration
// infrastructure directory.
inline constexpr const char* kStateFileName = "zarnith.znstate";
// Branches that `prepare` makes for a migration begin with it.
inline constexpr const char* kMigrationBranchPrefix = "ulv-migrate-";

}  // namespace constants
