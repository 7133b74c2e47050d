// Every record of every family, for a reader that wants them all at once
// (the client's own umbrella header). A source that uses the records of a
// few families includes their headers instead.
#pragma once

#include "libs/zne/admin_records.h"       // IWYU pragma: export
#include "libs/zne/deployment_records.h"  // IWYU pragma: export
#include "libs/zne/org_records.h"         // IWYU pragma: export
#include "libs/zne/pagination.h"          // IWYU pragma: export
#include "libs/zne/policy_records.h"      // IWYU pragma: export
#include "libs/zne/record_common.h"       // IWYU pragma: export
#include "libs/zne/registry_records.h"    // IWYU pragma: export
#include "libs/zne/resources.h"           // IWYU pragma: export
#include "libs/zne/run_records.h"         // IWYU pragma: export
#include "libs/zne/stack_records.h"       // IWYU pragma: export
#include "libs/zne/workspace_records.h"   // IWYU pragma: export
