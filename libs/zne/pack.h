// Packing a configuration directory for upload.
#pragma once

#include <string>

#include "libs/base/core/error.h"

namespace zne {

// The directory at `path` as a gzip-compressed tar archive, in memory.
base::Result<std::string> packContents(const std::string& path);

}  // namespace zne
