// What the system shows of the children's process groups, and how long
// the program's stop gives them (StopChildProcessGroups, process.h).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace base {

// How long the program's stop lets the children's groups go, a push that
// is let finish included, before it kills what is left.
inline constexpr std::chrono::seconds kChildStopGrace{30};
// Once a child let finish has ended during a stop, how long what it left
// in its group (a hook's background job) is given after the stop's signal
// before it is killed: the stop waits for the child, not for that.
inline constexpr std::chrono::seconds kLeftoverStopGrace{2};

// The processes of the process group `group`, as /proc lists them; none
// where the system shows no /proc.
std::vector<int> GroupMembers(int group);

// The file that process `pid` waits to open, as the system shows it: the
// process is in an open call (/proc/<pid>/syscall), whose path is read from
// its memory and made absolute from its working folder or the folder it
// opens from. "" when it waits in no open, or when the system shows this
// process nothing of it (no /proc, another user's process): only a child of
// this program's, or what that started, is sure to be shown.
std::string BlockedOpening(int pid);

}  // namespace base
