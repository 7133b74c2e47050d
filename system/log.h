// The logger a service record logs through: its own, or one that drops
// everything when the record was built without one.
#pragma once

#include "libs/qvlog/qvlog.h"

namespace sys {

qvlog::Logger& LoggerOrOff(const qvlog::LoggerPtr& logger);

}  // namespace sys
