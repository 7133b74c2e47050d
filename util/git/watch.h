// The watch of a git run: the door's own child, looked at after the
// notice's delay and now and again from then on. A run found waiting to
// open a file that never ends is ended and refused (and so is every later
// run from its folder); one that only goes on long gets a line that says
// so and how to stop the run. Used by the door alone.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/os/process.h"
#include "util/git/door.h"

namespace git {

// The door's child running git with `args`, standard output captured
// (made in door.cpp, the one source that names git as a program).
base::Command GitChild(std::vector<std::string> args);

// Runs `cmd`, watched: refused before it starts when it is a push whose
// hook git would wait on; the refusal of a file found waiting kept for its
// folder.
base::RunResult RunAndWatch(const base::Command& cmd, GitAccess access);

// The refusal kept for runs from `dir`, if any.
base::Error RefusedRun(const std::string& dir);
// Keeps `refusal` for every later run from `dir`.
void KeepRefusal(const std::string& dir, const base::Error& refusal);

// Where the slow-run line goes, and after how long (Door::SetSlowNotice).
void SetNotice(std::function<void(std::string_view)> say, std::chrono::nanoseconds after);

}  // namespace git
