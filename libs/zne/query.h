// The URL query of request options, from the fields' "url" tags.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"

namespace zne {

// Query values by key.
using QueryValues = std::map<std::string, std::vector<std::string>>;

// The query values of an options record (or an optional record; unset
// gives none). Keys come from the first part of the "url" tag, else the
// field's name; "-" leaves a field out, omitempty leaves out zero values;
// an untagged embedded record adds its fields at the same level, a tagged
// nested record gives key[inner].
base::Result<QueryValues> queryValues(base::ConstRef opts);

// The query text: keys sorted, the several values of "include" and of
// "filter[...]" keys joined by ",", keys and values query-escaped.
std::string encodeQueryParams(const QueryValues& values);

}  // namespace zne
