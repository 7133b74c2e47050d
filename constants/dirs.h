// The directories the migration commands write into the user's repository.
#pragma once

namespace constants {

// The migration configuration `prepare` writes and `execute` applies; a
// second run copies an earlier one to this name with "-1", "-2" ... appended.
inline constexpr const char* kMigrationConfigsDir = "_ulv-migrate-configs";
// The stack configuration `stacks prepare` writes and `stacks execute` uploads.
inline constexpr const char* kStacksGeneratedDir = "_stacks_generated";
// The supporting Zarnith code `stacks prepare` writes beside it.
inline constexpr const char* kStacksMigrationInfraDir = "stacks_migration_infra";

}  // namespace constants
