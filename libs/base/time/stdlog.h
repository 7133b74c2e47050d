// The process-wide standard logger: plain lines without a level, for the
// few messages that do not go through a command's levelled logger
// (deprecation warnings of the API client, received-signal notes).
#pragma once

#include <functional>
#include <string_view>

namespace base {

// Writes `message` as one line, prefixed with the local date and time as
// "YYYY/MM/DD hh:mm:ss " (a line break is added when it has none). Safe
// for concurrent use: each line is written whole.
void StdLog(std::string_view message);

// Where the lines go: by default standard error. Setting a sink (tests)
// returns the previous one; an empty sink restores standard error.
using StdLogSink = std::function<void(std::string_view line)>;
StdLogSink SetStdLogSink(StdLogSink sink);

}  // namespace base
