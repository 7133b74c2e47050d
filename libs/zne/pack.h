// The configuration archive that the uploads carry.
#pragma once

#include <string>

#include "libs/base/core/error.h"

namespace zne {

// Packs the directory at `path` into an in-memory gzip-compressed tar
// archive. Links that lead out of the directory are left out of it (with a
// warning on standard error), so an upload never carries another file of
// the machine. The archive is returned with any error, empty or partly
// written after a failure.
base::Result<std::string> packContents(const std::string& path);

}  // namespace zne
