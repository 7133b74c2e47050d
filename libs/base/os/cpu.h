// How many processors this process may use.
#pragma once

namespace base {

// The processors in the process's affinity mask (so a process started under
// `taskset -c 0` counts 1), not those of the machine; at least 1.
int NumCPU();

}  // namespace base
