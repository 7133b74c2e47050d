// Compiled, never linked, by the git_run_access check: each
// ZN_GIT_RUN_ACCESS_* names one way to run a git command. Only the door's
// compiles; every other would run git past the door's check, or leave it
// to the caller whether the run is let finish on a stop.
#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "util/git/door.h"

namespace gitrunprobe {

base::RunResult Run();

base::RunResult Run() {
  git::GitCommand cmd({"status"});
#if defined(ZN_GIT_RUN_ACCESS_door)
  cmd.dir = "here";
  cmd.merge_stderr = true;
  return git::Door::Run(cmd, git::GitAccess::kReads);
#elif defined(ZN_GIT_RUN_ACCESS_run_command)
  return base::RunCommand(base::Background(), cmd);
#elif defined(ZN_GIT_RUN_ACCESS_child)
  return base::RunCommand(base::Background(), cmd.Child(git::GitAccess::kWrites));
#elif defined(ZN_GIT_RUN_ACCESS_program)
  cmd.path = "sh";
  return git::Door::Run(cmd, git::GitAccess::kReads);
#elif defined(ZN_GIT_RUN_ACCESS_finish)
  cmd.finish_on_stop = true;
  return git::Door::Run(cmd, git::GitAccess::kReads);
#else
#error "no probe chosen"
#endif
}

}  // namespace gitrunprobe
