// The provider blocks of the configuration's lock file.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/ozm/v2/structure.h"

namespace stacksprep {

// The `provider` blocks of the lock file at `path` in file order, each with
// its source address as its one label; none is an error.
base::Result<ozm::Blocks> getLockFile(const std::string& path);

}  // namespace stacksprep
