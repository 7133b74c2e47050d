// The field descriptions of the stack configuration, deployment and OIDC
// records of records.h, compiled once here rather than in every source that
// names a record.
#define ZN_FIELDS_IN_zne_deployment_records 1
// records.h declares every family record, in the order they need.
#include "libs/zne/records.h"
