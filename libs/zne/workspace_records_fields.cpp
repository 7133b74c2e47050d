// The field descriptions of the workspace, variable and state-version
// records, compiled once here rather than in every source that names a
// record.
#define ZN_FIELDS_IN_zne_workspace_records 1
#include "libs/zne/workspace_records.h"
// The records these relate to, so that each relation is described by its
// record's own descriptor.
#include "libs/zne/deployment_records.h"
#include "libs/zne/org_records.h"
#include "libs/zne/run_records.h"
#include "libs/zne/stack_records.h"
