// The field descriptions of the records in registry_records.h, compiled once
// here rather than in every source that names a record.
#define ZN_FIELDS_IN_zne_registry_records 1
#include "libs/zne/registry_records.h"
