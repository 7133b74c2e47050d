// Type constructors for the library's own use.
#pragma once

#include "libs/dynval/type.h"

namespace dynval::internal {

// An object type from attributes already normalised, sorted by name and
// free of duplicates, without optional attributes.
Type ObjectFromSorted(std::vector<std::pair<std::string, Type>> attrs);

}  // namespace dynval::internal
