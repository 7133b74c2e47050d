// The field descriptions of the data-retention, organization, tag, project
// and VCS records of records.h (and of pagination.h and resources.h),
// compiled once here rather than in every source that names a record.
// records.h spreads its descriptions over four sources so that they compile
// side by side.
#define ZN_FIELDS_IN_zne_records 1
#define ZN_FIELDS_IN_zne_pagination 1
#define ZN_FIELDS_IN_zne_resources 1
// records.h declares every family record, in the order they need.
#include "libs/zne/records.h"
