#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"

namespace znexec {

base::Error Zarnith::WorkspaceDeleteOpts(const base::Context& ctx, std::string name,
                                         std::span<const WorkspaceDeleteCmdOption* const> opts) {
  if (auto err = CheckPositional("workspace name", name)) return err;
  WorkspaceDeleteConfig c;
  for (const WorkspaceDeleteCmdOption* o : opts) {
    if (dynamic_cast<const LockOption*>(o) || dynamic_cast<const LockTimeoutOption*>(o)) {
      if (auto err = CheckGate(ctx, Gate::kWorkspaceDeleteLock)) return err;
    }
    o->ConfigureWorkspaceDelete(c);
  }
  std::vector<std::string> args{"workspace", "delete", "-no-color"};
  if (c.force) args.push_back("-force");
  // The lock settings are written only where they differ from the tool's
  // own defaults, so that older tools without them still run.
  if (!c.lockTimeout.empty() && c.lockTimeout != "0s") args.push_back("-lock-timeout=" + c.lockTimeout);
  if (!c.lock) args.push_back("-lock=false");
  args.push_back(std::move(name));
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, std::move(args));
  return RunZarnithCmd(ctx, cmd);
}

}  // namespace znexec
