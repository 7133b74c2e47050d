/*
 * Picks the architecture name at compile time, from the compiler's target macros, and gives
 * callers a reference to one shared constant object.
 */
#include "platform/platform.h"

namespace platform {

const Platform& Current() {
#if defined(__x86_64__)
  static const Platform p{"linux", "amd64"};
#elif defined(__aarch64__)
  static const Platform p{"linux", "arm64"};
#elif defined(__arm__)
  static const Platform p{"linux", "arm"};
#elif defined(__i386__)
  static const Platform p{"linux", "386"};
#else
  static const Platform p{"linux", "unknown"};
#endif
  return p;
}

}  // namespace platform
