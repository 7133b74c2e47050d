/*
 * Computes a growing, capped poll wait: min 500, max 2000, attempt 5 gives 1000 ms.
 */
#include "libs/zne/internal.h"

#include <algorithm>
#include <cmath>

namespace zne {

base::Duration backoff(double min_ms, double max_ms, int attempt) {
  // Capping comes before the cast below, which a huge power would overflow.
  double ms = std::min(std::pow(2.0, static_cast<double>(attempt) / 5.0) * min_ms, max_ms);
  return base::kMillisecond * static_cast<int64_t>(ms);
}

}  // namespace zne
