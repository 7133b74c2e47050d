// The field descriptions of the records in run_records.h, compiled once here rather than
// in every source that names a record.
#define ZN_FIELDS_IN_zne_run_records 1
// records.h declares every family record, in the order they need.
#include "libs/zne/records.h"
