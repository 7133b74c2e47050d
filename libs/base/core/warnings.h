// The one sink of warnings: every library below the commands hands what it
// has to warn of (a setting not taken, a file left out of an archive) here,
// never to the screen or standard error itself, and the command that runs
// sets the sink, so that each reaches the user as the command's own warning,
// on its screen and in its log. A warning raised while no sink is set waits
// for the next one.
#pragma once

#include <functional>
#include <string>

namespace base {

using WarningSink = std::function<void(const std::string& text)>;

// Hands `text` to the sink (outside any lock: the sink may warn again).
void Warn(const std::string& text);
// Warn, but each text once per process, for a warning that each of many
// calls would raise alike (every client configured).
void WarnOnce(const std::string& text);
// Sets the sink and hands it what waited; returns the sink it replaces. An
// empty one holds the warnings again.
WarningSink SetWarningSink(WarningSink sink);

}  // namespace base
