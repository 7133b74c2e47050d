// The configuration upload archive: a directory packed as a gzip-compressed
// tar archive in memory.
#pragma once

#include <string>

#include "libs/base/core/error.h"

namespace zne {

// The archive of the directory at `path`, with the ignore rules applied.
base::Result<std::string> packContents(const std::string& path);

}  // namespace zne
