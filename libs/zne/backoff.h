// The wait between the polls of a polling loop.
#pragma once

#include "libs/base/time/time.h"

namespace zne {

// min * 2^(attempt/5) milliseconds (the wait doubles every five attempts),
// capped at max, truncated to whole milliseconds.
base::Duration backoff(double min_ms, double max_ms, int attempt);

}  // namespace zne
