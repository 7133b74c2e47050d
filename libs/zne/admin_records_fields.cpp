// The field descriptions of the records in admin_records.h, compiled once here rather than
// in every source that names a record.
#define ZN_FIELDS_IN_zne_admin_records 1
#include "libs/zne/admin_records.h"
// The records these relate to, so that each relation is described by its
// record's own descriptor.
#include "libs/zne/org_records.h"
#include "libs/zne/run_records.h"
