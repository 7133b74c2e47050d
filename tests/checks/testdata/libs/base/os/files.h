// The whole-file writes, declared as the facility declares them; the probes
// refer to them and are never linked.
#pragma once

namespace base::files {
int WriteFile(const char* path, const char* data);
int WriteDirsWhole(const char* path);
}  // namespace base::files
