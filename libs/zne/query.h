// The values of a request's URL query, keyed by name.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zne {

// Query values by key.
using QueryValues = std::map<std::string, std::vector<std::string>>;

}  // namespace zne
