// The field descriptions of the data-retention, organization, tag, project
// and VCS records (and of pagination.h and resources.h), compiled once here
// rather than in every source that names a record.
#define ZN_FIELDS_IN_zne_records 1
#define ZN_FIELDS_IN_zne_pagination 1
#define ZN_FIELDS_IN_zne_resources 1
#include "libs/zne/org_records.h"
#include "libs/zne/pagination.h"
#include "libs/zne/resources.h"
// The records these relate to, so that each relation is described by its
// record's own descriptor.
#include "libs/zne/deployment_records.h"
#include "libs/zne/run_records.h"
#include "libs/zne/stack_records.h"
