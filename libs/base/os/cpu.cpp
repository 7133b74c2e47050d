#include "libs/base/os/cpu.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace base {

int NumCPU() {
  // A fixed cpu_set_t holds 1024 processors; on a larger machine the kernel
  // refuses it, so grow the mask until it fits.
  for (int n = CPU_SETSIZE; n <= (1 << 20); n *= 2) {
    std::unique_ptr<cpu_set_t, void (*)(cpu_set_t*)> set(CPU_ALLOC(n), [](cpu_set_t* s) { CPU_FREE(s); });
    if (!set) break;
    const size_t bytes = CPU_ALLOC_SIZE(n);
    CPU_ZERO_S(bytes, set.get());
    if (::sched_getaffinity(0, bytes, set.get()) == 0) {
      const int count = CPU_COUNT_S(bytes, set.get());
      return count > 0 ? count : 1;
    }
    if (errno != EINVAL) break;
  }
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace base
